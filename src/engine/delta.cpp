// The delta interpreter. What each instruction does is fixed by the format (see delta.h); what
// this file adds is buffering behind it, because the instructions read numbers and bits a byte
// at a time and copies move 1024-byte pieces. Each stream is read through a buffer of its own,
// the output is gathered in a buffer whose recent bytes also serve copies from the output, and
// small source reads go through a cache of a few blocks of the input (or of the output already
// on disk). All buffers are fixed, so memory does not grow with the size of the files.
#include "engine/delta.h"

#include <cstring>

#include "format/crc.h"
#include "messages/progress_log.h"

namespace {

constexpr std::uint32_t kStreamBufferSize = 64 * 1024;
constexpr std::uint32_t kOutputBufferSize = 1024 * 1024;
// After a flush the newest bytes stay in the buffer, so that copies from just behind the end of
// the output (repeats, overlapping copies) never read the file.
constexpr std::uint32_t kOutputKept = 64 * 1024;
// A copy flushes rather than move fewer bytes than this at a time.
constexpr std::uint32_t kMinCopyStep = 4096;
// Small reads (literal and run sources, short copies) go through a cache of a few aligned
// blocks of the file, so that the next ones near by need no system call. A delta of a
// reordered file jumps between a handful of places of the input again and again, so several
// blocks are kept, the least recently used one giving way; they stay small, because every byte
// read ahead in vain costs as much as one copied.
constexpr std::uint32_t kCacheBlockSize = 4096;
constexpr std::uint32_t kCacheBlocks = 16;
// Reads at least this long skip the cache and go straight to their destination.
constexpr std::uint32_t kDirectRead = 4096;
// A delta of an edited file copies the input mostly in order, in pieces of a few KiB between
// the edits: a read that would go straight to its destination, but starts at most kAheadGap
// bytes after the last one ended, is taken from a window of kAheadSize bytes read ahead from
// there, so that a run of such pieces costs one system call per window instead of one per
// piece. Short reads keep to the cache above (the copies of a reordered file, which jump
// back and forth, are nearly all short), where a window read in vain would cost more than it
// saves; they are served from the window when they lie in it.
// While the input's identification is pending, a read near where its CRC has got to goes
// through the window too, read from that point: those bytes are never read in vain.
constexpr std::uint32_t kAheadSize = 256 * 1024;
constexpr std::uint32_t kAheadGap = 4096;
// A durable output is sent on to the disk in steps of this many bytes.
constexpr std::uint32_t kWriteOutStep = 1 * 1024 * 1024;
// Literals are at most 255 bytes, run chunks at most 2 × 255 − 1.
constexpr std::uint32_t kMaxChunkBytes = 512;

constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};

// One stream file, read in order. `unread` counts the stream's bytes not yet loaded, so a read
// beyond the stream's length fails even where the file would have more.
struct StreamReader {
  FileHandle file = 0;
  std::uint32_t unread = 0;
  std::uint32_t position = 0;
  std::uint32_t end = 0;
  std::uint8_t buffer[kStreamBufferSize];
};

struct BitReader {
  StreamReader stream;
  std::uint32_t bits = 0;
  int left = 0;  // bits of `bits` not yet used, taken from bit 0 up
};

// Blocks of a file whose bytes below a limit no longer change: the input, or the part of the
// output already written. A block starts at a multiple of kCacheBlockSize and holds `length`
// bytes from there (0: empty); `used` tells which one was used least recently.
struct BlockCache {
  struct Block {
    std::uint64_t start = 0;
    std::uint32_t length = 0;
    std::uint64_t used = 0;
  };
  Block blocks[kCacheBlocks];
  std::uint64_t clock = 0;
  std::uint8_t bytes[kCacheBlocks][kCacheBlockSize];
};

void EmptyCache(BlockCache& c) {
  for (BlockCache::Block& b : c.blocks) b = BlockCache::Block{};
  c.clock = 0;
}

// The input's window read ahead: [start, start + length) of the input (length 0: empty), and
// where the last input read ended.
struct ReadAhead {
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  std::uint64_t lastEnd = 0;
  std::uint8_t bytes[kAheadSize];
};

