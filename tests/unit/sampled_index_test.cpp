#include "maker/encoder/sampled_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string Random(std::mt19937& rng, std::size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

struct LookupCase {
  const char* what;
  std::size_t oldAt;     // where the probe's bytes lie in the old file
  std::size_t length;    // how many of them
  std::int64_t preferred;
  std::size_t expectLength;
  std::int64_t expectAt;
};

// A random old file of 1 MiB, with a block of 4 KiB repeated at 600,000 and 900,000. A match
// is found wherever it starts; where its first bytes repeat too often for the index, near the
// preferred place (a few bytes inserted or deleted since).
TEST(SampledIndex, FindsLongMatchesWhereverTheyStart) {
  std::mt19937 rng(3);
  std::string old = Random(rng, 1 << 20);
  const std::string block = old.substr(100000, 4096);
  old.replace(600000, block.size(), block);
  old.replace(900000, block.size(), block);
  // 32 bytes a hundred times from 200,000 on: more places with the same key than a bucket
  // holds.
  const std::string unit = old.substr(300000, 32);
  for (std::size_t i = 0; i < 100; ++i) old.replace(200000 + 32 * i, unit.size(), unit);
  const SampledIndex index(Bytes(old), old.size());
  const std::size_t k = SampledIndex::kKey, stride = SampledIndex::kStride;
  const LookupCase cases[] = {
      {"at a sampled position", 50 * stride, 500, -1, 500,
       static_cast<std::int64_t>(50 * stride)},
      {"between two sampled positions", 50 * stride + 5, 500, -1, 500,
       static_cast<std::int64_t>(50 * stride + 5)},
      {"just before the next sampled one", 51 * stride - 1, k + stride - 1, -1, k + stride - 1,
       static_cast<std::int64_t>(51 * stride - 1)},
      {"running to the old file's end", old.size() - 333, 333, -1, 333,
       static_cast<std::int64_t>(old.size()) - 333},
      {"a repeated block, nearest to the preferred place", 600000, 4096, 890000, 4096, 900000},
      {"a repeated block, the other way", 600000, 4096, 610000, 4096, 600000},
      {"the preferred place, though shorter than a key", 77777, 5, 77777, 5, 77777},
      {"5 bytes after the preferred place, from the repeats on", 203005, 695, 203000, 695,
       203005},
      {"7 bytes before it", 203005, 695, 203012, 695, 203005},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The probe is followed by bytes that agree with nothing.
    const std::string probe = old.substr(c.oldAt, c.length) + Random(rng, 64);
    std::int64_t at = -1;
    EXPECT_EQ(c.expectLength, index.Longest(Bytes(probe), probe.size(), c.preferred, &at));
    EXPECT_EQ(c.expectAt, at);
  }
}

TEST(SampledIndex, BytesThatAgreeWithNothingGiveNoLongMatch) {
  std::mt19937 rng(4);
  const std::string old = Random(rng, 1 << 18);
  const SampledIndex index(Bytes(old), old.size());
  const std::string probe = Random(rng, 4096);
  std::int64_t at = -1;
  EXPECT_LT(index.Longest(Bytes(probe), probe.size(), -1, &at), SampledIndex::kKey);
  // Files shorter than a key: only the preferred place is looked at.
  const SampledIndex tiny(Bytes(old), 10);
  EXPECT_EQ(10u, tiny.Longest(Bytes(old), 10, 0, &at));
  EXPECT_EQ(0u, tiny.Longest(Bytes(old), 10, -1, &at));
}

// The index holds half a byte to a byte per old byte (32 bytes a bucket of positions 16
// apart, two to four positions a bucket), whatever the size.
TEST(SampledIndex, HoldsAtMostAByteForEveryOldByte) {
  const std::string old(3 << 20, 'x');
  const std::size_t mib = std::size_t{1} << 20;
  for (std::size_t size : {mib, 2 * mib, 3 * mib - 7}) {
    SCOPED_TRACE(size);
    const SampledIndex index(Bytes(old), size);
    EXPECT_LE(index.Bytes(), size);
    EXPECT_GE(index.Bytes() * 2, size);
  }
}

}  // namespace
