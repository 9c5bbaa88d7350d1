/*
 * Builds the streams of one delta by appending to them. Copy and Run check readability, then put
 * the numbers, the differences or plain bytes and the mode bits, and move outputSize_ on. What
 * they write depends on instruction_, which the copies and period steps before them have set, so
 * instructions must be put in output order. Each instruction is all or nothing: a Mark is taken
 * first, and a failure part way cuts the streams back to it. Sources in the output part come from
 * output_ or, for a planned writer, from plannedOutput_.
 */
#include "maker/encoder/delta_writer.h"

#include <cstdint>

#include "format/delta_layout.h"
#include "format/script_layout.h"

namespace {

constexpr std::uint64_t kMaxNumber = 0x7FFFFFFF;

}  // namespace

// Everything an instruction changes, so that a refused one leaves no trace.
struct DeltaWriter::Mark {
  // Lengths are enough to undo an instruction, because the streams and output_ grow at the end;
  // taking a mark copies no stream bytes.
  std::size_t numbers, bitsA, bitsB, runs, literals, output;
  int bitsAFree, bitsBFree;
  std::uint64_t outputSize;
  InstructionState instruction;
  std::size_t marks;
  std::uint64_t nextMark;
};

// literalPeriod and deltaFlags keep their defaults of 0, so literals in such a delta are stored as
// differences, not plain.
DeltaChoices WideChoices(std::uint32_t oldSize, std::uint32_t expectedSize) {
  DeltaChoices choices;
  choices.oldSize = oldSize;
  choices.expectedSize = expectedSize;
  choices.runChunk = 255;
  choices.wide = true;
  return choices;
}

DeltaWriter::DeltaWriter(const DeltaChoices& choices, std::string_view input)
    : choices_(choices),
      bound_(DeltaNumberBound(choices.oldSize, choices.expectedSize, choices.deltaFlags)),
      input_(input) {
  if (!choices.wide) return;
  // The preamble, as the interpreter checks it before the first instruction.
  std::string& numbers = streams_.numberStream;
  // The preamble is part of NumberStream itself, so Sizes() and marks() count it, and no Restore
  // can remove it, since a Mark is taken after construction.
  numbers.assign(reinterpret_cast<const char*>(kWideMagic), sizeof kWideMagic);
  numbers.push_back(static_cast<char>(kWideLayoutVersion));
  numbers.push_back(static_cast<char>(choices.runChunk));
  numbers.append(2, '\0');
}

DeltaWriter::DeltaWriter(const DeltaChoices& choices, std::string_view input,
                         std::string_view plannedOutput)
    : DeltaWriter(choices, input) {
  // From here output_ stays empty and outputSize_ alone tells how far the output has come.
  planned_ = true;
  plannedOutput_ = plannedOutput;
}

DeltaWriter::Mark DeltaWriter::Save() const {
  return Mark{streams_.numberStream.size(),
              streams_.bitsA.size(),
              streams_.bitsB.size(),
              streams_.runStream.size(),
              streams_.literalStream.size(),
              output_.size(),
              bitsAFree_,
              bitsBFree_,
              outputSize_,
              instruction_,
              marks_.size(),
              nextMark_};
}

// outputKnown_ is not in the Mark: the Put... calls that can be refused clear it after they have
// succeeded, so a refused one leaves it as it was.
void DeltaWriter::Restore(const Mark& m) {
  streams_.numberStream.resize(m.numbers);
  streams_.runStream.resize(m.runs);
  streams_.literalStream.resize(m.literals);
  output_.resize(m.output);
  // A partly used last byte loses the bits set after the mark.
  auto restoreBits = [](std::string* bits, std::size_t size, int freeBits) {
    bits->resize(size);
    // PutBit sets 1 bits but does not clear any, so a leftover 1 would turn a later 0 bit into a
    // 1. With 3 bits free, 5 are in use and the mask is 0x1F; with 0 free the whole byte was in
    // use and stays.
    if (freeBits > 0 && !bits->empty())
      bits->back() = static_cast<char>(static_cast<unsigned char>(bits->back()) &
                                       ((1u << (8 - freeBits)) - 1));
  };
  restoreBits(&streams_.bitsA, m.bitsA, m.bitsAFree);
  restoreBits(&streams_.bitsB, m.bitsB, m.bitsBFree);
  bitsAFree_ = m.bitsAFree;
  bitsBFree_ = m.bitsBFree;
  outputSize_ = m.outputSize;
  instruction_ = m.instruction;
  marks_.resize(m.marks);
  nextMark_ = m.nextMark;
}

