// Layout of a version's delta: the five streams the instructions are read from, the size of
// a copy's pieces and the bounds that decide how many bytes a number takes. The interpreter
// (engine/delta.cpp) and the maker's delta writer both take them from here, so that the two
// cannot drift apart.
#pragma once

#include <cstdint>

#include "format/script_layout.h"

// The streams of one version, in the order they follow its VersionHeader and their lengths
// stand in it.
enum DeltaStream { kNumberStream, kBitStreamA, kBitStreamB, kRunStream, kLiteralStream, kStreamCount };

// What each instruction leaves for the next, as the interpreter keeps it and the maker's
// writer follows it. A copy whose period has run out (periodCounter 0) first reads a new
// literal count and starts a period of literalPeriod copies; every copy then counts the
// period down and moves the last copy on by its distance from where the last one ended.
struct InstructionState {
  std::int64_t lastAddress = 0;     // source address of the last copy
  std::int64_t lastLength = 0;      // and its length
  std::uint32_t literalCount = 0;   // literals after each copy of the current period
  std::int64_t periodCounter = 0;   // copies left in the current period

  bool PeriodStarts() const { return periodCounter == 0; }
  // Where the next copy's distance counts from.
  std::int64_t CopyEnd() const { return lastAddress + lastLength; }
  void StartPeriod(std::uint32_t count, std::uint16_t literalPeriod) {
    literalCount = count;
    periodCounter = literalPeriod;
  }
  void Copied(std::int64_t distance, std::int64_t length) {
    periodCounter -= 1;
    lastAddress = CopyEnd() + distance;
    lastLength = length;
  }
  // A number 0 only counts the period down.
  void PeriodStep() { periodCounter -= 1; }
  // Where a run's source bytes start: after the last copy and the literals that follow it.
  std::int64_t RunSource() const { return CopyEnd() + literalCount; }
};

// A copy moves its bytes in pieces of kCopyPieceSize. Each piece is read whole from the input
// or whole from the output according to its first source address, and must exist whole when it
// is read: so a piece that starts below oldSize cannot reach past the input's end, and a copy
// from the output needs a distance of at least min(length, kCopyPieceSize) behind the output's
// end.
constexpr std::uint32_t kCopyPieceSize = 1024;

// Of a copy of `length` bytes from `address` below oldSize, the bytes that the pieces starting
// below oldSize take from the input; the rest come from the output.
constexpr std::uint64_t CopyPartFromInput(std::uint64_t address, std::uint64_t length,
                                          std::uint64_t oldSize) {
  const std::uint64_t ahead = oldSize - address;
  const std::uint64_t piecesAhead = (ahead + kCopyPieceSize - 1) / kCopyPieceSize * kCopyPieceSize;
  return length < piecesAhead ? length : piecesAhead;
}

// A number has a second byte only when the bound exceeds kOneByteBound, a third only when it
// exceeds kTwoByteBound, a fourth only when it exceeds kThreeByteBound.
constexpr std::uint64_t kOneByteBound = 0xFF;
constexpr std::uint64_t kTwoByteBound = 0xFFFF;
constexpr std::uint64_t kThreeByteBound = 0xFFFFFF;

// The largest value a number of this delta needs to express: oldSize + expected output size
// with kSpanOldPlusNew, otherwise the larger of the two. Taken without wrapping, so that large
// files never lose their multi-byte numbers.
constexpr std::uint64_t DeltaNumberBound(std::uint32_t oldSize, std::uint32_t expectedSize,
                                         std::uint8_t deltaFlags) {
  return (deltaFlags & kSpanOldPlusNew) != 0 ? std::uint64_t{oldSize} + expectedSize
                                             : (oldSize > expectedSize ? oldSize : expectedSize);
}

// The wide delta. The numbers above address old and new together below 2 GiB (a copy's
// distance is a 32-bit two's-complement number); a pair of files beyond that takes a wide
// delta, only in a patch whose integrity record has kFeatureWideDelta
// (format/container_layout.h). It is the same instruction model with other number bytes:
// - its VersionHeader has runChunk 0, which no other delta has (a reader of the plain layout
//   refuses it before any delta starts), and deltaFlags with no bit but kPlainLiterals;
// - NumberStream starts with the kWidePreambleSize bytes below: the magic "VLWD", the layout
//   version 1, the run chunk (1 to 255) and two bytes 0;
// - every number is its zigzag form (n >= 0 as 2n, n < 0 as -2n - 1) in 1 to kWideNumberBytes
//   bytes, seven bits each, least significant first, bit 7 set on every byte but the last
//   (and clear on a fifth): magnitudes up to 2^34 - 1, more than old and new together span;
// - BitStreamA holds the mode bits of the run chunks alone, and BitStreamB is empty;
// - the literal counts stay one byte each in NumberStream.
// Anything else in a wide delta (another magic, version or reserved byte, a run chunk of 0, a
// longer number, BitStreamB bytes, another deltaFlags bit) is a damaged patch.
constexpr std::uint8_t kWideDeltaRunChunk = 0;
constexpr std::uint8_t kWideMagic[4] = {'V', 'L', 'W', 'D'};
constexpr std::uint8_t kWideLayoutVersion = 1;
constexpr std::uint32_t kWidePreambleSize = 8;
constexpr std::uint32_t kWideVersionOffset = 4;
constexpr std::uint32_t kWideRunChunkOffset = 5;
constexpr std::uint32_t kWideReservedOffset = 6;  // u16, 0
constexpr int kWideNumberBytes = 5;
constexpr std::uint64_t kWideMaxMagnitude = (std::uint64_t{1} << 34) - 1;

constexpr std::uint64_t WideZigzag(std::int64_t n) {
  return n >= 0 ? std::uint64_t(n) << 1 : ((std::uint64_t(-(n + 1))) << 1) | 1;
}
constexpr std::int64_t WideUnzigzag(std::uint64_t z) {
  return (z & 1) == 0 ? static_cast<std::int64_t>(z >> 1) : -static_cast<std::int64_t>(z >> 1) - 1;
}
static_assert(WideUnzigzag(WideZigzag(-5)) == -5 && WideZigzag(-1) == 1 && WideZigzag(1) == 2,
              "zigzag puts the sign in bit 0");

// Whether the old and the expected size together are beyond what the numbers above address,
// so that only a wide delta can rebuild the one from the other.
constexpr bool NeedsWideDelta(std::uint64_t oldSize, std::uint64_t expectedSize) {
  return oldSize + expectedSize > 0x7FFFFFFF;
}