// The instruction state is the format's own (format/delta_layout.h), moved on only through its
// methods, as the maker's writer moves its copy: the two follow one definition.
struct Interpreter : InstructionState {
  // Header values.
  std::uint32_t oldSize = 0;
  std::uint64_t expectedSize = 0;
  std::uint64_t bound = 0;
  std::uint16_t literalPeriod = 0;
  std::uint8_t runChunk = 0;
  bool addLiterals = false;
  bool wide = false;  // a wide delta's numbers (format/delta_layout.h)

  // Streams; the number budget counts the bytes of NumberStream not yet read, as the header
  // gives its length, and bounds the instruction loop.
  std::uint64_t numberBudget = 0;
  StreamReader numbers;
  BitReader bitsA;
  BitReader bitsB;
  StreamReader runs;
  StreamReader literals;

  // Input.
  FileHandle input = 0;
  std::uint64_t inputLength = 0;
  BlockCache inputCache;
  ReadAhead inputAhead;
  InputIdentification* identification = nullptr;

  // Output: bytes[0] is output offset `base`; [base, flushed) is in the file and kept for
  // reading, [flushed, count) is waiting to be written.
  FileHandle output = 0;
  std::uint64_t base = 0;
  std::uint64_t flushed = 0;
  std::uint64_t count = 0;
  std::uint64_t outputPosition = 0;
  bool writeFailed = false;
  // [0, writtenOut) of a durable output is on its way to the disk.
  bool durableOutput = false;
  std::uint64_t writtenOut = 0;
  std::uint8_t bytes[kOutputBufferSize];
  BlockCache outputCache;
};

// One delta step at a time: the program rebuilds its files one after the other.
Interpreter DeltaStep;

// The stream ends where the header says, or where its file does if that is sooner, so that
// reads fail exactly where they meet the end and loading ahead in large pieces never does.
void StartStream(StreamReader* s, FileHandle file, std::uint32_t length) {
  const std::uint32_t fileLength = FileLength(file);
  s->file = file;
  s->unread = fileLength != kFailedPosition && fileLength < length ? fileLength : length;
  s->position = 0;
  s->end = 0;
}

bool Refill(StreamReader& s) {
  if (s.unread == 0) return false;
  const std::uint32_t n = s.unread < kStreamBufferSize ? s.unread : kStreamBufferSize;
  if (!ReadBlock(s.file, s.buffer, n)) return false;
  s.unread -= n;
  s.position = 0;
  s.end = n;
  return true;
}

inline bool ReadStreamByte(StreamReader& s, std::uint8_t* byte) {
  if (s.position == s.end && !Refill(s)) return false;
  *byte = s.buffer[s.position++];
  return true;
}

bool ReadStreamBytes(StreamReader& s, std::uint8_t* out, std::uint32_t count) {
  while (count > 0) {
    if (s.position == s.end && !Refill(s)) return false;
    std::uint32_t n = s.end - s.position;
    if (n > count) n = count;
    std::memcpy(out, s.buffer + s.position, n);
    s.position += n;
    out += n;
    count -= n;
  }
  return true;
}

inline bool ReadBit(BitReader& r, std::uint32_t* bit) {
  if (r.left == 0) {
    std::uint8_t byte;
    if (!ReadStreamByte(r.stream, &byte)) return false;
    r.bits = byte;
    r.left = 8;
  }
  *bit = r.bits & 1;
  r.bits >>= 1;
  --r.left;
  return true;
}

// A bit or number byte beyond the end of its stream exists only in a damaged patch: it ends
// the interpreter like every other failed stream read, instead of rebuilding garbage.
inline bool ReadBitA(std::uint32_t* bit) { return ReadBit(DeltaStep.bitsA, bit); }
inline bool ReadBitB(std::uint32_t* bit) { return ReadBit(DeltaStep.bitsB, bit); }

inline bool ReadNumberByte(std::uint8_t* byte) {
  if (DeltaStep.numberBudget == 0) return false;
  --DeltaStep.numberBudget;
  return ReadStreamByte(DeltaStep.numbers, byte);
}

// A wide delta's number: 1 to kWideNumberBytes bytes of seven bits, its zigzag form.
bool ReadWideNumber(std::int64_t* value) {
  std::uint64_t zigzag = 0;
  for (int i = 0; i < kWideNumberBytes; ++i) {
    std::uint8_t byte;
    if (!ReadNumberByte(&byte)) return false;
    zigzag |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = WideUnzigzag(zigzag);
      return true;
    }
  }
  return false;  // longer than any number a wide delta holds
}

