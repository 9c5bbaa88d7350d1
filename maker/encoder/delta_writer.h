// Writes the five delta streams of one version, instruction by instruction, exactly as the
// engine's interpreter (engine/delta.cpp) reads them back. The writer keeps the interpreter's
// state (last copy, literal count, period counter, the number bound) so that callers give
// source addresses and output bytes, and it writes distances, literal counts, differences and
// bits in the order the interpreter takes them.
//
// Two layers:
// - Copy and Run take what the output is to hold, check that the interpreter can read every
//   source byte they need (with the rules of copy pieces), and write nothing when it cannot;
// - the Put... calls write instructions and stream pieces as given, unchecked, so that tests
//   can build deltas that fail in a chosen way. Afterwards the writer no longer knows the
//   output's bytes, and Copy and Run are refused when it is keeping them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/delta_layout.h"
#include "format/script_layout.h"
#include "maker/writers/script_writer.h"

// The header values a delta is written for.
struct DeltaChoices {
  std::uint32_t oldSize = 0;       // where the output part of the source space starts
  std::uint32_t expectedSize = 0;  // the output's size as the header gives it, for the bound
  std::uint16_t literalPeriod = 0;
  std::uint8_t deltaFlags = 0;  // kSpanOldPlusNew, kPlainLiterals
  std::uint8_t runChunk = 1;
  // A wide delta (format/delta_layout.h): the header's runChunk is 0, runChunk goes into the
  // preamble that starts NumberStream, and numbers take the wide form.
  bool wide = false;
};

// The choices of a wide delta between files of these sizes: the run chunk the encoder takes
// for every delta, no kSpanOldPlusNew (wide numbers have no bound).
DeltaChoices WideChoices(std::uint32_t oldSize, std::uint32_t expectedSize);

// The VersionHeader the script reader would hand over for these choices and streams
// (oldCrc 0); DeltaStreams is in maker/writers/script_writer.h.
VersionHeader DeltaHeader(const DeltaChoices& choices, const DeltaStreams& streams);

// The mode bit of a run chunk: Add puts the chunk's bytes on top of source bytes, Plain takes
// them as they are.
enum class ChunkMode : std::uint8_t { Add = 0, Plain = 1 };

// Picks a chunk's mode from its output bytes and the source bytes an Add would use (null when
// the interpreter could not read them; then only Plain will do).
using ChunkChooser = std::function<ChunkMode(std::string_view chunk, const std::uint8_t* source)>;

class DeltaWriter {
 public:
  // `input` is the input file's bytes; its length bounds every read below oldSize. The writer
  // keeps the output it builds (output()).
  DeltaWriter(const DeltaChoices& choices, std::string_view input);
  // The same, but the output is known beforehand: sources in the output part are read from
  // `plannedOutput`, and the caller promises that the instructions rebuild exactly it. Nothing
  // is kept, so memory stays with the streams (the encoder's case, on large files).
  DeltaWriter(const DeltaChoices& choices, std::string_view input, std::string_view plannedOutput);

  // Input bytes [start, start + length) are never read: they may differ from one installed
  // copy to the next (an exclusion window). Copy and Run refuse sources that touch them.
  void AvoidInput(std::uint64_t start, std::uint64_t length) {
    avoidStart_ = start;
    avoidLength_ = length;
  }

  // A copy of `length` (1 to 2^31 - 1, or any 32-bit length in a wide delta) source bytes from `address`, then `literals`: the
  // output bytes that follow it, stored as they are with kPlainLiterals and otherwise as
  // differences to the source bytes after the copied range. Where a literal period starts,
  // literals.size() (at most 255) becomes the literal count and is written; elsewhere it must
  // equal LiteralCount(). False, with nothing written, when a source byte could not be read,
  // a number does not fit the bound, or the literals do not match the count.
  bool Copy(std::int64_t address, std::uint32_t length, std::string_view literals = {});
  // A run of these output bytes (1 to 2^31 - 1 of them, any 32-bit count in a wide delta), one mode per chunk
  // (modes.size() == RunChunkSizes(bytes.size()).size()), or the same mode for all, or modes
  // picked chunk by chunk. False, with nothing written, when an Add chunk's source cannot be
  // read, the number does not fit or runChunk is 0.
  bool Run(std::string_view bytes, const std::vector<ChunkMode>& modes);
  bool Run(std::string_view bytes, ChunkMode mode);
  bool Run(std::string_view bytes, const ChunkChooser& choose);
  // Number 0: the period counter goes down by one.
  bool PeriodStep();

