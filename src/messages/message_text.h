// Turning catalogue templates into the texts that are shown: the placeholders %n, %p, %m and
// %s are replaced by their values at the moment of expansion. Everything works on bytes; the
// texts are Big5.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/messages_state.h"
#include "state/process_state.h"

// Expands the placeholders of `templateText` and returns the result:
//   %n  a carriage return (0x0D)
//   %p  ProgramPath
//   %m  CurrentRecord.fileName
//   %s  CurrentTargetRoot
// Any other byte after '%', and a '%' at the very end, leaves the '%' as it is; the byte after
// it is then read normally, so "%%n" gives "%" and a carriage return. A value that is exactly
// "." or ".\" shows as the shown language's current-folder text (Big5 for "目前所在的資料夾 ",
// with its final blank); a longer value that begins with ".\" loses those two bytes; an empty value adds
// nothing. Values are inserted as they are, never expanded themselves.
std::string ExpandMessage(std::string_view templateText);

// Where the texts are shown in a code page other than Big5's, the values of %p and %s (paths
// the system gave, in its own ANSI code page) are not Big5 and must be converted apart from
// the catalogue's text. With MarkSystemTexts set, ExpandMessage puts each such value between
// kSystemTextStart and kSystemTextEnd, two control bytes that neither Big5 nor a Windows path
// holds; the front end that shows the text converts the parts (SplitSystemTexts). Off by
// default and under code page 950, where every byte is shown as it is.
// (MarkSystemTexts is a record of state/messages_state.h.)
constexpr char kSystemTextStart = '\x0E';
constexpr char kSystemTextEnd = '\x0F';

// `text` between the marks: how the shell hands a UTF-8 patch's own texts (its description and
// branding, see Utf8Names) to the front end, which shows a marked part in the names' form.
std::string MarkedSystemText(const std::string& text);

struct TextPart {
  std::string bytes;
  bool systemText;  // ANSI code page bytes; else Big5
};
// The parts of a shown text, the marks removed. `inSystemText` carries the state from one line
// to the next (a log line may break inside a path): it is read at the start and updated at the
// end; pass a false one for a text of its own.
std::vector<TextPart> SplitSystemTexts(std::string_view text, bool* inSystemText);

// ExpandMessage of catalogue entry `number`. Numbers without a text (0, 2, out of range)
// give an empty string.
std::string GetMessageText(MessageNumber number);