bool ReadNumber(std::int64_t* value) {
  if (DeltaStep.wide) return ReadWideNumber(value);
  std::uint8_t byte;
  if (!ReadNumberByte(&byte)) return false;
  std::uint32_t magnitude = byte;
  std::uint32_t more;
  if (DeltaStep.bound > kOneByteBound) {
    if (!ReadBitB(&more)) return false;
    if (more != 0) {
      if (!ReadNumberByte(&byte)) return false;
      magnitude |= std::uint32_t{byte} << 8;
      if (DeltaStep.bound > kTwoByteBound) {
        if (!ReadBitA(&more)) return false;
        if (more != 0) {
          if (!ReadNumberByte(&byte)) return false;
          magnitude |= std::uint32_t{byte} << 16;
          if (DeltaStep.bound > kThreeByteBound) {
            if (!ReadBitA(&more)) return false;
            if (more != 0) {
              if (!ReadNumberByte(&byte)) return false;
              magnitude |= std::uint32_t{byte} << 24;
            }
          }
        }
      }
    }
  }
  std::uint32_t negative;
  if (!ReadBitB(&negative)) return false;
  // A 32-bit two's-complement number, as the format defines it (magnitudes of 2^31 and more
  // wrap).
  *value = static_cast<std::int32_t>(negative != 0 ? 0u - magnitude : magnitude);
  return true;
}

// `count` bytes at `position`, all of them below `limit`, through the cache. A block is read
// whole (up to `limit`) when it is missing, or again when the bytes wanted lie past what it
// held (the output has grown since); a block whose read fails is left empty.
bool CachedRead(BlockCache& c, FileHandle file, std::uint64_t limit, std::uint64_t position,
                std::uint8_t* out, std::uint32_t count) {
  if (count >= kDirectRead)
    return ReadBlockAt(file, static_cast<std::uint32_t>(position), out, count);
  while (count > 0) {
    const std::uint64_t start = position - position % kCacheBlockSize;
    const std::uint64_t blockEnd = start + kCacheBlockSize;
    const std::uint64_t wanted = position + count < blockEnd ? position + count : blockEnd;
    std::uint32_t slot = 0;
    bool found = false;
    for (std::uint32_t i = 0; i < kCacheBlocks; ++i) {
      const BlockCache::Block& b = c.blocks[i];
      if (b.length > 0 && b.start == start) {
        slot = i;
        found = true;
        break;
      }
      if (b.used < c.blocks[slot].used) slot = i;
    }
    BlockCache::Block& block = c.blocks[slot];
    if (!found || block.start + block.length < wanted) {
      const std::uint64_t available = limit - start;
      const std::uint32_t length = available < kCacheBlockSize
                                       ? static_cast<std::uint32_t>(available)
                                       : kCacheBlockSize;
      block.length = 0;
      if (!ReadBlockAt(file, static_cast<std::uint32_t>(start), c.bytes[slot], length)) {
        block.used = 0;  // the first to be filled again
        return false;
      }
      block.start = start;
      block.length = length;
    }
    block.used = ++c.clock;
    const std::uint32_t n = static_cast<std::uint32_t>(wanted - position);
    std::memcpy(out, c.bytes[slot] + (position - start), n);
    position += n;
    out += n;
    count -= n;
  }
  return true;
}

std::uint32_t OutputRoom() {
  return kOutputBufferSize - static_cast<std::uint32_t>(DeltaStep.count - DeltaStep.base);
}

std::uint8_t* OutputTail() { return DeltaStep.bytes + (DeltaStep.count - DeltaStep.base); }

