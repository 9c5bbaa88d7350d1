/*
 * Converts a description to Big5 in three steps: check the UTF-8, turn line ends into NULs, then
 * convert and measure the result.
 */
#include "maker/cli/description_text.h"

#include "container/container.h"
#include "maker/planning/input_files.h"
#include "maker/planning/script_text.h"
#include "platform/platform.h"

bool DescriptionFromUtf8(std::string utf8, std::string* big5, std::string* error) {
  if (!TakeUtf8Text(&utf8, error)) return false;
  std::string text;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Drops the CR of a CR LF pair so that it yields one separator, not two: "a\r\nb\n" ends up as
    // a, NUL, b.
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    text += (utf8[i] == '\n' || utf8[i] == '\r') ? '\0' : utf8[i];
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::size_t bad = 0;
  if (!ScriptTextOf(text, big5, &bad)) {
    std::size_t line = 1, column = 1;
    // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) do not advance the column.
    for (std::size_t i = 0; i < bad; ++i) {
      if (text[i] == '\0') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    // Extends over the continuation bytes so that the message quotes the whole character.
    std::size_t end = bad + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    *error = "the description holds a character that Big5 cannot hold: \"" +
             text.substr(bad, end - bad) + "\" at line " + std::to_string(line) + ", column " +
             std::to_string(column);
    return false;
  }
  // Measured after conversion, as the Big5 length differs from the UTF-8 one.
  if (big5->size() > kDescriptionCapacity - 1) {
    *error = "the description is " + std::to_string(big5->size()) +
             " bytes in Big5; the patch program shows at most " +
             std::to_string(kDescriptionCapacity - 1);
    return false;
  }
  return true;
}
