// The LZMA2 body decoder against liblzma: streams liblzma encodes decode to their bytes, and a
// damaged stream is refused or read exactly as liblzma's own decoder refuses or reads it.
#include "container/lzma2_decoder.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes from a buffer in the pieces asked for and collects what is put, in the pieces given.
class BufferStream final : public Lzma2Stream {
 public:
  explicit BufferStream(const Bytes& in) : in_(in) {}
  bool Take(std::uint8_t* to, std::uint32_t count) override {
    if (in_.size() - at_ < count) return false;
    std::memcpy(to, in_.data() + at_, count);
    at_ += count;
    return true;
  }
  MessageNumber Put(const std::uint8_t* bytes, std::uint32_t count) override {
    EXPECT_GT(count, 0u);
    out.insert(out.end(), bytes, bytes + count);
    ++puts;
    return out.size() > putLimit ? kMsgTemporaryDiskFull : 0;
  }
  Bytes out;
  std::size_t puts = 0;
  std::size_t putLimit = static_cast<std::size_t>(-1);
  std::size_t taken() const { return at_; }

 private:
  const Bytes& in_;
  std::size_t at_ = 0;
};

Bytes Encode(const Bytes& data, std::uint32_t dictionary, std::uint32_t lc, std::uint32_t lp, std::uint32_t pb) {
  lzma_options_lzma options;
  EXPECT_FALSE(lzma_lzma_preset(&options, 6));
  options.dict_size = dictionary;
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(lzma_stream_buffer_bound(data.size()));
  std::size_t at = 0;
  EXPECT_EQ(LZMA_OK, lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &at, out.size()));
  out.resize(at);
  return out;
}

// liblzma's verdict on a stream: the bytes it decodes before it ends or fails, and whether it
// reached the end marker.
bool LibraryDecode(const Bytes& in, std::uint32_t dictionary, Bytes* out) {
  lzma_options_lzma options = {};
  options.dict_size = dictionary;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(LZMA_OK, lzma_raw_decoder(&s, filters));
  s.next_in = in.data();
  s.avail_in = in.size();
  std::uint8_t buffer[4096];
  lzma_ret r;
  do {
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    r = lzma_code(&s, LZMA_FINISH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - s.avail_out));
  } while (r == LZMA_OK);
  lzma_end(&s);
  return r == LZMA_STREAM_END;
}

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(size);
  for (auto& c : b) c = static_cast<std::uint8_t>(random());
  return b;
}

// Words from a small vocabulary with numbers: long and short matches, repeats, literals.
Bytes Text(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"patch ", "file ", "version ", "\r\n", "velumor ", "0x", "dll ", "= "};
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < size) {
    s += words[random() % 8];
    if (random() % 4 == 0) s += std::to_string(random() % 1000);
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Lzma2Decoder, DecodesWhatTheLibraryEncodes) {
  const Bytes noise = Random(300000, 1);
  struct Case {
    const char* name;
    Bytes data;
    std::uint32_t dictionary, lc, lp, pb;
  } cases[] = {
      {"empty", {}, 4096, 3, 0, 2},
      {"one byte", {0x41}, 4096, 3, 0, 2},
      {"text, several chunks, a 4 KiB window wrapping", Text(5 << 20, 2), 4096, 3, 0, 2},
      {"text, the window larger than the data", Text(3 << 20, 3), 16u << 20, 4, 0, 0},
      {"literal position bits", Text(1 << 20, 4), 1u << 16, 0, 4, 4},
      {"noise: uncompressed chunks, then LZMA again", Join({noise, Text(200000, 5), noise}), 1u << 20, 1, 0, 0},
      {"uncompressed chunks through a 4 KiB window", Join({noise, Text(20000, 16)}), 4096, 3, 0, 2},
      {"a repeat reaching back across the window's end", Join({Random(5000, 6), Text(1000, 7), Random(5000, 6)}),
       8192, 3, 0, 2},
      {"a dictionary not a multiple of 16", Join({Text(70000, 8), Random(9000, 9), Text(70000, 8)}), 10007, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Encode(c.data, c.dictionary, c.lc, c.lp, c.pb);
    BufferStream s(stream);
    EXPECT_EQ(0, DecodeLzma2(c.dictionary, s));
    EXPECT_TRUE(s.out == c.data);
    EXPECT_EQ(stream.size(), s.taken());
  }
}

// The window is handed on whole: a body within its dictionary in one piece, a larger one in
// one piece per window; a Put that fails stops the decoding with its result.
TEST(Lzma2Decoder, HandsTheWindowOnWhole) {
  const Bytes data = Text(1 << 20, 10);
  for (std::uint32_t dictionary : {1u << 20, 1u << 18}) {
    const Bytes stream = Encode(data, dictionary, 3, 0, 2);
    BufferStream s(stream);
    EXPECT_EQ(0, DecodeLzma2(dictionary, s));
    EXPECT_EQ((1u << 20) / dictionary, s.puts);
  }
  const Bytes stream = Encode(data, 1u << 16, 3, 0, 2);
  BufferStream s(stream);
  s.putLimit = 100000;
  EXPECT_EQ(kMsgTemporaryDiskFull, DecodeLzma2(1u << 16, s));
  EXPECT_EQ(2u * (1u << 16), s.out.size());
}

// What follows the end marker is not taken.
TEST(Lzma2Decoder, StopsAtTheEndMarker) {
  Bytes stream = Encode(Text(50000, 11), 1u << 16, 3, 0, 2);
  const std::size_t size = stream.size();
  stream.push_back(0xAB);
  BufferStream s(stream);
  EXPECT_EQ(0, DecodeLzma2(1u << 16, s));
  EXPECT_EQ(size, s.taken());
}

// Every cut and many single-byte changes: refused where liblzma refuses (a cut stream never
// ends), and where liblzma reads on, the same bytes.
TEST(Lzma2Decoder, DamageIsReadAsTheLibraryReadsIt) {
  // Noise first: the encoder stores it in uncompressed chunks, where damage is read on.
  const Bytes data = Join({Random(150000, 13), Text(150000, 12), Random(20000, 14), Text(100000, 12)});
  const std::uint32_t dictionary = 1u << 16;
  const Bytes good = Encode(data, dictionary, 3, 0, 2);
  Bytes decoded;
  ASSERT_TRUE(LibraryDecode(good, dictionary, &decoded));
  ASSERT_TRUE(decoded == data);
  std::mt19937 random(15);
  std::size_t refused = 0, read = 0;
  for (int i = 0; i < 1500; ++i) {
    Bytes stream = good;
    if (i < 200) {
      stream.resize(random() % good.size());
    } else {
      const std::size_t at = i < 400 ? random() % 64 : random() % good.size();
      stream[at] = static_cast<std::uint8_t>(stream[at] ^ (1u << (random() % 8)));
    }
    Bytes expected;
    const bool libraryEnds = LibraryDecode(stream, dictionary, &expected);
    BufferStream s(stream);
    const MessageNumber r = DecodeLzma2(dictionary, s);
    SCOPED_TRACE(i);
    ASSERT_EQ(libraryEnds ? 0 : kMsgPatchBroken, r);
    if (libraryEnds) {
      ASSERT_TRUE(s.out == expected);
      ++read;
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 500u);
  EXPECT_GT(read, 10u);
}

}  // namespace
