// The layout of a delta fuzzer input, shared by the fuzzer and its seeder: header fields, the
// lengths of four streams, then the streams back to back (the literal stream takes the rest).
// The interpreter runs against a fixed old file of kFuzzOldSize bytes; the header's oldSize is
// free, so that it may also differ from the file's length.
//
//   0  literalPeriod u16    4  oldSize u32          10 numberLength u16   14 bitsBLength u16
//   2  deltaFlags u8        8  expectedSize u16     12 bitsALength u16    16 runLength u16
//   3  runChunk u8                                                        18 streams
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t kFuzzHeaderSize = 18;
constexpr std::uint32_t kFuzzOldSize = 3000;

struct FuzzDelta {
  std::uint16_t literalPeriod = 0;
  std::uint8_t deltaFlags = 0;
  std::uint8_t runChunk = 0;
  std::uint32_t oldSize = 0;
  std::uint16_t expectedSize = 0;
  std::string streams[5];  // NumberStream, BitStreamA, BitStreamB, RunStream, LiteralStream
};

// Text-like bytes with repeats, so that copies and differences have something to work on.
inline std::string FuzzOldFile() {
  std::string old(kFuzzOldSize, '\0');
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < old.size(); ++i) {
    state = state * 1103515245u + 12345u;
    old[i] = i >= 1000 && i < 1500 ? old[i - 700] : static_cast<char>('a' + (state >> 16) % 26);
  }
  return old;
}

inline std::uint32_t FuzzLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// False when the input is shorter than the header; stream lengths are cut to what is there.
inline bool ParseFuzzDelta(const std::uint8_t* data, std::size_t size, FuzzDelta* d) {
  if (size < kFuzzHeaderSize) return false;
  d->literalPeriod = static_cast<std::uint16_t>(FuzzLe(data, 2));
  d->deltaFlags = data[2];
  d->runChunk = data[3];
  d->oldSize = FuzzLe(data + 4, 4);
  d->expectedSize = static_cast<std::uint16_t>(FuzzLe(data + 8, 2));
  std::size_t at = kFuzzHeaderSize;
  for (int s = 0; s < 5; ++s) {
    std::size_t length = s < 4 ? FuzzLe(data + 10 + 2 * s, 2) : size - at;
    if (length > size - at) length = size - at;
    d->streams[s].assign(reinterpret_cast<const char*>(data) + at, length);
    at += length;
  }
  return true;
}

inline std::string FuzzInputOf(const FuzzDelta& d) {
  std::string out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  };
  put(d.literalPeriod, 2);
  put(d.deltaFlags, 1);
  put(d.runChunk, 1);
  put(d.oldSize, 4);
  put(d.expectedSize, 2);
  for (int s = 0; s < 4; ++s) put(static_cast<std::uint32_t>(d.streams[s].size()), 2);
  for (const std::string& s : d.streams) out += s;
  return out;
}
