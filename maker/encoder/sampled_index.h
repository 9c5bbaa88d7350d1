// An index of a large old file for the delta encoder's scan, in place of a suffix array over
// all of it: the positions at every kStride-th byte, filed by a hash of the kKey bytes from
// there, at most kSlots positions a bucket (the first ones put in), two to four a bucket on
// average. A lookup takes the kStride places from the probe's start on, and each position
// found there back to the start, so a match of kKey + kStride - 1 bytes or more is found
// wherever it starts, as the suffix array finds it; shorter ones may be missed. The place the
// alignment in use would read is looked at too, so a stretch that goes on agreeing is
// followed, however short, and the places up to 16 bytes before and after it, where a short
// insertion or deletion moves the alignment: in files whose pieces repeat more often than a
// bucket holds, the index alone would find only far copies of them.
//
// Memory: 32 bytes a bucket, half a byte to a byte per old byte (SampledIndex::Bytes; at
// least 512 bytes), where the suffix array took four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SampledIndex {
 public:
  static constexpr std::size_t kKey = 16;
  static constexpr std::size_t kStride = 16;
  static constexpr std::size_t kSlots = 8;

  SampledIndex(const std::uint8_t* old, std::size_t oldSize);

  // The longest match of the probe's bytes among the indexed old positions and `preferred`
  // (-1: none); of equal ones the nearest to `preferred`. 0 (position 0) when none has a byte
  // in common.
  std::size_t Longest(const std::uint8_t* probe, std::size_t probeLength, std::int64_t preferred,
                      std::int64_t* position) const;

  // The bytes the index holds.
  std::size_t Bytes() const { return slots_.size() * sizeof(std::uint32_t); }

 private:
  std::size_t Bucket(const std::uint8_t* at) const;

  const std::uint8_t* old_;
  std::size_t oldSize_;
  int bits_ = 0;
  // kSlots a bucket, each a position + 1, 0 for empty.
  std::vector<std::uint32_t> slots_;
};
