// Byte layout of the patch container that the maker appends to a copy of the program.
// All integers are unsigned little-endian. With S the size of the program file and D the
// trailer's headerDistance:
//
//   S - D          78 bytes   header
//   S - D + 78     D - 86     body: raw deflate stream, or the stored bytes
//   S - 8          4 bytes    headerDistance (D): header, body and trailer together
//   S - 4          4 bytes    trailerReserved, never examined
//
// Header:
//   0   9   headerReserved       never examined
//   9   1   flags                bit 0: body is raw deflate; bits 1..7 never examined
//   10  64  reservedBlock        never examined
//   74  2   firstTextLength L1   first text block, read past
//   76  2   descriptionLength L2 description text, ANSI code page, NUL separates lines
//
// Extracted body: L1 bytes of the first text, L2 bytes of description, then the patch script.
// There is no magic number and no check value: the container is found only through D.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kContainerHeaderSize = 78;
constexpr std::uint32_t kContainerTrailerSize = 8;
constexpr std::uint32_t kContainerOverhead = kContainerHeaderSize + kContainerTrailerSize;  // 86

constexpr std::size_t kHeaderFlagsOffset = 9;
constexpr std::size_t kReservedBlockOffset = 10;
constexpr std::size_t kReservedBlockSize = 64;
constexpr std::size_t kFirstTextLengthOffset = 74;
constexpr std::size_t kDescriptionLengthOffset = 76;

constexpr std::uint8_t kFlagDeflatedBody = 0x01;

// Chunk size of body extraction: one input and one output buffer of this size.
constexpr std::uint32_t kExtractChunkSize = 1024;

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
