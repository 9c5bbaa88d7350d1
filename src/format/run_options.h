// How velumor.exe starts its run: the run-options section that a patch may carry at the end of
// the container's first text block, which plain readers read past. It counts only behind the
// integrity record's kFeatureRunOptions bit (format/container_layout.h), whose body CRC covers
// it; without the bit the first text block holds no such section, whatever its bytes.
//
// The first text block with the bit ends with the section; before it stand the branding block
// (with kFeatureBranding) and the language section (with kFeatureLanguage), in that order, and
// nothing else. Layout of the section:
//   0   4   magic            "VRUN"
//   4   1   layout version   1
//   5   1   flags            bit 0 kRunOptionAskFirst; the other bits are 0
// exactly kRunOptionsSectionBytes bytes. Anything else with the bit set is a damaged patch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char kRunOptionsMagic[4] = {'V', 'R', 'U', 'N'};
constexpr unsigned char kRunOptionsLayoutVersion = 1;
constexpr std::size_t kRunOptionsSectionBytes = 6;
// The window opens with the description and the target folder and waits for the Apply button
// instead of starting the run at once.
constexpr std::uint8_t kRunOptionAskFirst = 0x01;
constexpr std::uint8_t kKnownRunOptions = kRunOptionAskFirst;

struct RunOptions {
  bool askFirst = false;
};

// The section for `options`.
std::string WriteRunOptionsSection(const RunOptions& options);

// Reads a section written by WriteRunOptionsSection: false for anything else (its length, the
// magic, the version, a flag this reader does not know).
bool ReadRunOptionsSection(const std::string& section, RunOptions* options);
