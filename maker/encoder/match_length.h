// How many leading bytes two byte ranges share, eight at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::size_t MatchLength(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b,
                               std::size_t bLength) {
  const std::size_t limit = std::min(aLength, bLength);
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}
