// Turning catalogue templates into the texts that are shown: the placeholders %n, %p, %m and
// %s are replaced by their values at the moment of expansion. Everything works on bytes; the
// texts are Big5.
#pragma once

#include <string>
#include <string_view>

#include "state/process_state.h"

// Expands the placeholders of `templateText` and returns the result:
//   %n  a carriage return (0x0D)
//   %p  ProgramPath
//   %m  CurrentRecord.fileName
//   %s  CurrentTargetRoot
// Any other byte after '%', and a '%' at the very end, leaves the '%' as it is; the byte after
// it is then read normally, so "%%n" gives "%" and a carriage return. A value that is exactly
// "." or ".\" shows as the current-folder text (Big5 for "目前所在的資料夾 ", with its final
// blank); a longer value that begins with ".\" loses those two bytes; an empty value adds
// nothing. Values are inserted as they are, never expanded themselves.
std::string ExpandMessage(std::string_view templateText);

// ExpandMessage of catalogue entry `number`. Numbers without a text (0, 2, out of range)
// give an empty string.
std::string GetMessageText(MessageNumber number);
