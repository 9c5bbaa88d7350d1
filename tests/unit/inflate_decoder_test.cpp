// The raw-deflate decoder against zlib: streams zlib deflates decode to their bytes, and a
// damaged or cut stream is refused or read exactly as zlib's inflate refuses or reads it.
#include "container/inflate_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Verdict { kEnded, kCutShort, kBroken };

struct Reading {
  Verdict verdict;
  Bytes out;  // what was decoded (compared unless the stream is broken)
  bool operator==(const Reading& o) const {
    return verdict == o.verdict && (verdict == Verdict::kBroken || out == o.out);
  }
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
  return os << "verdict " << static_cast<int>(r.verdict) << ", " << r.out.size() << " bytes";
}

// Takes a byte at a time and collects what is put, checking the pieces.
class BufferStream final : public InflateStream {
 public:
  explicit BufferStream(const Bytes& in) : in_(in) {}
  bool Take(std::uint8_t* to) override {
    if (at_ == in_.size()) return false;
    *to = in_[at_++];
    return true;
  }
  MessageNumber Put(const std::uint8_t* bytes, std::uint32_t count) override {
    EXPECT_GT(count, 0u);
    EXPECT_LE(count, kInflatePieceSize);
    out.insert(out.end(), bytes, bytes + count);
    return out.size() > putLimit ? kMsgTemporaryDiskFull : 0;
  }
  Bytes out;
  std::size_t putLimit = static_cast<std::size_t>(-1);
  std::size_t taken() const { return at_; }

 private:
  const Bytes& in_;
  std::size_t at_ = 0;
};

Reading Ours(const Bytes& in) {
  BufferStream stream(in);
  const MessageNumber r = InflateRaw(stream);
  EXPECT_TRUE(r == 0 || r == kInflateCutShort || r == kMsgPatchBroken) << r;
  return {r == 0 ? Verdict::kEnded : r == kInflateCutShort ? Verdict::kCutShort : Verdict::kBroken, stream.out};
}

// zlib's verdict, fed all of the stream with room for everything it gives.
Reading Zlib(const Bytes& in) {
  z_stream z = {};
  EXPECT_EQ(Z_OK, inflateInit2(&z, -15));
  Bytes out;
  std::uint8_t buffer[4096];
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int r;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return {r == Z_STREAM_END ? Verdict::kEnded
          : r == Z_OK || r == Z_BUF_ERROR ? Verdict::kCutShort
                                          : Verdict::kBroken,
          out};
}

Bytes Deflate(const Bytes& data, int level, int strategy, std::size_t flushEvery = 0) {
  z_stream z = {};
  EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy));
  Bytes out(deflateBound(&z, data.size()) + 64 + data.size() / 16);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  do {
    const std::size_t n = flushEvery == 0 ? data.size() - at : std::min(flushEvery, data.size() - at);
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = static_cast<uInt>(n);
    at += n;
    EXPECT_NE(Z_STREAM_ERROR, deflate(&z, at == data.size() ? Z_FINISH : Z_FULL_FLUSH));
  } while (at < data.size());
  deflateEnd(&z);
  out.resize(out.size() - z.avail_out);
  return out;
}

