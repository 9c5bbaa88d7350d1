// Tells which old file a new file came from when the new version has it under another name:
// same contents first (size and CRC), else the old file whose contents resemble it most,
// measured on a sketch of each file's 16-byte substrings. Files that resemble nothing closely
// enough keep no source and go into the patch whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fingerprint of one file: its size, its CRC-32 register and the smallest hashes of its
// 16-byte substrings (at most kSketchHashes, distinct, ascending). Two sketches estimate the
// share of substrings the files have in common.
struct ContentSketch {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::vector<std::uint64_t> hashes;
};

constexpr std::size_t kSketchHashes = 512;
// The least resemblance (Resemblance) at which an old file is taken as a new file's source.
// Unrelated programs share little more than padding and a runtime's stubs, well below it;
// a rebuilt or lightly edited file shares most of its substrings.
constexpr double kMovedThreshold = 0.25;

ContentSketch SketchOf(const std::string& bytes);

// The share, from 0 to 1, of the two files' distinct 16-byte substrings that both have,
// estimated from the smallest hashes of their union. 0 when either is shorter than 16 bytes.
double Resemblance(const ContentSketch& a, const ContentSketch& b);

// The index in `olds` of the file `fresh` is patched from, or -1: the first of the same size
// and CRC, else the one of the highest resemblance, at least kMovedThreshold (the first of
// equals). Several new files may choose one old file. An old file for which `unusable`
// (when given) says true for `fresh` is passed over.
using SourceFilter = bool (*)(const ContentSketch& old, const ContentSketch& fresh);
int ChooseSource(const ContentSketch& fresh, const std::vector<ContentSketch>& olds,
                 SourceFilter unusable = nullptr);
