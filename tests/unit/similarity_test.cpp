// Which old file a moved new file is patched from: same contents first, then the closest
// resemblance above the threshold; unrelated files resemble nothing and keep no source.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maker/planning/similarity.h"

namespace {

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

const std::string kBase = RandomBytes(64 * 1024, 1);

// kBase with its first `percent` per cent kept and the rest other bytes.
std::string Sharing(int percent, std::uint32_t seed) {
  const std::size_t kept = kBase.size() * static_cast<std::size_t>(percent) / 100;
  return kBase.substr(0, kept) + RandomBytes(kBase.size() - kept, seed);
}

// kBase with a few bytes changed here and there, as a rebuilt file differs.
std::string Edited(std::uint32_t seed) {
  std::string bytes = kBase;
  for (std::size_t at = seed * 997; at < bytes.size(); at += 7919) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

TEST(Similarity, ChoosesTheSourceOfAMovedFile) {
  const struct {
    const char* what;
    std::string fresh;
    std::vector<std::string> olds;
    int chosen;
  } cases[] = {
      {"same contents before a closer-looking edit", kBase, {Edited(1), kBase}, 1},
      {"near contents among unrelated files", Edited(2), {RandomBytes(60000, 7), kBase, RandomBytes(64 * 1024, 8)}, 1},
      {"unrelated files: none, the file goes whole", kBase, {RandomBytes(64 * 1024, 9), RandomBytes(1000, 10)}, -1},
      {"the closest of two", kBase, {Sharing(40, 11), Sharing(80, 12)}, 1},
      {"above the threshold", kBase, {Sharing(60, 13)}, 0},
      {"below the threshold", kBase, {Sharing(10, 14)}, -1},
      {"shorter than a substring: same contents only", "tiny", {"tinx", "tiny"}, 1},
      {"shorter than a substring, not the same", "tiny", {"tinx"}, -1},
      {"no old file left", kBase, {}, -1},
  };
  for (const auto& c : cases) {
    std::vector<ContentSketch> olds;
    for (const std::string& old : c.olds) olds.push_back(SketchOf(old));
    EXPECT_EQ(c.chosen, ChooseSource(SketchOf(c.fresh), olds)) << c.what;
  }
}

TEST(Similarity, TwoNewFilesMayComeFromOneOldFile) {
  const std::vector<ContentSketch> olds = {SketchOf(RandomBytes(64 * 1024, 20)), SketchOf(kBase)};
  EXPECT_EQ(1, ChooseSource(SketchOf(Edited(3)), olds));
  EXPECT_EQ(1, ChooseSource(SketchOf(Edited(4)), olds));
}

// An old file the caller's filter refuses (a pair no delta could address) is no source, even
// with the same contents: the next best one is taken.
TEST(Similarity, AFilteredOldFileIsPassedOver) {
  const ContentSketch fresh = SketchOf(kBase);
  const std::vector<ContentSketch> olds = {SketchOf(kBase), SketchOf(Sharing(80, 3))};
  auto refuseSame = [](const ContentSketch& old, const ContentSketch& to) { return old.crc == to.crc; };
  EXPECT_EQ(0, ChooseSource(fresh, olds));
  EXPECT_EQ(1, ChooseSource(fresh, olds, refuseSame));
  auto refuseAll = [](const ContentSketch&, const ContentSketch&) { return true; };
  EXPECT_EQ(-1, ChooseSource(fresh, olds, refuseAll));
}

TEST(Similarity, ResemblanceFollowsTheSharedShare) {
  const ContentSketch base = SketchOf(kBase);
  EXPECT_DOUBLE_EQ(1.0, Resemblance(base, SketchOf(kBase)));
  // Sharing p of the substrings: p / (2 - p) of their union, within the sample's error.
  for (const int percent : {20, 50, 90}) {
    const double p = percent / 100.0;
    EXPECT_NEAR(p / (2 - p), Resemblance(base, SketchOf(Sharing(percent, 30 + percent))), 0.08) << percent;
  }
  EXPECT_LT(Resemblance(base, SketchOf(RandomBytes(64 * 1024, 40))), 0.02);
  // A short file's sketch holds every substring: the estimate is exact.
  const std::string small = RandomBytes(200, 41);
  // 185 substrings each, 100 of them (those within the first 115 bytes) shared.
  EXPECT_DOUBLE_EQ(100.0 / 270, Resemblance(SketchOf(small), SketchOf(small.substr(0, 115) + RandomBytes(85, 42))));
  EXPECT_EQ(0.0, Resemblance(SketchOf("short"), SketchOf("short")));
}

}  // namespace