Bytes SampleData(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  const std::string words[] = {"patch ", "version ", "file ", "\r\n", "velumor ", "\x00\x01\x02", "backup "};
  Bytes out;
  while (out.size() < size) {
    if (random() % 8 == 0) {
      out.push_back(static_cast<std::uint8_t>(random()));
    } else {
      const std::string& w = words[random() % 7];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  out.resize(size);
  return out;
}

// Real streams: stored, fixed and dynamic blocks, several blocks, long matches and far
// distances, empty input.
std::vector<std::pair<std::string, Bytes>> RealStreams() {
  std::mt19937 random(7);
  Bytes noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  Bytes far = noise;
  far.resize(40000);
  far.insert(far.end(), noise.begin(), noise.begin() + 30000);  // matches 32 KiB back and more
  const Bytes text = SampleData(200000, 3);
  return {
      {"empty, level 6", Deflate({}, 6, Z_DEFAULT_STRATEGY)},
      {"text, level 6", Deflate(text, 6, Z_DEFAULT_STRATEGY)},
      {"text, level 9 in flushed pieces", Deflate(text, 9, Z_DEFAULT_STRATEGY, 5000)},
      {"text, level 1", Deflate(text, 1, Z_DEFAULT_STRATEGY)},
      {"text, fixed codes", Deflate(text, 6, Z_FIXED)},
      {"text, Huffman only", Deflate(text, 6, Z_HUFFMAN_ONLY)},
      {"text, runs only", Deflate(text, 6, Z_RLE)},
      {"noise, stored", Deflate(noise, 0, Z_DEFAULT_STRATEGY)},
      {"noise, level 6", Deflate(noise, 6, Z_DEFAULT_STRATEGY)},
      {"far matches", Deflate(far, 9, Z_DEFAULT_STRATEGY)},
      {"zeros", Deflate(Bytes(300000, 0), 9, Z_DEFAULT_STRATEGY)},
  };
}

TEST(InflateDecoderTest, RealStreamsDecodeToTheirBytesInPieces) {
  for (const auto& [what, stream] : RealStreams()) {
    SCOPED_TRACE(what);
    const Reading zlib = Zlib(stream);
    ASSERT_EQ(Verdict::kEnded, zlib.verdict);
    EXPECT_EQ(zlib, Ours(stream));
    // Nothing after the last block is taken.
    Bytes followed = stream;
    followed.push_back(0xFF);
    BufferStream buffer(followed);
    EXPECT_EQ(0, InflateRaw(buffer));
    EXPECT_EQ(zlib.out, buffer.out);
  }
}

TEST(InflateDecoderTest, EveryTruncationReadsAsZlibReadsIt) {
  for (const auto& [what, stream] : RealStreams()) {
    SCOPED_TRACE(what);
    const std::size_t step = stream.size() > 4000 ? stream.size() / 300 : 1;
    for (std::size_t n = 0; n < stream.size(); n += (n < 300 ? 1 : step)) {
      const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(Zlib(cut), Ours(cut)) << "cut to " << n;
    }
  }
}

TEST(InflateDecoderTest, SingleByteDamagesReadAsZlibReadsThem) {
  std::mt19937 random(11);
  int broken = 0, cut = 0;
  for (const auto& [what, stream] : RealStreams()) {
    SCOPED_TRACE(what);
    if (stream.size() < 8) continue;
    for (int i = 0; i < 400; ++i) {
      Bytes damaged = stream;
      // Damages cluster at the start, where the block headers and code tables are.
      const std::size_t at = i % 2 == 0 ? random() % std::min<std::size_t>(damaged.size(), 200) : random() % damaged.size();
      damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1 + random() % 255));
      const Reading zlib = Zlib(damaged);
      broken += zlib.verdict == Verdict::kBroken;
      cut += zlib.verdict == Verdict::kCutShort;
      ASSERT_EQ(zlib, Ours(damaged)) << "byte " << at;
    }
  }
  EXPECT_GT(broken, 500);  // the damages reach the refusals, not only the literals
  EXPECT_GT(cut, 0);
}

TEST(InflateDecoderTest, RandomBytesReadAsZlibReadsThem) {
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    Bytes bytes(1 + random() % 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    if (i % 3 == 0) bytes[0] = static_cast<std::uint8_t>((bytes[0] & ~6) | 4);  // a dynamic block
    ASSERT_EQ(Zlib(bytes), Ours(bytes)) << "case " << i;
  }
}

// Writes bits first-bit-lowest, as deflate packs them; Huffman codes go in highest bit first.
class BitWriter {
 public:
  BitWriter& Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
    return *this;
  }
  BitWriter& Code(std::uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  Bytes bytes;

 private:
  void Bit(std::uint32_t bit) {
    if (count_ % 8 == 0) bytes.push_back(0);
    bytes.back() = static_cast<std::uint8_t>(bytes.back() | (bit << (count_ % 8)));
    ++count_;
  }
  int count_ = 0;
};

// A dynamic block header of `literals` literal/length and `distances` distance codes whose
// code-length code has the given lengths (in the stored order), then the literal/length and
// distance lengths as that code's symbols (each a code of `bits` bits and its extra bits).
struct Symbol {
  std::uint32_t code;
  int bits;
  std::uint32_t extra = 0;
  int extraBits = 0;
};

Bytes DynamicBlock(int distances, const std::vector<int>& codeLengthLengths, const std::vector<Symbol>& symbols,
                   const std::vector<Symbol>& data, int literals = 257) {
  BitWriter w;
  w.Put(1, 1).Put(2, 2).Put(static_cast<std::uint32_t>(literals - 257), 5).Put(static_cast<std::uint32_t>(distances - 1), 5);
  w.Put(static_cast<std::uint32_t>(codeLengthLengths.size() - 4), 4);
  for (int length : codeLengthLengths) w.Put(static_cast<std::uint32_t>(length), 3);
  for (const Symbol& s : symbols) w.Code(s.code, s.bits).Put(s.extra, s.extraBits);
  for (const Symbol& s : data) w.Code(s.code, s.bits).Put(s.extra, s.extraBits);
  return w.bytes;
}

