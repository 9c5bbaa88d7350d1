#include "container/inflate_decoder.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr std::uint32_t kWindowSize = 32768;
constexpr int kInputEnded = kInflateCutShort;  // from Bits and Decode: Take had no more
constexpr int kBadCode = -3;                   // from Decode: no symbol has the code read

// A canonical code: how many symbols have each length, the symbols in code order, and how
// many bits are read before a code that matches none fails (its longest length, at least 1).
struct Code {
  std::uint16_t count[16];
  std::uint16_t symbol[288];
  int longest;
};

struct State {
  std::uint8_t window[kWindowSize];
  Code literals;
  Code distances;
  std::uint8_t lengths[286 + 30];
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// zlib's rules for a set of lengths: over-subscribed never; incomplete only when
// `oneCodeMayStandAlone` and the set is one code of 1 bit; no codes at all always (decoding
// one then fails, or, for the code-length code, reads a 0 from each bit).
bool BuildCode(Code* code, const std::uint8_t* lengths, int n, bool oneCodeMayStandAlone) {
  std::memset(code->count, 0, sizeof code->count);
  for (int i = 0; i < n; ++i) ++code->count[lengths[i]];
  int longest = 15;
  while (longest > 0 && code->count[longest] == 0) --longest;
  code->longest = longest > 0 ? longest : 1;
  if (longest == 0) return true;
  int left = 1;
  std::uint16_t offsets[16];
  offsets[1] = 0;
  for (int length = 1; length <= 15; ++length) {
    left = (left << 1) - code->count[length];
    if (left < 0) return false;
    if (length < 15) offsets[length + 1] = offsets[length] + code->count[length];
  }
  if (left > 0 && (!oneCodeMayStandAlone || longest != 1)) return false;
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) code->symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
  return true;
}

class Inflater {
 public:
  Inflater(InflateStream& stream, State* state) : stream_(stream), s_(*state) {}

  MessageNumber Run() {
    for (;;) {
      const int last = Bits(1);
      const int type = last < 0 ? last : Bits(2);
      MessageNumber r = type < 0 ? type : type == 0 ? Stored() : type == 1 ? Fixed() : type == 2 ? Dynamic() : 1;
      if (r == 0 && last == 1) return Flush();
      if (r == kInputEnded) {
        const MessageNumber flushed = Flush();
        return flushed != 0 ? flushed : kInputEnded;
      }
      if (r != 0) return r;
    }
  }

 private:
  // The next `n` (at most 16) bits, first bit lowest; kInputEnded when the stream has fewer.
  int Bits(int n) {
    while (count_ < n) {
      std::uint8_t byte;
      if (!stream_.Take(&byte)) return kInputEnded;
      hold_ |= std::uint32_t{byte} << count_;
      count_ += 8;
    }
    const int value = static_cast<int>(hold_ & ((1u << n) - 1));
    hold_ >>= n;
    count_ -= n;
    return value;
  }

