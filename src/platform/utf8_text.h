// UTF-8 as a patch with the integrity record's kFeatureUtf8Texts carries its names and texts,
// and the mode that says which form the core's names are in. Built into the platform library:
// the engine, the maker and the platform layer's own system calls read names alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whether the core's names and texts are UTF-8 (a patch with kFeatureUtf8Texts) rather than
// the ANSI code page. Set by the container reader for the patch it opens and by the maker for
// the patch it writes; cleared again when the patch is closed. With it set IsLeadByte is
// false for every byte (no byte of a UTF-8 character is below 0x80, so none is a separator
// or a dot), FoldedPath upper-cases UTF-16 code units, and the win32 layer makes the wide
// (W) system calls, converting at its boundary.
void SetUtf8Names(bool utf8);
bool Utf8Names();

// The character at `text[at]` (its code point, and its length in bytes in `*length`), or
// kNotUtf8 when no well-formed character starts there: a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate (U+D800 to U+DFFF) or a value past U+10FFFF.
constexpr std::uint32_t kNotUtf8 = 0xFFFFFFFFu;
std::uint32_t Utf8CharacterAt(const std::string& text, std::size_t at, std::size_t* length);
// Whether every byte of `text` belongs to a well-formed character.
bool IsWellFormedUtf8(const std::string& text);
// The characters of well-formed UTF-8, as a user counts them (code points).
std::size_t Utf8Characters(const std::string& text);
// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string* out, std::uint32_t codePoint);
// A path that a front end or the system gave in the ANSI code page (the target folder of the
// command line or the window, the Windows folder), in the form the core's names are in: UTF-8
// with Utf8Names on win32; unchanged otherwise, and on posix, whose terminal and file system
// give UTF-8 already.
std::string NameFormOfAnsi(const std::string& ansi);
// Windows' upper-case form of one UTF-16 code unit, as its file system compares names
// (win32: the system's own mapping; posix: a table generated from the Unicode character
// database, posix/upcase_table.inc). A surrogate is its own upper case.
std::uint16_t UpperCodeUnit(std::uint16_t unit);
