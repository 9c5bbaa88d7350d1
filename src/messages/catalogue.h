// The fixed catalogue of numbered texts: progress reports, failure reports, the usage text and
// the restart question. The Big5 (code page 950) entries are the texts every number means;
// the other languages (messages/language.h) say the same. They are templates whose
// placeholders %n, %p, %m and %s are expanded before display.
#pragma once

#include "state/process_state.h"

constexpr MessageNumber kFirstMessage = 1;
constexpr MessageNumber kLastMessage = 41;
// The undo's texts: a range of their own beyond the first table.
constexpr MessageNumber kFirstUndoMessage = 60;
constexpr MessageNumber kLastUndoMessage = 65;

// The unexpanded template of entry `number` in the language the texts are shown in
// (messages/language.h; the Big5 catalogue unless a patch or the front end chose another),
// NUL-terminated. Valid for 1 to 41 except 2, which has no text, and for the undo's 60 to 65
// (nullptr is returned for 2 and for numbers out of range).
const char* MessageTemplate(MessageNumber number);
// The same in the language at index `language` of the program's languages.
const char* MessageTemplateIn(int language, MessageNumber number);

// The tables behind the languages (messages/language.cpp lists them): indexed by message
// number, nullptr for 0 and 2; and each language's caption of the restart question.
extern const char* const kBig5Templates[kLastMessage + 1];
extern const char kBig5RestartCaption[];
extern const char* const kEnglishTemplates[kLastMessage + 1];
// The undo's texts in each language, kFirstUndoMessage to kLastUndoMessage.
constexpr int kUndoMessageCount = kLastUndoMessage - kFirstUndoMessage + 1;
extern const char* const kBig5UndoTemplates[kUndoMessageCount];
extern const char* const kEnglishUndoTemplates[kUndoMessageCount];
extern const char kEnglishRestartCaption[];
