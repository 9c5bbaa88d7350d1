#include "format/language_section.h"

#include <cstring>

bool IsLanguageTag(const std::string& tag) {
  if (tag.empty() || tag.size() > kMaxLanguageTagBytes) return false;
  for (const char c : tag) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string WriteLanguageSection(const std::string& tag) {
  std::string section(kLanguageMagic, sizeof kLanguageMagic);
  section += static_cast<char>(kLanguageLayoutVersion);
  section += static_cast<char>(tag.size());
  return section + tag;
}

bool ReadLanguageSection(const std::string& section, std::string* tag) {
  if (section.size() < kLanguageFixedBytes || section.size() > kMaxLanguageSectionBytes) return false;
  if (std::memcmp(section.data(), kLanguageMagic, sizeof kLanguageMagic) != 0) return false;
  if (static_cast<unsigned char>(section[4]) != kLanguageLayoutVersion) return false;
  const std::size_t length = static_cast<unsigned char>(section[5]);
  if (length != section.size() - kLanguageFixedBytes) return false;
  std::string read = section.substr(kLanguageFixedBytes);
  if (!IsLanguageTag(read)) return false;
  *tag = read;
  return true;
}
