// The fixed catalogue of numbered texts: progress reports, failure reports, the usage text and
// the restart question. Entries are Big5 (code page 950) bytes; they are templates whose
// placeholders %n, %p, %m and %s are expanded before display.
#pragma once

#include "state/process_state.h"

constexpr MessageNumber kFirstMessage = 1;
constexpr MessageNumber kLastMessage = 41;
// The undo's texts: a range of their own beyond the first table.
constexpr MessageNumber kFirstUndoMessage = 60;
constexpr MessageNumber kLastUndoMessage = 65;

// The unexpanded template of entry `number`, NUL-terminated Big5 bytes. Valid for 1 to 41
// except 2, which has no text, and 60 to 65 (nullptr is returned for 2 and for numbers out of
// range).
const char* MessageTemplate(MessageNumber number);