// Bits fill a byte from the lowest up: 1, 0, 1 into a new byte gives 0x05 and leaves 5 free. A 0
// bit needs no write, as the byte starts at zero.
void DeltaWriter::PutBit(std::string* stream, int* freeBits, bool bit) {
  if (*freeBits == 0) {
    stream->push_back('\0');
    *freeBits = 8;
  }
  if (bit)
    stream->back() =
        static_cast<char>(static_cast<unsigned char>(stream->back()) | (1u << (8 - *freeBits)));
  --*freeBits;
}

void DeltaWriter::PutBitA(bool bit) { PutBit(&streams_.bitsA, &bitsAFree_, bit); }
void DeltaWriter::PutBitB(bool bit) { PutBit(&streams_.bitsB, &bitsBFree_, bit); }
void DeltaWriter::PutNumberByte(std::uint8_t byte) {
  streams_.numberStream.push_back(static_cast<char>(byte));
}

// Seven bits to a byte, lowest first, with the top bit set on all but the last. A zigzag value of
// 300 becomes 0xAC 0x02. The magnitude is tested before the first byte, so a refusal writes
// nothing.
bool DeltaWriter::PutWideNumber(std::int64_t value) {
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  if (magnitude > kWideMaxMagnitude) return false;
  std::uint64_t zigzag = WideZigzag(value);
  while (zigzag >= 0x80) {
    PutNumberByte(static_cast<std::uint8_t>(zigzag | 0x80));
    zigzag >>= 7;
  }
  PutNumberByte(static_cast<std::uint8_t>(zigzag));
  return true;
}

std::uint64_t DeltaWriter::MaxLength() const { return choices_.wide ? 0xFFFFFFFFu : kMaxNumber; }

bool DeltaWriter::PutNumber(std::int64_t value) {
  if (choices_.wide) return PutWideNumber(value);
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  if (magnitude > kMaxNumber) return false;
  // The limit is what the bound's byte width can carry, not the bound itself: a magnitude somewhat
  // above bound_ still passes if it needs no more bytes than bound_ allows.
  const std::uint64_t largest = bound_ <= kOneByteBound     ? kOneByteBound
                                : bound_ <= kTwoByteBound   ? kTwoByteBound
                                : bound_ <= kThreeByteBound ? kThreeByteBound
                                                            : kMaxNumber;
  if (magnitude > largest) return false;
  // Nothing below can fail, so a refused number has written neither byte nor bit. The low byte
  // comes first, and each further byte that the bound permits is announced by a bit: in bitsB for
  // the second, in bitsA for the third and fourth. Where the bound rules a byte out, its bit is
  // left out too.
  PutNumberByte(static_cast<std::uint8_t>(magnitude));
  if (bound_ > kOneByteBound) {
    PutBitB(magnitude > kOneByteBound);
    if (magnitude > kOneByteBound) {
      PutNumberByte(static_cast<std::uint8_t>(magnitude >> 8));
      if (bound_ > kTwoByteBound) {
        PutBitA(magnitude > kTwoByteBound);
        if (magnitude > kTwoByteBound) {
          PutNumberByte(static_cast<std::uint8_t>(magnitude >> 16));
          if (bound_ > kThreeByteBound) {
            PutBitA(magnitude > kThreeByteBound);
            if (magnitude > kThreeByteBound)
              PutNumberByte(static_cast<std::uint8_t>(magnitude >> 24));
          }
        }
      }
    }
  }
  // The sign bit is written for zero as well, so a period step also takes a bit of bitsB.
  PutBitB(value < 0);
  return true;
}

// Copies put a positive length and runs a negative one, which leaves 0 free to mean this step. It
// adds no output, so outputKnown_ stays as it is.
bool DeltaWriter::PeriodStep() {
  const Mark mark = Save();
  if (!PutNumber(0)) {
    Restore(mark);
    return false;
  }
  instruction_.periodCounter -= 1;
  return true;
}