  // Unchecked pieces. PutNumber is false (nothing written) when the magnitude exceeds
  // 2^31 - 1 or needs more bytes than the bound allows (in a wide delta: when it exceeds
  // kWideMaxMagnitude). PutCopy writes the length, the
  // distance and, where a period starts, `literalCount`; the literal bytes are the caller's
  // (PutLiteralBytes, already in stored form). PutRun writes the negative length, the stored
  // bytes and one mode bit per chunk (false when the modes do not match the chunks).
  bool PutNumber(std::int64_t value);
  void PutNumberByte(std::uint8_t byte);
  void PutBitA(bool bit);
  void PutBitB(bool bit);
  bool PutCopy(std::uint32_t length, std::int64_t distance, std::uint8_t literalCount = 0);
  void PutLiteralBytes(std::string_view stored);
  bool PutRun(std::string_view stored, const std::vector<ChunkMode>& modes);

  // The interpreter's state as the next instruction finds it.
  const DeltaChoices& choices() const { return choices_; }
  std::uint64_t Bound() const { return bound_; }
  // Where the next copy's distance counts from: last address + last length.
  std::int64_t CopyEnd() const { return instruction_.CopyEnd(); }
  // Where the next run's Add source starts: CopyEnd() + LiteralCount().
  std::int64_t RunSource() const { return CopyEnd() + instruction_.literalCount; }
  std::uint32_t LiteralCount() const { return instruction_.literalCount; }
  // Whether the next copy reads a new literal count.
  bool PeriodStarts() const { return instruction_.PeriodStarts(); }
  std::uint64_t OutputSize() const { return outputSize_; }
  const std::string& output() const { return output_; }
  const DeltaStreams& streams() const { return streams_; }
  // Hands the streams over; the writer is done with.
  DeltaStreams TakeStreams() { return std::move(streams_); }

  // The lengths of the five streams, in the order of DeltaStreams.
  using StreamSizes = std::array<std::size_t, 5>;
  StreamSizes Sizes() const;
  // From now on, each Copy, and each chunk of a Run, that brings the output to or past the
  // next multiple of `step` bytes notes the stream lengths after it (marks(), ascending), so
  // that the streams can be cut into pieces that each rebuild about `step` bytes of the output.
  void MarkEvery(std::uint64_t step) {
    markStep_ = step;
    nextMark_ = step;
  }
  const std::vector<StreamSizes>& marks() const { return marks_; }

  // Sizes of the chunks a run of `length` bytes is cut into (empty for runChunk 0).
  std::vector<std::uint32_t> RunChunkSizes(std::uint64_t length) const;
  // Whether the interpreter, at the current output size, could read `count` source bytes from
  // `address` in one read (literal and run sources), or copy `length` bytes from it.
  bool SourceReadable(std::int64_t address, std::uint64_t count) const;
  bool CopyReadable(std::int64_t address, std::uint64_t length) const;

 private:
  struct Mark;
  Mark Save() const;
  void Restore(const Mark& mark);
  bool PutWideNumber(std::int64_t value);
  // The longest copy or run one instruction takes.
  std::uint64_t MaxLength() const;
  bool PutCopyInstruction(std::uint32_t length, std::int64_t distance, std::uint8_t literalCount);
  bool CopyBody(std::int64_t address, std::uint32_t length, std::string_view literals);
  bool RunBody(std::string_view bytes, const std::vector<ChunkMode>* modes,
               const ChunkChooser* choose);
  // Readability with the output at `outputSize` bytes.
  bool ReadableAt(std::int64_t address, std::uint64_t count, std::uint64_t outputSize) const;
  bool TouchesAvoided(std::uint64_t start, std::uint64_t count) const;
  // Source bytes that ReadableAt allowed; output bytes at and beyond OutputSize() come from
  // `pending`, the output of the instruction being written.
  void SourceBytes(std::int64_t address, std::uint64_t count, std::string_view pending,
                   std::string* out) const;
  void AppendOutput(std::string_view bytes);
  // Appends to `stream` each byte of `bytes` less the `source` byte at its place (mod 256),
  // as the interpreter adds them back: literals without kPlainLiterals, and Add chunks.
  static void AppendDifferences(std::string_view bytes, std::string_view source,
                                std::string* stream);
  static void PutBit(std::string* stream, int* freeBits, bool bit);
  void NoteMark(std::uint64_t outputSize);

  DeltaChoices choices_;
  std::uint64_t bound_ = 0;
  std::string_view input_;
  bool planned_ = false;
  std::string_view plannedOutput_;
  std::string output_;
  bool outputKnown_ = true;
  std::uint64_t outputSize_ = 0;
  std::uint64_t avoidStart_ = 0;
  std::uint64_t avoidLength_ = 0;

  InstructionState instruction_;

  DeltaStreams streams_;
  std::uint64_t markStep_ = 0;
  std::uint64_t nextMark_ = 0;
  std::vector<StreamSizes> marks_;
  int bitsAFree_ = 0;  // unused bits in the last byte of bitsA
  int bitsBFree_ = 0;
};
