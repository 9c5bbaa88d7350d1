// Names as Windows compares them. One folding serves the engine (two spellings of one backup
// path), the posix platform layer's case-folding mode and the maker (a case-only rename is
// one file), so that all three agree on which names are one file. Built into the platform
// library, which the engine and the maker both sit on.
#pragma once

#include <string>

// The path as Windows compares it, for telling whether two paths name one file: separators
// all '\', repeated ones once, the blanks and dots that Windows drops from the end of a
// component dropped, and letters folded to upper case (ASCII, and the full-width Latin and the
// Greek letters that Big5 holds; in a UTF-8 name, see utf8_text.h, every UTF-16 code unit as
// Windows upper-cases it, whatever its script). The second byte of a two-byte character is never folded nor
// taken for a separator, even where it is an ASCII letter or 0x5C. Only for comparing; never
// handed to the system.
std::string FoldedPath(const std::string& path);