// Writes the waiting bytes and feeds them to the CRC, so that LastDeltaOutput always
// describe what is in the file; then keeps only the newest bytes in the buffer.
bool FlushOutput() {
  if (DeltaStep.writeFailed) return false;
  if (DeltaStep.count > DeltaStep.flushed) {
    const std::uint8_t* data = DeltaStep.bytes + (DeltaStep.flushed - DeltaStep.base);
    const std::uint32_t n = static_cast<std::uint32_t>(DeltaStep.count - DeltaStep.flushed);
    if (DeltaStep.outputPosition != DeltaStep.flushed) {
      DeltaStep.outputPosition = kUnknownPosition;
      if (SeekFromStart(DeltaStep.output, static_cast<std::uint32_t>(DeltaStep.flushed)) != DeltaStep.flushed) {
        DeltaStep.writeFailed = true;
        return false;
      }
    }
    if (!WriteBlock(DeltaStep.output, data, n)) {
      DeltaStep.outputPosition = kUnknownPosition;
      DeltaStep.writeFailed = true;
      return false;
    }
    LastDeltaOutput.crc = CrcUpdate(LastDeltaOutput.crc, data, n);
    DeltaStep.flushed = DeltaStep.count;
    DeltaStep.outputPosition = DeltaStep.count;
    LastDeltaOutput.count = static_cast<std::uint32_t>(DeltaStep.count);
    // The disk writes the data while the rest is rebuilt, instead of all of it at the flush.
    if (DeltaStep.durableOutput && DeltaStep.flushed - DeltaStep.writtenOut >= kWriteOutStep) {
      StartWriteOut(DeltaStep.output, static_cast<std::uint32_t>(DeltaStep.writtenOut),
                    static_cast<std::uint32_t>(DeltaStep.flushed - DeltaStep.writtenOut));
      DeltaStep.writtenOut = DeltaStep.flushed;
    }
  }
  if (DeltaStep.count - DeltaStep.base > kOutputKept) {
    const std::uint64_t keepFrom = DeltaStep.count - kOutputKept;
    std::memmove(DeltaStep.bytes, DeltaStep.bytes + (keepFrom - DeltaStep.base), kOutputKept);
    DeltaStep.base = keepFrom;
  }
  return true;
}

bool ReserveOutput(std::uint32_t count) { return OutputRoom() >= count || FlushOutput(); }

// Appends to the output; the CRC and the count follow when the bytes reach the file.
bool WriteOutput(const std::uint8_t* bytes, std::uint32_t count) {
  if (!ReserveOutput(count)) return false;
  std::memcpy(OutputTail(), bytes, count);
  DeltaStep.count += count;
  return true;
}

// `count` output bytes from `offset`, all of them already produced (offset + count <= count
// of the output); `out` may be the buffer's tail.
bool ReadOutput(std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
  if (offset < DeltaStep.base) {
    const std::uint64_t below = DeltaStep.base - offset;
    const std::uint32_t n = below < count ? static_cast<std::uint32_t>(below) : count;
    // A positioned read may move the file's position: the next flush seeks.
    DeltaStep.outputPosition = kUnknownPosition;
    if (!CachedRead(DeltaStep.outputCache, DeltaStep.output, DeltaStep.flushed, offset, out, n)) return false;
    offset += n;
    out += n;
    count -= n;
  }
  if (count > 0) std::memcpy(out, DeltaStep.bytes + (offset - DeltaStep.base), count);
  return true;
}

// Takes the `n` input bytes from `start` into a pending identification, as far as they carry
// it on from where it has got to.
void Identify(InputIdentification& id, std::uint64_t start, const std::uint8_t* bytes, std::uint32_t n) {
  const std::uint64_t end = start + n;
  if (id.position < start || id.position >= end) return;
  const auto take = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to) id.crcRegister = CrcUpdate(id.crcRegister, bytes + (from - start), static_cast<std::size_t>(to - from));
  };
  if (id.windowLength == 0) {
    take(id.position, end);
  } else {
    const std::uint64_t windowEnd = std::uint64_t{id.windowStart} + id.windowLength;
    take(id.position, end < id.windowStart ? end : id.windowStart);
    take(id.position > windowEnd ? id.position : windowEnd, end);
  }
  id.position = end;
}

