// The delta interpreter: rebuilds one version of a file into the next from the input file,
// the output written so far and the five delta streams of the version.
#pragma once

#include <cstdint>

#include "format/script_layout.h"
#include "platform/platform.h"
#include "state/engine_state.h"

// The files of one delta step, opened by the caller: the input (read), the output (read and
// write, new and empty) and one temporary file per stream, each positioned at 0.
enum DeltaStream { kNumberStream, kBitStreamA, kBitStreamB, kRunStream, kLiteralStream, kStreamCount };

struct DeltaFiles {
  FileHandle input = 0;
  FileHandle output = 0;
  FileHandle streams[kStreamCount] = {};
};

// CRC register and byte count of everything the last ApplyDelta wrote to its output.
extern std::uint32_t OutputCrc;
extern std::uint32_t OutputCount;

// Runs the instructions of one version. `expectedSize` is newSize for the record's last delta,
// otherwise oldSize of the next version. Returns 0; 1 when a stream or a source byte that
// literals or runs add to cannot be read (a damaged patch: also a number or bit beyond the end
// of its stream, and a runChunk of 0, refused before any output); 38 when a copy or a write of
// the output fails; 12 as soon as the output would grow past `expectedSize`.
MessageNumber ApplyDelta(const VersionHeader& header, std::uint32_t expectedSize, const DeltaFiles& files);

// The instruction stream's fixed sizes, shared with the maker's delta writer so that the two
// cannot drift apart.
//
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