bool DeltaWriter::PutCopyInstruction(std::uint32_t length, std::int64_t distance,
                                     std::uint8_t literalCount) {
  const Mark mark = Save();
  // The distance may be refused after the length has been written, hence the Restore.
  if (length == 0 || !PutNumber(length) || !PutNumber(distance)) {
    Restore(mark);
    return false;
  }
  // Outside a period start the literalCount argument is ignored and no byte is written for it.
  if (instruction_.PeriodStarts()) {
    PutNumberByte(literalCount);
    instruction_.StartPeriod(literalCount, choices_.literalPeriod);
  }
  instruction_.Copied(distance, length);
  return true;
}

bool DeltaWriter::PutCopy(std::uint32_t length, std::int64_t distance, std::uint8_t literalCount) {
  if (!PutCopyInstruction(length, distance, literalCount)) return false;
  outputSize_ += length;
  // Copy and Run test this flag first and refuse from now on, since their sources could lie in
  // bytes the writer has not seen.
  outputKnown_ = false;
  return true;
}

void DeltaWriter::PutLiteralBytes(std::string_view stored) {
  streams_.literalStream.append(stored);
  outputSize_ += stored.size();
  outputKnown_ = false;
}

bool DeltaWriter::PutRun(std::string_view stored, const std::vector<ChunkMode>& modes) {
  const Mark mark = Save();
  // With runChunk 0 there are no chunk sizes, so an empty `modes` matches and the run goes out
  // without mode bits.
  if (stored.empty() || RunChunkSizes(stored.size()).size() != modes.size() ||
      !PutNumber(-static_cast<std::int64_t>(stored.size()))) {
    Restore(mark);
    return false;
  }
  streams_.runStream.append(stored);
  // The mode bits share bitsA with the number's own width bits, so they must follow PutNumber.
  for (ChunkMode mode : modes) PutBitA(mode == ChunkMode::Plain);
  outputSize_ += stored.size();
  outputKnown_ = false;
  return true;
}

std::vector<std::uint32_t> DeltaWriter::RunChunkSizes(std::uint64_t length) const {
  std::vector<std::uint32_t> sizes;
  const std::uint64_t chunk = choices_.runChunk;
  // A chunk of 0 would never advance the loop below.
  if (chunk == 0) return sizes;
  for (std::uint64_t offset = 0; offset < length; offset += chunk) {
    const std::uint64_t rest = length - offset;
    // The last chunk takes the remainder instead of leaving a short one, so it can hold up to 2 *
    // chunk - 1 bytes. With a chunk of 255, 600 bytes are cut into 255 and 345, 510 into 255 and
    // 255, and 509 stay whole.
    if (rest < 2 * chunk) {
      sizes.push_back(static_cast<std::uint32_t>(rest));
      break;
    }
    sizes.push_back(static_cast<std::uint32_t>(chunk));
  }
  return sizes;
}

bool DeltaWriter::ReadableAt(std::int64_t address, std::uint64_t count,
                             std::uint64_t outputSize) const {
  if (address < 0) return false;
  const std::uint64_t a = static_cast<std::uint64_t>(address);
  // A read that starts below oldSize must lie wholly in the input; it does not carry on into the
  // output part.
  if (a < choices_.oldSize) return a + count <= input_.size() && !TouchesAvoided(a, count);
  return a - choices_.oldSize + count <= outputSize;
}

bool DeltaWriter::TouchesAvoided(std::uint64_t start, std::uint64_t count) const {
  // Both ranges are half open: with a window of 50 bytes at 100, reading 10 bytes from 90 is
  // allowed and 11 is not. The tests for zero matter, as an empty range inside the other would
  // pass both comparisons.
  return avoidLength_ != 0 && count != 0 && start < avoidStart_ + avoidLength_ &&
         avoidStart_ < start + count;
}

bool DeltaWriter::SourceReadable(std::int64_t address, std::uint64_t count) const {
  return ReadableAt(address, count, outputSize_);
}