// `count` input bytes at `position`, all of them within the input: from the window when they
// lie in it, through a new window when they are not short and follow the last read closely or
// when they lie just past a pending identification's point, else through the cache. A window
// whose read fails is left empty.
bool ReadInput(std::uint64_t position, std::uint8_t* out, std::uint32_t count) {
  ReadAhead& ahead = DeltaStep.inputAhead;
  const bool follows = position >= ahead.lastEnd && position - ahead.lastEnd <= kAheadGap;
  ahead.lastEnd = position + count;
  if (position >= ahead.start && position + count <= ahead.start + ahead.length) {
    std::memcpy(out, ahead.bytes + (position - ahead.start), count);
    return true;
  }
  InputIdentification* id = DeltaStep.identification;
  const bool identifies = id != nullptr && position >= id->position && position - id->position <= kAheadGap &&
                          position - id->position + count <= kAheadSize;
  if (!identifies && (!follows || count < kDirectRead || count >= kAheadSize)) {
    if (!CachedRead(DeltaStep.inputCache, DeltaStep.input, DeltaStep.inputLength, position, out, count)) return false;
    // A read that reaches past the identification's point, or starts just after it, carries
    // the CRC on as well: the few bytes between are read on their own (through the cache).
    if (id != nullptr && position + count > id->position && position <= id->position + kAheadGap) {
      if (position > id->position) {
        std::uint8_t gap[kAheadGap];
        const std::uint32_t n = static_cast<std::uint32_t>(position - id->position);
        if (!CachedRead(DeltaStep.inputCache, DeltaStep.input, DeltaStep.inputLength, id->position, gap, n))
          return false;
        Identify(*id, id->position, gap, n);
      }
      Identify(*id, position, out, count);
    }
    return true;
  }
  const std::uint64_t start = identifies ? id->position : position;
  const std::uint64_t available = DeltaStep.inputLength - start;
  const std::uint32_t length = available < kAheadSize ? static_cast<std::uint32_t>(available) : kAheadSize;
  ahead.length = 0;
  if (!ReadBlockAt(DeltaStep.input, static_cast<std::uint32_t>(start), ahead.bytes, length)) return false;
  ahead.start = start;
  ahead.length = length;
  if (id != nullptr) Identify(*id, start, ahead.bytes, length);
  std::memcpy(out, ahead.bytes + (position - start), count);
  return true;
}

// Reads `count` bytes of the source address space: below oldSize the input, from there on the
// output so far. The read is taken whole from one of them, by its first address, and fails
// unless all its bytes exist.
bool ReadSource(std::uint8_t* out, std::int64_t address, std::uint32_t count) {
  if (address < 0) return false;
  const std::uint64_t a = static_cast<std::uint64_t>(address);
  if (a < DeltaStep.oldSize) {
    if (a + count > DeltaStep.inputLength) return false;
    return ReadInput(a, out, count);
  }
  const std::uint64_t offset = a - DeltaStep.oldSize;
  if (offset + count > DeltaStep.count) return false;
  return ReadOutput(offset, out, count);
}

// Moves `count` input bytes from `position` (all of them within the input) straight into the
// output buffer.
bool CopyFromInput(std::uint64_t position, std::uint64_t count) {
  while (count > 0) {
    const std::uint32_t need =
        count < kMinCopyStep ? static_cast<std::uint32_t>(count) : kMinCopyStep;
    if (!ReserveOutput(need)) return false;
    std::uint32_t n = OutputRoom();
    if (n > count) n = static_cast<std::uint32_t>(count);
    if (!ReadInput(position, OutputTail(), n)) return false;
    DeltaStep.count += n;
    position += n;
    count -= n;
  }
  return true;
}

// Repeats `count` output bytes from `offset`. The distance to the output's end stays the same
// throughout, and no step may take more than that distance: those bytes do not exist yet.
bool CopyFromOutput(std::uint64_t offset, std::uint64_t count) {
  const std::uint64_t distance = DeltaStep.count - offset;
  while (count > 0) {
    std::uint64_t step = count < distance ? count : distance;
    if (!ReserveOutput(step < kMinCopyStep ? static_cast<std::uint32_t>(step) : kMinCopyStep))
      return false;
    if (step > OutputRoom()) step = OutputRoom();
    const std::uint32_t n = static_cast<std::uint32_t>(step);
    if (!ReadOutput(offset, OutputTail(), n)) return false;
    DeltaStep.count += n;
    offset += n;
    count -= n;
  }
  return true;
}

