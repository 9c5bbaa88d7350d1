// The layout of an encoder fuzzer input, shared by the fuzzer and its seeder. The old file is
// the delta fuzzer's fixed one; the input says how the new file is made from it, by commands
// that each take a few input bytes:
//
//   byte 0: bit 0 set: the old bytes [start, start + length) are an exclusion window, with
//           start and length the u16 values at bytes 1 and 3; bit 1 set: the encoder writes a
//           wide delta (format/delta_layout.h)
//   then commands, an op byte (taken modulo 6) and a count byte n each:
//     0 n        the next n old bytes (from a cursor that starts at 0)
//     1 n B...   n bytes that follow in the input
//     2 n        skip n old bytes
//     3 n P P    n old bytes from position P (u16, taken modulo the old size)
//     4 n V      the next n old bytes, each plus V (moved pointers)
//     5 n D      n bytes of the new file so far, from D bytes back (0 taken as 1), one at a time
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "delta_fuzz_input.h"

struct FuzzEncoding {
  std::string now;
  std::uint32_t avoidStart = 0;
  std::uint32_t avoidLength = 0;
  bool wide = false;
};

inline FuzzEncoding ParseFuzzEncoding(const std::uint8_t* data, std::size_t size,
                                      const std::string& old) {
  FuzzEncoding e;
  if (size >= 5 && (data[0] & 1) != 0) {
    e.avoidStart = FuzzLe(data + 1, 2) % static_cast<std::uint32_t>(old.size());
    e.avoidLength = FuzzLe(data + 3, 2) % static_cast<std::uint32_t>(old.size() - e.avoidStart);
  }
  e.wide = size >= 5 && (data[0] & 2) != 0;
  std::size_t at = size >= 5 ? 5 : size;
  std::size_t cursor = 0;
  while (at + 2 <= size) {
    const int op = data[at] % 6;
    const std::size_t n = data[at + 1];
    at += 2;
    switch (op) {
      case 0:
        for (std::size_t i = 0; i < n && cursor < old.size(); ++i) e.now += old[cursor++];
        break;
      case 1:
        for (std::size_t i = 0; i < n && at < size; ++i) e.now += static_cast<char>(data[at++]);
        break;
      case 2:
        cursor = cursor + n < old.size() ? cursor + n : old.size();
        break;
      case 3: {
        if (at + 2 > size) return e;
        std::size_t from = FuzzLe(data + at, 2) % old.size();
        at += 2;
        for (std::size_t i = 0; i < n && from < old.size(); ++i) e.now += old[from++];
        break;
      }
      case 4: {
        if (at + 1 > size) return e;
        const std::uint8_t v = data[at++];
        for (std::size_t i = 0; i < n && cursor < old.size(); ++i)
          e.now += static_cast<char>(static_cast<std::uint8_t>(old[cursor++]) + v);
        break;
      }
      default: {
        if (at + 1 > size) return e;
        const std::size_t back = std::max<std::size_t>(1, data[at++]);
        for (std::size_t i = 0; i < n && back <= e.now.size(); ++i) e.now += e.now[e.now.size() - back];
        break;
      }
    }
  }
  return e;
}