bool DeltaWriter::CopyReadable(std::int64_t address, std::uint64_t length) const {
  if (address < 0 || length == 0) return false;
  const std::uint64_t a = static_cast<std::uint64_t>(address);
  std::uint64_t done = 0;
  if (a < choices_.oldSize) {
    // Pieces that start below oldSize come from the input, each whole.
    done = CopyPartFromInput(a, length, choices_.oldSize);
    // The last input piece is taken whole and may run past oldSize, so the check is against the
    // input's real length.
    if (a + done > input_.size() || TouchesAvoided(a, done)) return false;
  }
  if (done == length) return true;
  // The rest comes from the output, each piece as far behind its end as the first.
  const std::uint64_t rest = length - done;
  // Source and output end move on together, so the gap between them is the same for each later
  // piece, and none is longer than the first. If the first piece fits in the gap, all do. A copy
  // that starts closer to the end than kCopyPieceSize is therefore allowed only when what remains
  // is no longer than the gap.
  const std::uint64_t firstPiece = rest < kCopyPieceSize ? rest : kCopyPieceSize;
  return a + done - choices_.oldSize + firstPiece <= outputSize_ + done;
}

void DeltaWriter::SourceBytes(std::int64_t address, std::uint64_t count, std::string_view pending,
                              std::string* out) const {
  out->clear();
  const std::uint64_t a = static_cast<std::uint64_t>(address);
  if (a < choices_.oldSize) {
    out->assign(input_.substr(a, count));
    return;
  }
  const std::uint64_t offset = a - choices_.oldSize;
  if (planned_) {
    out->assign(plannedOutput_.substr(offset, count));
    return;
  }
  // A source may straddle finished output and the run being written: with 100 bytes in output_, 5
  // bytes from offset 98 are 2 from output_ and 3 from `pending`.
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = offset + i;
    out->push_back(at < output_.size() ? output_[at] : pending[at - output_.size()]);
  }
}

// `source` must be at least as long as `bytes`. Byte 0x02 over source 0xFF is stored as 0x03, and
// adding 0xFF wraps back to 0x02.
void DeltaWriter::AppendDifferences(std::string_view bytes, std::string_view source,
                                    std::string* stream) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    stream->push_back(static_cast<char>(static_cast<unsigned char>(bytes[i]) -
                                        static_cast<unsigned char>(source[i])));
}

void DeltaWriter::AppendOutput(std::string_view bytes) {
  if (!planned_) output_.append(bytes);
  outputSize_ += bytes.size();
}

VersionHeader DeltaHeader(const DeltaChoices& choices, const DeltaStreams& streams) {
  VersionHeader h;
  h.oldSize = choices.oldSize;
  SetStreamLengths(streams, &h);
  h.literalPeriod = choices.literalPeriod;
  h.deltaFlags = choices.deltaFlags;
  h.runChunk = choices.wide ? kWideDeltaRunChunk : choices.runChunk;
  return h;
}

DeltaWriter::StreamSizes DeltaWriter::Sizes() const {
  return {streams_.numberStream.size(), streams_.bitsA.size(), streams_.bitsB.size(),
          streams_.runStream.size(), streams_.literalStream.size()};
}

void DeltaWriter::NoteMark(std::uint64_t outputSize) {
  if (markStep_ == 0 || outputSize < nextMark_) return;
  marks_.push_back(Sizes());
  // One mark is noted however many multiples were passed: with a step of 1000, a copy that ends at
  // 2300 notes one and the next is due at 3000.
  nextMark_ = (outputSize / markStep_ + 1) * markStep_;
}

bool DeltaWriter::Copy(std::int64_t address, std::uint32_t length, std::string_view literals) {
  const Mark mark = Save();
  // CopyBody can fail after numbers and output have been written, so it must be called with a Mark
  // in hand.
  if (CopyBody(address, length, literals)) {
    NoteMark(outputSize_);
    return true;
  }
  Restore(mark);
  return false;
}