// Copies `count` source bytes from `address` to the output. The format moves them in pieces of
// kCopyPieceSize, each read whole from the input or from the output by its first address and
// only once all its bytes exist; the pieces before a failing one are written. The same pieces
// succeed and fail here, while the bytes move in larger steps:
// - the pieces that start below oldSize end inside the input as long as each ends within the
//   input's length; the first one that does not fails;
// - every piece from the output lies the same distance behind the output's end, so the first
//   of them (the longest) decides for all.
bool CopySource(std::int64_t address, std::uint32_t count) {
  if (address < 0) return false;
  const std::uint64_t a = static_cast<std::uint64_t>(address);
  std::uint64_t done = 0;
  if (a < DeltaStep.oldSize) {
    const std::uint64_t fromInput = CopyPartFromInput(a, count, DeltaStep.oldSize);
    const std::uint64_t fits = DeltaStep.inputLength > a ? DeltaStep.inputLength - a : 0;
    const std::uint64_t good =
        fromInput <= fits ? fromInput : fits / kCopyPieceSize * kCopyPieceSize;
    if (good > 0 && !CopyFromInput(a, good)) return false;
    if (good < fromInput) return false;
    done = fromInput;
  }
  if (done < count) {
    const std::uint64_t offset = a + done - DeltaStep.oldSize;
    const std::uint64_t rest = count - done;
    const std::uint64_t firstPiece = rest < kCopyPieceSize ? rest : kCopyPieceSize;
    if (offset + firstPiece > DeltaStep.count) return false;
    if (!CopyFromOutput(offset, rest)) return false;
  }
  return true;
}

// `n` is at most kWideMaxMagnitude (and at most 2^31 - 1 in a delta of the plain layout), so
// none of the sums below wraps; the length is checked against the expected size before it is
// taken as a 32-bit count.
MessageNumber CopyInstruction(std::int64_t n) {
  std::int64_t distance;
  if (!ReadNumber(&distance)) return kMsgPatchBroken;
  if (DeltaStep.PeriodStarts()) {
    std::uint8_t literalCount;
    if (!ReadNumberByte(&literalCount)) return kMsgPatchBroken;
    DeltaStep.StartPeriod(literalCount, DeltaStep.literalPeriod);
  }
  DeltaStep.Copied(distance, n);
  const std::int64_t address = DeltaStep.lastAddress;
  // A damaged patch must not fill the disk before the final check rejects it.
  if (DeltaStep.count + static_cast<std::uint64_t>(n) + DeltaStep.literalCount > DeltaStep.expectedSize)
    return kMsgCrcMismatch;
  if (!CopySource(address, static_cast<std::uint32_t>(n))) return kMsgDiskFull;
  if (DeltaStep.literalCount > 0) {
    std::uint8_t bytes[kMaxChunkBytes];
    std::uint8_t source[kMaxChunkBytes];
    if (!ReadStreamBytes(DeltaStep.literals, bytes, DeltaStep.literalCount)) return kMsgPatchBroken;
    if (DeltaStep.addLiterals) {
      if (!ReadSource(source, DeltaStep.CopyEnd(), DeltaStep.literalCount)) return kMsgPatchBroken;
      for (std::uint32_t i = 0; i < DeltaStep.literalCount; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + source[i]);
    }
    if (!WriteOutput(bytes, DeltaStep.literalCount)) return kMsgDiskFull;
  }
  return 0;
}

MessageNumber RunInstruction(std::int64_t n) {
  const std::uint64_t length = static_cast<std::uint64_t>(-n);
  if (DeltaStep.count + length > DeltaStep.expectedSize) return kMsgCrcMismatch;
  const std::uint64_t chunk = DeltaStep.runChunk;
  const std::int64_t sourceStart = DeltaStep.RunSource();
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t rest = length - offset;
    const bool last = rest < 2 * chunk;
    const std::uint32_t size = static_cast<std::uint32_t>(last ? rest : chunk);
    std::uint8_t bytes[kMaxChunkBytes];
    std::uint8_t source[kMaxChunkBytes];
    if (!ReadStreamBytes(DeltaStep.runs, bytes, size)) return kMsgPatchBroken;
    std::uint32_t plain;
    if (!ReadBitA(&plain)) return kMsgPatchBroken;
    if (plain == 0) {
      if (!ReadSource(source, sourceStart + static_cast<std::int64_t>(offset), size)) return kMsgPatchBroken;
      for (std::uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + source[i]);
    }
    if (!WriteOutput(bytes, size)) return kMsgDiskFull;
    if (last) return 0;
    offset += chunk;
  }
}

