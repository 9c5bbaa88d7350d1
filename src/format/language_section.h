// The language a patch speaks in: a section of the container's first text block, after the
// branding block (format/branding.h) when that is there too. It counts only behind the
// integrity record's kFeatureLanguage bit (format/container_layout.h), whose body CRC covers
// the block; a patch without the bit speaks Traditional Chinese, the catalogue's Big5 texts.
//
// Layout (lengths one byte):
//   0   4   magic            "VLNG"
//   4   1   layout version   1
//   5   1   T                tag length, 1 to kMaxLanguageTagBytes
//   6   T   tag              ASCII letters, digits and '-': a language of the program's own
//                            ("zh-Hant", "en") or "auto", which picks one by the user's
//                            interface language when the patch is opened
// and nothing after it: the section is exactly 6 + T bytes. Anything else with the bit set is
// a damaged patch, and so is a tag that the reader has no language for (messages/language.h).
#pragma once

#include <cstddef>
#include <string>

constexpr char kLanguageMagic[4] = {'V', 'L', 'N', 'G'};
constexpr unsigned char kLanguageLayoutVersion = 1;
constexpr std::size_t kLanguageFixedBytes = 6;  // magic, version and the tag's length
constexpr std::size_t kMaxLanguageTagBytes = 16;
constexpr std::size_t kMaxLanguageSectionBytes = kLanguageFixedBytes + kMaxLanguageTagBytes;

// The tag that asks for the choice by the user's interface language.
constexpr char kAutoLanguageTag[] = "auto";

// Whether `tag` can be carried: 1 to kMaxLanguageTagBytes ASCII letters, digits and '-'.
bool IsLanguageTag(const std::string& tag);

// The section for `tag`, which must pass IsLanguageTag.
std::string WriteLanguageSection(const std::string& tag);

// Reads a section written by WriteLanguageSection: false for wrong magic or version, a tag
// length past the section, bytes after the tag, or a tag that fails IsLanguageTag.
bool ReadLanguageSection(const std::string& section, std::string* tag);