// The edges of zlib's rules, built by hand: each reads as zlib reads it, complete and cut
// byte by byte.
TEST(InflateDecoderTest, HandBuiltEdgesReadAsZlibReadsThem) {
  // Code-length lengths go in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
  // oneAnd18: symbols 1 (code 0) and 18 (code 1), each of 1 bit.
  const std::vector<int> oneAnd18 = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const Symbol one{0, 1};
  auto zerosOf = [&](int n) { return Symbol{1, 1, static_cast<std::uint32_t>(n - 11), 7}; };
  const std::vector<int> noDistanceLengths = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  const std::vector<Symbol> noDistanceSymbols = {{3, 2, 97 - 11, 7}, {1, 2}, {3, 2, 138 - 11, 7}, {3, 2, 20 - 11, 7},
                                                 {2, 2}, {2, 2}, {0, 2}};
  BitWriter fixedBad;
  fixedBad.Put(1, 1).Put(1, 2).Code(0xC6, 8);  // fixed code 286
  BitWriter fixedDistance30;
  fixedDistance30.Put(1, 1).Put(1, 2).Code(0x30, 8).Code(1, 7).Code(30, 5);  // 'a'... then 257, distance 30
  BitWriter tooFar;
  tooFar.Put(1, 1).Put(1, 2).Code(0x30 + 'a', 8).Code(1, 7).Code(1, 5);  // 'a', length 3 at distance 2
  BitWriter reachesBack;
  reachesBack.Put(1, 1).Put(1, 2).Code(0x30 + 'a', 8).Code(1, 7).Code(0, 5).Code(0, 7);  // 'a' then 3 at 1
  BitWriter type3;
  type3.Put(1, 1).Put(3, 2).Put(0, 8);
  BitWriter storedBad;
  storedBad.Put(1, 1).Put(0, 2).Put(0, 5).Put(3, 16).Put(0xFFFB, 16).Put('x', 8);
  BitWriter tooMany;
  tooMany.Put(1, 1).Put(2, 2).Put(30, 5).Put(0, 5).Put(0, 4).Put(0, 16);
  BitWriter tooManyDistances;
  tooManyDistances.Put(1, 1).Put(2, 2).Put(0, 5).Put(30, 5).Put(0, 4).Put(0, 16);
  struct Case {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"fixed code 286", fixedBad.bytes},
      {"fixed distance 30", fixedDistance30.bytes},
      {"distance past the decoded bytes", tooFar.bytes},
      {"distance 1 after one byte", reachesBack.bytes},
      {"block type 3", type3.bytes},
      {"stored lengths that differ", storedBad.bytes},
      {"287 literal/length codes", tooMany.bytes},
      {"31 distance codes", tooManyDistances.bytes},
      // Literal/length lengths: 256 zeros, then EOB of 1 bit; one distance code of 1 bit.
      {"one literal/length code and one distance code, each of 1 bit",
       DynamicBlock(1, oneAnd18, {zerosOf(138), zerosOf(118), one, one}, {{0, 1}, {1, 1}})},
      // Code-length code: 0 = 00, 1 = 01, 2 = 10, 18 = 11; literal/length code: 'a' = 0, EOB =
      // 10, 257 = 11; the one distance length is 0.
      {"no distance code, no distance read", DynamicBlock(1, noDistanceLengths, noDistanceSymbols, {{0, 1}, {2, 2}}, 258)},
      {"no distance code, a distance read", DynamicBlock(1, noDistanceLengths, noDistanceSymbols, {{0, 1}, {3, 2}, {0, 1}}, 258)},
      {"code-length code of no codes", DynamicBlock(1, {0, 0, 0, 0}, {}, std::vector<Symbol>(300, Symbol{0, 1}))},
      {"incomplete code-length code", DynamicBlock(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, {})},
      {"repeat before the first length", DynamicBlock(1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                                      {{1, 1, 0, 2}}, {})},
      {"repeat past the last length", DynamicBlock(1, oneAnd18, {zerosOf(138), zerosOf(118), one, zerosOf(12)}, {})},
      {"no end-of-block code", DynamicBlock(1, oneAnd18, {zerosOf(138), zerosOf(119), one}, {})},
      {"incomplete literal/length code of 2 bits",
       DynamicBlock(1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {zerosOf(138), zerosOf(118), {0, 1}, {0, 1}},
                    {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t n = 0; n <= c.stream.size(); ++n) {
      const Bytes cut(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(Zlib(cut), Ours(cut)) << "cut to " << n;
    }
  }
}

TEST(InflateDecoderTest, PutsResultStopsTheDecoding) {
  const Bytes stream = Deflate(SampleData(50000, 9), 6, Z_DEFAULT_STRATEGY);
  BufferStream buffer(stream);
  buffer.putLimit = 3000;
  EXPECT_EQ(kMsgTemporaryDiskFull, InflateRaw(buffer));
  EXPECT_EQ(3072u, buffer.out.size()) << "no Put after the one that failed";
}

}  // namespace
