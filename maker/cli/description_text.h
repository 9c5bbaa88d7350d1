// The description a patch shows its user, from the author's UTF-8 text.
#pragma once

#include <string>

// UTF-8 text (a byte order mark allowed) to the applier's Big5 description: line ends become
// NUL separators and those at the end go. False with `error` when the text is no UTF-8, when
// Big5 cannot hold a character (named with its line and column) or when the result does not
// fit the room the patch program has for it.
bool DescriptionFromUtf8(std::string utf8, std::string* big5, std::string* error);