  // A symbol of `code`, read a bit at a time from the code's first bit.
  int Decode(const Code& code) {
    int value = 0, first = 0, index = 0;
    for (int length = 1; length <= code.longest; ++length) {
      const int bit = Bits(1);
      if (bit < 0) return bit;
      value |= bit;
      const int count = code.count[length];
      if (value - first < count) return code.symbol[index + value - first];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return kBadCode;
  }

  MessageNumber Flush() {
    const std::uint32_t count = position_ - flushed_;
    if (count == 0) return 0;
    const std::uint8_t* from = s_.window + (flushed_ & (kWindowSize - 1));
    flushed_ = position_;
    return stream_.Put(from, count);
  }

  MessageNumber Emit(std::uint8_t byte) {
    s_.window[position_ & (kWindowSize - 1)] = byte;
    ++position_;
    if (have_ < kWindowSize) ++have_;
    return position_ % kInflatePieceSize == 0 ? Flush() : 0;
  }

  MessageNumber Stored() {
    hold_ = 0;  // the rest of the byte
    count_ = 0;
    const int length = Bits(16);
    const int complement = length < 0 ? length : Bits(16);
    if (complement < 0) return complement;
    if (length != (complement ^ 0xFFFF)) return kMsgPatchBroken;
    for (int i = 0; i < length; ++i) {
      std::uint8_t byte;
      if (!stream_.Take(&byte)) return kInputEnded;
      const MessageNumber r = Emit(byte);
      if (r != 0) return r;
    }
    return 0;
  }

  MessageNumber Fixed() {
    std::uint8_t* lengths = s_.lengths;
    std::memset(lengths, 8, 288);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    BuildCode(&s_.literals, lengths, 288, false);
    std::memset(lengths, 5, 32);
    BuildCode(&s_.distances, lengths, 32, false);
    return Codes();
  }

  MessageNumber Dynamic();
  MessageNumber ReadLengths(int total, const Code& lengthCode);
  MessageNumber Codes();

  InflateStream& stream_;
  State& s_;
  std::uint32_t hold_ = 0;
  int count_ = 0;
  std::uint32_t position_ = 0;  // bytes decoded, modulo 2^32
  std::uint32_t flushed_ = 0;   // of them put
  std::uint32_t have_ = 0;      // of them in the window
};

MessageNumber Inflater::Dynamic() {
  const int literals = Bits(5);
  const int distances = literals < 0 ? literals : Bits(5);
  const int codeLengths = distances < 0 ? distances : Bits(4);
  if (codeLengths < 0) return codeLengths;
  if (literals + 257 > 286 || distances + 1 > 30) return kMsgPatchBroken;
  std::uint8_t lengths[19] = {};
  for (int i = 0; i < codeLengths + 4; ++i) {
    const int length = Bits(3);
    if (length < 0) return length;
    lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(length);
  }
  Code lengthCode;
  if (!BuildCode(&lengthCode, lengths, 19, false)) return kMsgPatchBroken;
  const MessageNumber r = ReadLengths(literals + 257 + distances + 1, lengthCode);
  if (r != 0) return r;
  if (s_.lengths[256] == 0 || !BuildCode(&s_.literals, s_.lengths, literals + 257, true) ||
      !BuildCode(&s_.distances, s_.lengths + literals + 257, distances + 1, true))
    return kMsgPatchBroken;
  return Codes();
}

// The literal/length and distance lengths, `total` of them, in the code-length code.
MessageNumber Inflater::ReadLengths(int total, const Code& lengthCode) {
  int have = 0;
  while (have < total) {
    int symbol = Decode(lengthCode);
    if (symbol == kInputEnded) return symbol;
    if (symbol == kBadCode) symbol = 0;  // only a code of no codes matches nothing
    if (symbol < 16) {
      s_.lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    const int extra = Bits(symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    if (extra < 0) return extra;
    if (symbol == 16 && have == 0) return kMsgPatchBroken;
    const std::uint8_t value = symbol == 16 ? s_.lengths[have - 1] : 0;
    const int repeat = extra + (symbol == 18 ? 11 : 3);
    if (have + repeat > total) return kMsgPatchBroken;
    std::memset(s_.lengths + have, value, static_cast<std::size_t>(repeat));
    have += repeat;
  }
  return 0;
}

// The block's literals and matches up to its end-of-block code.
MessageNumber Inflater::Codes() {
  for (;;) {
    int symbol = Decode(s_.literals);
    if (symbol < 256) {
      const MessageNumber r = symbol == kBadCode ? kMsgPatchBroken
                              : symbol < 0       ? symbol
                                                 : Emit(static_cast<std::uint8_t>(symbol));
      if (r != 0) return r;
      continue;
    }
    if (symbol == 256) return 0;
    symbol -= 257;
    if (symbol >= 29) return kMsgPatchBroken;
    const int lengthExtra = Bits(symbol < 8 || symbol == 28 ? 0 : (symbol - 4) >> 2);
    if (lengthExtra < 0) return lengthExtra;
    const int distanceSymbol = Decode(s_.distances);
    if (distanceSymbol == kBadCode || distanceSymbol >= 30) return kMsgPatchBroken;
    if (distanceSymbol < 0) return distanceSymbol;
    const int distanceExtra = Bits(distanceSymbol < 4 ? 0 : (distanceSymbol - 2) >> 1);
    if (distanceExtra < 0) return distanceExtra;
    const std::uint32_t distance = kDistanceBase[distanceSymbol] + static_cast<std::uint32_t>(distanceExtra);
    if (distance > have_) return kMsgPatchBroken;
    for (int left = kLengthBase[symbol] + lengthExtra; left > 0; --left) {
      const MessageNumber r = Emit(s_.window[(position_ - distance) & (kWindowSize - 1)]);
      if (r != 0) return r;
    }
  }
}

}  // namespace

MessageNumber InflateRaw(InflateStream& stream) {
  State* state = static_cast<State*>(AllocateMemory(sizeof(State)));
  if (state == nullptr) return kInflateNoMemory;
  const MessageNumber r = Inflater(stream, state).Run();
  FreeMemory(state);
  return r;
}
