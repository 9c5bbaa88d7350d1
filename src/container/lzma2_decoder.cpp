#include "container/lzma2_decoder.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

using Prob = std::uint16_t;

constexpr int kModelBits = 11;
constexpr Prob kProbStart = 1u << (kModelBits - 1);
constexpr int kMoveBits = 5;
constexpr std::uint32_t kTop = 1u << 24;
constexpr int kStates = 12;
constexpr int kPosStatesMax = 16;
constexpr int kLiteralCoderSize = 0x300;
constexpr int kMaxLiteralStates = 16;  // lc + lp is at most 4 in LZMA2
constexpr int kEndPosModel = 14;
constexpr int kFullDistances = 128;
constexpr std::uint32_t kMaxPacked = 1u << 16;
// A symbol reads fewer bytes than this past where it starts (at most 62 bits, each bit at
// most one byte), so the range coder may run this far past a chunk's packed bytes before the
// check at the next symbol notices; the chunk buffer has this much more room.
constexpr std::uint32_t kReadSlack = 64;

struct LengthProbs {
  Prob choice;
  Prob choice2;
  Prob low[kPosStatesMax][8];
  Prob mid[kPosStatesMax][8];
  Prob high[256];
};

// The adaptive probabilities: every member is a Prob, so a state reset sets them all at once.
struct Probabilities {
  Prob isMatch[kStates][kPosStatesMax];
  Prob isRep[kStates];
  Prob isRepG0[kStates];
  Prob isRepG1[kStates];
  Prob isRepG2[kStates];
  Prob isRep0Long[kStates][kPosStatesMax];
  Prob posSlot[4][64];
  Prob posSpecial[1 + kFullDistances - kEndPosModel];
  Prob align[16];
  LengthProbs length;
  LengthProbs repLength;
  Prob literal[kMaxLiteralStates][kLiteralCoderSize];
};

// Everything the decoder keeps, in the one block it allocates; the window follows it.
struct Decoder {
  Probabilities probs;
  std::uint8_t packed[kMaxPacked + kReadSlack];
  std::uint8_t* window;
  std::uint32_t windowSize;  // the dictionary rounded up to 16: a wrap keeps position bits
  std::uint32_t pos;         // where the next byte goes; 0 after a dictionary reset
  std::uint32_t full;        // how many bytes back a match may reach
  std::uint32_t flushed;     // window[flushed, pos) is decoded but not yet handed on
  std::uint32_t state;
  std::uint32_t rep[4];
  std::uint32_t lc, lpMask, pbMask;
  Lzma2Stream* stream;
};

// The range decoder over one chunk's packed bytes. It normalises before each bit, as the
// encoder does, so that the bytes a chunk takes are known at its end.
struct RangeDecoder {
  const std::uint8_t* in;
  std::uint32_t range;
  std::uint32_t code;