MessageNumber RunInstructions() {
  while (DeltaStep.numberBudget > 0) {
    PumpMessages();
    std::int64_t n;
    if (!ReadNumber(&n)) return kMsgPatchBroken;
    MessageNumber result = 0;
    if (n == 0)
      DeltaStep.PeriodStep();
    else if (n > 0)
      result = CopyInstruction(n);
    else
      result = RunInstruction(n);
    if (result != 0) return result;
  }
  return FlushOutput() ? 0 : kMsgDiskFull;
}

void StartInterpreter(const VersionHeader& header, std::uint32_t expectedSize,
                      const DeltaFiles& files) {
  LastDeltaOutput = DeltaOutput{};
  DeltaStep.oldSize = header.oldSize;
  DeltaStep.expectedSize = expectedSize;
  DeltaStep.bound = DeltaNumberBound(header.oldSize, expectedSize, header.deltaFlags);
  DeltaStep.literalPeriod = header.literalPeriod;
  DeltaStep.runChunk = header.runChunk;
  DeltaStep.addLiterals = (header.deltaFlags & kPlainLiterals) == 0;
  DeltaStep.wide = false;
  static_cast<InstructionState&>(DeltaStep) = InstructionState{};

  DeltaStep.numberBudget = header.numberLength;
  StartStream(&DeltaStep.numbers, files.streams[kNumberStream], header.numberLength);
  StartStream(&DeltaStep.bitsA.stream, files.streams[kBitStreamA], header.bitsALength);
  DeltaStep.bitsA.left = 0;
  StartStream(&DeltaStep.bitsB.stream, files.streams[kBitStreamB], header.bitsBLength);
  DeltaStep.bitsB.left = 0;
  StartStream(&DeltaStep.runs, files.streams[kRunStream], header.runLength);
  StartStream(&DeltaStep.literals, files.streams[kLiteralStream], header.literalLength);

  DeltaStep.input = files.input;
  // An input whose length cannot be found cannot be read either.
  const std::uint32_t inputLength = FileLength(files.input);
  DeltaStep.inputLength = inputLength == kFailedPosition ? 0 : inputLength;
  EmptyCache(DeltaStep.inputCache);
  DeltaStep.inputAhead.start = 0;
  DeltaStep.inputAhead.length = 0;
  DeltaStep.inputAhead.lastEnd = 0;
  DeltaStep.identification = files.identification;

  // The output is new and empty.
  DeltaStep.output = files.output;
  DeltaStep.base = 0;
  DeltaStep.flushed = 0;
  DeltaStep.count = 0;
  DeltaStep.outputPosition = 0;
  DeltaStep.writeFailed = false;
  DeltaStep.durableOutput = files.durableOutput;
  DeltaStep.writtenOut = 0;
  EmptyCache(DeltaStep.outputCache);
}

// A wide delta's header and preamble, as format/delta_layout.h fixes them; the run chunk
// comes from the preamble. False for anything else.
bool StartWideDelta(const VersionHeader& header) {
  if ((header.deltaFlags & ~kPlainLiterals) != 0 || header.bitsBLength != 0) return false;
  std::uint8_t preamble[kWidePreambleSize];
  for (std::uint8_t& byte : preamble)
    if (!ReadNumberByte(&byte)) return false;
  if (std::memcmp(preamble, kWideMagic, sizeof kWideMagic) != 0 || preamble[kWideVersionOffset] != kWideLayoutVersion ||
      preamble[kWideRunChunkOffset] == 0 || ReadLe16(preamble + kWideReservedOffset) != 0)
    return false;
  DeltaStep.runChunk = preamble[kWideRunChunkOffset];
  DeltaStep.wide = true;
  return true;
}

}  // namespace

MessageNumber ApplyDelta(const VersionHeader& header, std::uint32_t expectedSize,
                         const DeltaFiles& files) {
  StartInterpreter(header, expectedSize, files);
  // A run chunk of 0 would never end a run: it marks a wide delta, which only a patch that
  // says it carries them has.
  if (header.runChunk == kWideDeltaRunChunk && (!files.wideDeltas || !StartWideDelta(header)))
    return kMsgPatchBroken;
  const MessageNumber result = RunInstructions();
  // On failure the bytes made so far still go to the file, so that it holds exactly what
  // LastDeltaOutput counts.
  if (result != 0) FlushOutput();
  return result;
}
