#include "maker/encoder/sampled_index.h"

#include <algorithm>
#include <cstring>

#include "maker/encoder/match_length.h"

namespace {

// A match longer than this ends the lookup: ties between such matches are rare, and comparing
// long ones again and again (in long runs of one byte, say) would cost more than they bring.
constexpr std::size_t kLongEnough = 4096;
// How far from the preferred place the lookup also tries.
constexpr std::int64_t kNear = 16;

}  // namespace

SampledIndex::SampledIndex(const std::uint8_t* old, std::size_t oldSize)
    : old_(old), oldSize_(oldSize) {
  const std::size_t entries = oldSize >= kKey ? (oldSize - kKey) / kStride + 1 : 0;
  // Two to four positions a bucket: the most buckets of a power of two that leave two.
  bits_ = 4;
  while ((std::size_t{1} << (bits_ + 1)) * 2 <= entries) ++bits_;
  slots_.assign((std::size_t{1} << bits_) * kSlots, 0);
  for (std::size_t p = 0; p + kKey <= oldSize; p += kStride) {
    std::uint32_t* bucket = &slots_[Bucket(old + p) * kSlots];
    for (std::size_t k = 0; k < kSlots; ++k) {
      if (bucket[k] != 0) continue;
      bucket[k] = static_cast<std::uint32_t>(p + 1);
      break;
    }
  }
}

std::size_t SampledIndex::Bucket(const std::uint8_t* at) const {
  static_assert(kKey >= 8 && kKey <= 16, "the hash reads 8 to 16 bytes");
  std::uint64_t a = 0, b = 0;
  std::memcpy(&a, at, 8);
  std::memcpy(&b, at + kKey - 8, 8);
  const std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::size_t>(((h ^ (h >> 29)) * 0xFF51AFD7ED558CCDull) >> (64 - bits_));
}

std::size_t SampledIndex::Longest(const std::uint8_t* probe, std::size_t probeLength,
                                  std::int64_t preferred, std::int64_t* position) const {
  std::size_t best = 0;
  std::int64_t at = 0;
  auto distance = [&](std::int64_t p) {
    return preferred < 0 ? 0 : p > preferred ? p - preferred : preferred - p;
  };
  auto consider = [&](std::int64_t p) {
    const std::size_t from = static_cast<std::size_t>(p);
    const std::size_t n = MatchLength(old_ + from, oldSize_ - from, probe, probeLength);
    if (n > best || (n == best && n != 0 && distance(p) < distance(at))) {
      best = n;
      at = p;
    }
  };
  if (preferred >= 0) {
    // The place the alignment in use would read, and those a few bytes inserted or deleted
    // would move it to (bytes repeated too often to be all in the index are found there).
    for (std::int64_t d = 0; d <= kNear && best <= kLongEnough; d = d > 0 ? -d : 1 - d) {
      const std::int64_t p = preferred + d;
      if (p >= 0 && static_cast<std::size_t>(p) < oldSize_) consider(p);
    }
  }
  // A match that starts at an old position between two sampled ones reaches a sampled one
  // within kStride bytes: looked up there and taken back to the probe's start.
  for (std::size_t j = 0; j < kStride && j + kKey <= probeLength && best <= kLongEnough; ++j) {
    const std::uint32_t* bucket = &slots_[Bucket(probe + j) * kSlots];
    for (std::size_t k = 0; k < kSlots && bucket[k] != 0; ++k)
      if (bucket[k] - 1 >= j) consider(static_cast<std::int64_t>(bucket[k] - 1 - j));
  }
  *position = at;
  return best;
}