  inline void Normalize() {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | *in++;
    }
  }
  inline std::uint32_t Bit(Prob* p) {
    Normalize();
    const std::uint32_t bound = (range >> kModelBits) * *p;
    if (code < bound) {
      range = bound;
      *p = static_cast<Prob>(*p + (((1u << kModelBits) - *p) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    *p = static_cast<Prob>(*p - (*p >> kMoveBits));
    return 1;
  }
  inline std::uint32_t Tree(Prob* probs, int bits) {
    std::uint32_t m = 1;
    for (int i = 0; i < bits; ++i) m = (m << 1) | Bit(probs + m);
    return m - (1u << bits);
  }
  inline std::uint32_t ReverseTree(Prob* probs, int bits) {
    std::uint32_t m = 1, symbol = 0;
    for (int i = 0; i < bits; ++i) {
      const std::uint32_t bit = Bit(probs + m);
      m = (m << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }
  inline std::uint32_t Direct(int bits) {
    std::uint32_t result = 0;
    for (int i = 0; i < bits; ++i) {
      Normalize();
      range >>= 1;
      const std::uint32_t bit = code >= range ? 1 : 0;
      code -= range & (0u - bit);
      result = (result << 1) | bit;
    }
    return result;
  }
};

inline std::uint32_t DecodeLength(RangeDecoder& rc, LengthProbs& p, std::uint32_t posState) {
  if (rc.Bit(&p.choice) == 0) return rc.Tree(p.low[posState], 3);
  if (rc.Bit(&p.choice2) == 0) return 8 + rc.Tree(p.mid[posState], 3);
  return 16 + rc.Tree(p.high, 8);
}

// The distance of a new match of length code `length` (0 for two bytes); 0xFFFFFFFF is the
// end marker.
inline std::uint32_t DecodeDistance(RangeDecoder& rc, Probabilities& p, std::uint32_t length) {
  const std::uint32_t slot = rc.Tree(p.posSlot[length < 3 ? length : 3], 6);
  if (slot < 4) return slot;
  const int directBits = static_cast<int>((slot >> 1) - 1);
  std::uint32_t distance = (2 | (slot & 1)) << directBits;
  if (slot < kEndPosModel) return distance + rc.ReverseTree(p.posSpecial + distance - slot, directBits);
  distance += rc.Direct(directBits - 4) << 4;
  return distance + rc.ReverseTree(p.align, 4);
}

void ResetState(Decoder& d) {
  Prob* p = reinterpret_cast<Prob*>(&d.probs);
  for (std::size_t i = 0; i < sizeof d.probs / sizeof(Prob); ++i) p[i] = kProbStart;
  d.state = 0;
  d.rep[0] = d.rep[1] = d.rep[2] = d.rep[3] = 0;
}

// Hands on what the window holds that has not gone yet.
MessageNumber Flush(Decoder& d) {
  const std::uint32_t n = d.pos - d.flushed;
  const MessageNumber r = n == 0 ? 0 : d.stream->Put(d.window + d.flushed, n);
  d.flushed = d.pos;
  return r;
}

// Moves on past `count` bytes just put at pos; a full window is handed on and starts over.
inline MessageNumber Advance(Decoder& d, std::uint32_t count) {
  d.pos += count;
  if (d.full < d.windowSize) d.full = d.full + count < d.windowSize ? d.full + count : d.windowSize;
  if (d.pos < d.windowSize) return 0;
  const MessageNumber r = Flush(d);
  d.pos = d.flushed = 0;
  return r;
}

// Copies `length` bytes from `distance` + 1 back (distance < full), in runs that cross
// neither's end of the window. A source that overlaps the run ahead of it repeats what the
// run has just put, byte by byte; one that lies behind the window's end is read before the
// run reaches it, as memmove does.
MessageNumber CopyMatch(Decoder& d, std::uint32_t distance, std::uint32_t length) {
  while (length > 0) {
    const std::uint32_t from =
        d.pos >= distance + 1 ? d.pos - distance - 1 : d.pos + d.windowSize - distance - 1;
    std::uint32_t n = d.windowSize - d.pos < length ? d.windowSize - d.pos : length;
    if (d.windowSize - from < n) n = d.windowSize - from;
    std::uint8_t* to = d.window + d.pos;
    if (from < d.pos && from + n > d.pos) {
      for (std::uint32_t i = 0; i < n; ++i) to[i] = d.window[from + i];
    } else {
      std::memmove(to, d.window + from, n);
    }
    length -= n;
    const MessageNumber r = Advance(d, n);
    if (r != 0) return r;
  }
  return 0;
}

inline std::uint8_t ByteBack(const Decoder& d, std::uint32_t distance) {
  return d.window[d.pos >= distance + 1 ? d.pos - distance - 1 : d.pos + d.windowSize - distance - 1];
}

// One literal, matched against the byte at rep0 after a match.
inline std::uint8_t DecodeLiteral(Decoder& d, RangeDecoder& rc) {
  const std::uint32_t previous = d.full == 0 ? 0 : ByteBack(d, 0);
  const std::uint32_t literalState = ((d.pos & d.lpMask) << d.lc) + (previous >> (8 - d.lc));
  Prob* probs = d.probs.literal[literalState];
  std::uint32_t symbol = 1;
  if (d.state >= 7) {
    std::uint32_t match = ByteBack(d, d.rep[0]);
    do {
      const std::uint32_t matchBit = (match >> 7) & 1;
      match <<= 1;
      const std::uint32_t bit = rc.Bit(probs + ((1 + matchBit) << 8) + symbol);
      symbol = (symbol << 1) | bit;
      if (bit != matchBit) break;
    } while (symbol < 0x100);
  }
  while (symbol < 0x100) symbol = (symbol << 1) | rc.Bit(probs + symbol);
  d.state = d.state < 4 ? 0 : d.state < 10 ? d.state - 3 : d.state - 6;
  return static_cast<std::uint8_t>(symbol);
}

// A repeated match: sets rep0 to the distance it uses and returns its length code, or
// 0xFFFFFFFF for the one-byte repeat of rep0 (already put in the window by the caller).
inline std::uint32_t DecodeRepeat(Decoder& d, RangeDecoder& rc, std::uint32_t posState) {
  Probabilities& p = d.probs;
  if (rc.Bit(&p.isRepG0[d.state]) == 0) {
    if (rc.Bit(&p.isRep0Long[d.state][posState]) == 0) {
      d.state = d.state < 7 ? 9 : 11;
      return 0xFFFFFFFF;
    }
  } else {
    std::uint32_t distance;
    if (rc.Bit(&p.isRepG1[d.state]) == 0) {
      distance = d.rep[1];
    } else {
      if (rc.Bit(&p.isRepG2[d.state]) == 0) {
        distance = d.rep[2];
      } else {
        distance = d.rep[3];
        d.rep[3] = d.rep[2];
      }
      d.rep[2] = d.rep[1];
    }
    d.rep[1] = d.rep[0];
    d.rep[0] = distance;
  }
  d.state = d.state < 7 ? 8 : 11;
  return DecodeLength(rc, p.repLength, posState);
}

// The symbols of one LZMA chunk, `unpacked` bytes of them, from rc up to `end`. One loop
// over the three kinds of symbol, with the range decoder in local variables: this is where
// decoding spends its time, and split up it would go through memory at every bit.
// The decoder's state is copied in and, at the chunk's end, out again.
MessageNumber DecodeSymbols(Decoder& d, RangeDecoder& chunk, const std::uint8_t* end, std::uint32_t unpacked) {
  Probabilities& p = d.probs;
  RangeDecoder rc = chunk;
  while (unpacked > 0) {
    if (rc.in > end) return kMsgPatchBroken;
    const std::uint32_t posState = d.pos & d.pbMask;
    std::uint32_t length;
    if (rc.Bit(&p.isMatch[d.state][posState]) == 0) {
      d.window[d.pos] = DecodeLiteral(d, rc);
      length = 1;
    } else if (rc.Bit(&p.isRep[d.state]) == 1) {
      if (d.full == 0) return kMsgPatchBroken;
      length = DecodeRepeat(d, rc, posState);
      if (d.rep[0] >= d.full) return kMsgPatchBroken;
      if (length == 0xFFFFFFFF) {
        d.window[d.pos] = ByteBack(d, d.rep[0]);
        length = 1;
      } else {
        length += 2;
        if (length > unpacked) return kMsgPatchBroken;
        const MessageNumber r = CopyMatch(d, d.rep[0], length);
        if (r != 0) return r;
        unpacked -= length;
        continue;
      }
    } else {
      d.rep[3] = d.rep[2];
      d.rep[2] = d.rep[1];
      d.rep[1] = d.rep[0];
      length = DecodeLength(rc, p.length, posState);
      d.state = d.state < 7 ? 7 : 10;
      d.rep[0] = DecodeDistance(rc, p, length);
      length += 2;
      // Beyond what has been decoded (the end marker among it: no chunk may hold one).
      if (d.rep[0] >= d.full || length > unpacked) return kMsgPatchBroken;
      const MessageNumber r = CopyMatch(d, d.rep[0], length);
      if (r != 0) return r;
      unpacked -= length;
      continue;
    }
    unpacked -= length;
    const MessageNumber r = Advance(d, 1);
    if (r != 0) return r;
  }
  chunk = rc;
  return 0;
}

// An LZMA chunk whose packed bytes are in d.packed: its range coder starts with a zero byte
// and, normalised once more after the last symbol, ends with a zero code exactly at the
// packed size.
MessageNumber DecodeLzmaChunk(Decoder& d, std::uint32_t packed, std::uint32_t unpacked) {
  if (packed < 5 || d.packed[0] != 0) return kMsgPatchBroken;
  RangeDecoder rc;
  rc.in = d.packed + 5;
  rc.range = 0xFFFFFFFF;
  rc.code = (std::uint32_t{d.packed[1]} << 24) | (std::uint32_t{d.packed[2]} << 16) |
            (std::uint32_t{d.packed[3]} << 8) | d.packed[4];
  if (rc.code == rc.range) return kMsgPatchBroken;
  const std::uint8_t* end = d.packed + packed;
  const MessageNumber r = DecodeSymbols(d, rc, end, unpacked);
  if (r != 0) return r;
  rc.Normalize();
  return rc.in == end && rc.code == 0 ? 0 : kMsgPatchBroken;
}

// An uncompressed chunk: its bytes go into the window as they are.
MessageNumber CopyChunk(Decoder& d, std::uint32_t size) {
  while (size > 0) {
    const std::uint32_t n = d.windowSize - d.pos < size ? d.windowSize - d.pos : size;
    if (!d.stream->Take(d.window + d.pos, n)) return kMsgPatchBroken;
    size -= n;
    const MessageNumber r = Advance(d, n);
    if (r != 0) return r;
  }
  return 0;
}

// The properties byte: literal context, literal position and position bits.
bool SetProperties(Decoder& d, std::uint8_t byte) {
  if (byte >= 9 * 5 * 5) return false;
  const std::uint32_t lc = byte % 9, lp = byte / 9 % 5, pb = byte / 45;
  if (lc + lp > 4) return false;
  d.lc = lc;
  d.lpMask = (1u << lp) - 1;
  d.pbMask = (1u << pb) - 1;
  return true;
}

// Reads the chunks up to the end marker. The control byte: 0 ends; 1 and 2 are uncompressed
// chunks (1 resets the dictionary); 0x80 and up an LZMA chunk, whose bits 5 and 6 say what it
// resets: 0 nothing, 1 the state, 2 the state with new properties, 3 the dictionary as well.
MessageNumber DecodeChunks(Decoder& d) {
  bool needDictionaryReset = true, needProperties = true;
  for (;;) {
    std::uint8_t control;
    if (!d.stream->Take(&control, 1)) return kMsgPatchBroken;
    if (control == 0) return Flush(d);
    if (control >= 0xE0 || control == 1) {
      const MessageNumber r = Flush(d);
      if (r != 0) return r;
      d.pos = d.flushed = d.full = 0;
      needProperties = true;
      needDictionaryReset = false;
    } else if (needDictionaryReset || (control > 2 && control < 0x80)) {
      return kMsgPatchBroken;
    }
    std::uint8_t sizes[5];
    if (control < 0x80) {
      if (!d.stream->Take(sizes, 2)) return kMsgPatchBroken;
      const MessageNumber r = CopyChunk(d, ((std::uint32_t{sizes[0]} << 8) | sizes[1]) + 1);
      if (r != 0) return r;
      continue;
    }
    const std::uint32_t reset = (control >> 5) & 3;
    if (!d.stream->Take(sizes, reset >= 2 ? 5 : 4)) return kMsgPatchBroken;
    if (reset >= 2) {
      if (!SetProperties(d, sizes[4])) return kMsgPatchBroken;
      needProperties = false;
    } else if (needProperties) {
      return kMsgPatchBroken;
    }
    if (reset >= 1) ResetState(d);
    const std::uint32_t unpacked = ((control & 0x1Fu) << 16 | std::uint32_t{sizes[0]} << 8 | sizes[1]) + 1;
    const std::uint32_t packed = (std::uint32_t{sizes[2]} << 8 | sizes[3]) + 1;
    if (!d.stream->Take(d.packed, packed)) return kMsgPatchBroken;
    const MessageNumber r = DecodeLzmaChunk(d, packed, unpacked);
    if (r != 0) return r;
  }
}

}  // namespace

MessageNumber DecodeLzma2(std::uint32_t dictionary, Lzma2Stream& stream) {
  if (dictionary > 0xFFFFFFF0u) return kMsgPatchBroken;
  const std::uint32_t windowSize = dictionary < 16 ? 16 : (dictionary + 15) & ~15u;
  void* block = AllocateMemory(sizeof(Decoder) + windowSize);
  if (block == nullptr) return kMsgPatchBroken;
  Decoder* d = new (block) Decoder;
  std::memset(d->packed, 0, sizeof d->packed);
  d->window = static_cast<std::uint8_t*>(block) + sizeof(Decoder);
  d->windowSize = windowSize;
  d->pos = d->full = d->flushed = 0;
  d->lc = 0;
  d->lpMask = d->pbMask = 0;
  d->stream = &stream;
  ResetState(*d);
  const MessageNumber r = DecodeChunks(*d);
  FreeMemory(block);
  return r;
}