bool DeltaWriter::CopyBody(std::int64_t address, std::uint32_t length, std::string_view literals) {
  if (!outputKnown_ || length == 0 || length > MaxLength()) return false;
  // The limit of 255 also keeps the cast to one byte below exact.
  if (PeriodStarts() ? literals.size() > 255 : literals.size() != instruction_.literalCount) return false;
  if (!CopyReadable(address, length)) return false;
  // The distance is worked out from the old CopyEnd() before the call moves it to the end of this
  // copy, which is where the literals' sources then start.
  if (!PutCopyInstruction(length, address - CopyEnd(), static_cast<std::uint8_t>(literals.size())))
    return false;
  if (!planned_) {
    // Byte by byte, so that a copy from the output may take what it has just written: every
    // piece exists before it is read, so this gives the same bytes as the pieces.
    const std::uint64_t a = static_cast<std::uint64_t>(address);
    for (std::uint64_t i = 0; i < length; ++i) {
      const std::uint64_t at = a + i;
      output_.push_back(at < choices_.oldSize ? input_[at] : output_[at - choices_.oldSize]);
    }
  }
  // Must come before the literals' check, so that their sources may include the bytes just copied.
  outputSize_ += length;
  if (literals.empty()) return true;
  if ((choices_.deltaFlags & kPlainLiterals) != 0) {
    streams_.literalStream.append(literals);
  } else {
    if (!SourceReadable(CopyEnd(), literals.size())) return false;
    std::string source;
    SourceBytes(CopyEnd(), literals.size(), {}, &source);
    AppendDifferences(literals, source, &streams_.literalStream);
  }
  AppendOutput(literals);
  return true;
}

bool DeltaWriter::Run(std::string_view bytes, const std::vector<ChunkMode>& modes) {
  const Mark mark = Save();
  if (RunBody(bytes, &modes, nullptr)) return true;
  Restore(mark);
  return false;
}

bool DeltaWriter::Run(std::string_view bytes, ChunkMode mode) {
  // For empty input or runChunk 0 the list is empty, and RunBody refuses.
  return Run(bytes, std::vector<ChunkMode>(RunChunkSizes(bytes.size()).size(), mode));
}

bool DeltaWriter::Run(std::string_view bytes, const ChunkChooser& choose) {
  const Mark mark = Save();
  if (RunBody(bytes, nullptr, &choose)) return true;
  Restore(mark);
  return false;
}

// Exactly one of `modes` and `choose` is given; with `modes` null, `choose` is called for each
// chunk.
bool DeltaWriter::RunBody(std::string_view bytes, const std::vector<ChunkMode>* modes,
                          const ChunkChooser* choose) {
  if (!outputKnown_ || bytes.empty() || bytes.size() > MaxLength()) return false;
  const std::vector<std::uint32_t> sizes = RunChunkSizes(bytes.size());
  if (sizes.empty() || (modes != nullptr && modes->size() != sizes.size())) return false;
  if (!PutNumber(-static_cast<std::int64_t>(bytes.size()))) return false;
  // Runs leave instruction_ alone, so this start holds for the whole run, and the next copy's
  // distance still counts from the same CopyEnd().
  const std::int64_t sourceStart = RunSource();
  std::string source;
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::string_view chunk = bytes.substr(offset, sizes[k]);
    // The source moves on past Plain chunks too: chunks of 255 and 345 bytes with a start of 1000
    // read from 1000 and 1255, whatever their modes.
    const std::int64_t address = sourceStart + static_cast<std::int64_t>(offset);
    // Earlier chunks of this run count as written output here, though outputSize_ has not moved
    // yet; their bytes are passed to SourceBytes as `pending`.
    const bool readable = ReadableAt(address, chunk.size(), outputSize_ + offset);
    if (readable) SourceBytes(address, chunk.size(), bytes.substr(0, offset), &source);
    const ChunkMode mode =
        modes != nullptr
            ? (*modes)[k]
            : (*choose)(chunk,
                        readable ? reinterpret_cast<const std::uint8_t*>(source.data()) : nullptr);
    if (mode == ChunkMode::Add) {
      // Also reached when the chooser picks Add despite a null source; the whole run is then
      // undone by the caller.
      if (!readable) return false;
      AppendDifferences(chunk, source, &streams_.runStream);
    } else {
      streams_.runStream.append(chunk);
    }
    PutBitA(mode == ChunkMode::Plain);
    offset += chunk.size();
    // Marked at the chunk that brings the output to a mark, so inside a long run too.
    NoteMark(outputSize_ + offset);
  }
  // Added once, after the loop, because the loop's offsets count from outputSize_ at the run's
  // start.
  AppendOutput(bytes);
  return true;
}
