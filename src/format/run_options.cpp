#include "format/run_options.h"

#include <cstring>

std::string WriteRunOptionsSection(const RunOptions& options) {
  std::string section(kRunOptionsMagic, sizeof kRunOptionsMagic);
  section += static_cast<char>(kRunOptionsLayoutVersion);
  section += static_cast<char>(options.askFirst ? kRunOptionAskFirst : 0);
  return section;
}

bool ReadRunOptionsSection(const std::string& section, RunOptions* options) {
  if (section.size() != kRunOptionsSectionBytes) return false;
  if (std::memcmp(section.data(), kRunOptionsMagic, sizeof kRunOptionsMagic) != 0) return false;
  if (static_cast<unsigned char>(section[4]) != kRunOptionsLayoutVersion) return false;
  const std::uint8_t flags = static_cast<std::uint8_t>(section[5]);
  if ((flags & ~kKnownRunOptions) != 0) return false;
  options->askFirst = (flags & kRunOptionAskFirst) != 0;
  return true;
}
