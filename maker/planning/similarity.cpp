#include "maker/planning/similarity.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "format/crc.h"

namespace {

constexpr std::size_t kGram = 16;
constexpr std::uint64_t kBase = 0x100000001B3ull;

// Spreads a rolling hash over all 64 bits, so that the smallest values are a fair sample.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

ContentSketch SketchOf(const std::string& bytes) {
  ContentSketch sketch;
  sketch.size = bytes.size();
  sketch.crc = CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size());
  if (bytes.size() < kGram) return sketch;
  std::uint64_t top = 1;  // kBase to the power kGram - 1: the weight of the byte that leaves
  for (std::size_t i = 1; i < kGram; ++i) top *= kBase;
  std::uint64_t rolling = 0;
  std::set<std::uint64_t> smallest;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= kGram) rolling -= top * static_cast<unsigned char>(bytes[i - kGram]);
    rolling = rolling * kBase + static_cast<unsigned char>(bytes[i]);
    if (i + 1 < kGram) continue;
    const std::uint64_t h = Mix(rolling);
    if (smallest.size() == kSketchHashes) {
      if (h >= *smallest.rbegin()) continue;
      if (!smallest.insert(h).second) continue;
      smallest.erase(std::prev(smallest.end()));
    } else {
      smallest.insert(h);
    }
  }
  sketch.hashes.assign(smallest.begin(), smallest.end());
  return sketch;
}

double Resemblance(const ContentSketch& a, const ContentSketch& b) {
  if (a.hashes.empty() || b.hashes.empty()) return 0;
  // Walk the union in ascending order up to kSketchHashes values; a value below both
  // sketches' last is known to be in both or in one only.
  std::size_t i = 0, j = 0, taken = 0, shared = 0;
  while (taken < kSketchHashes && i < a.hashes.size() && j < b.hashes.size()) {
    if (a.hashes[i] == b.hashes[j]) {
      ++shared, ++i, ++j;
    } else if (a.hashes[i] < b.hashes[j]) {
      ++i;
    } else {
      ++j;
    }
    ++taken;
  }
  // Stopping short of the sample size means one sketch ran out before holding kSketchHashes
  // values, so it is its file's every substring: the other's next values are its own only.
  const std::size_t rest = (a.hashes.size() - i) + (b.hashes.size() - j);
  if (taken < kSketchHashes) taken += std::min(rest, kSketchHashes - taken);
  return taken == 0 ? 0 : static_cast<double>(shared) / static_cast<double>(taken);
}

int ChooseSource(const ContentSketch& fresh, const std::vector<ContentSketch>& olds, SourceFilter unusable) {
  auto usable = [&](std::size_t k) { return unusable == nullptr || !unusable(olds[k], fresh); };
  for (std::size_t k = 0; k < olds.size(); ++k)
    if (usable(k) && olds[k].size == fresh.size && olds[k].crc == fresh.crc) return static_cast<int>(k);
  int best = -1;
  double bestScore = kMovedThreshold;
  for (std::size_t k = 0; k < olds.size(); ++k) {
    if (!usable(k)) continue;
    const double score = Resemblance(fresh, olds[k]);
    if (score >= bestScore && (best < 0 || score > bestScore)) best = static_cast<int>(k), bestScore = score;
  }
  return best;
}
