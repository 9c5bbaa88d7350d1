#include "maker/encoder/delta_encoder.h"

#include <divsufsort.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "format/delta_layout.h"
#include "format/script_layout.h"
#include "maker/encoder/match_length.h"
#include "maker/encoder/sampled_index.h"

namespace {

// The suffix array holds signed 32-bit positions: an old file looked up in it stays below
// 2 GiB; the sampled index takes any old file. Either file stays below 4 GiB - 1 bytes, the
// most a delta's sizes hold (the all-ones length is the engine's failed one,
// platform/platform.h).
constexpr std::uint64_t kMaxSortedOld = 0x7FFFFFFF;
constexpr std::uint64_t kMaxFile = 0xFFFFFFFE;
// A match found by the suffix search must be this much longer than what the current alignment
// already gives over the same bytes before the alignment changes (6 came out best of 0 to 32
// on the release pairs of bench/corpus_bench.sh).
constexpr std::int64_t kSwitchMargin = 6;
// An alignment reaches as far as more than 1 / agreement of its bytes agree (MatchRules).
constexpr std::int64_t kBinaryAgreement = 3;
constexpr std::int64_t kTextAgreement = 2;
// A new alignment must also hold on the kLookAhead bytes after its match: its exact bytes plus
// what it agrees on there more than the alignment in use must beat that one's score by
// kSwitchMargin + kLookMargin. A short match that chance put somewhere else in the old file
// stops agreeing where it ends; moved code goes on agreeing, if not exactly.
constexpr std::int64_t kLookAhead = 32;
constexpr std::int64_t kLookMargin = 8;
// Of old places that match the new bytes equally far, the one nearest to where the alignment
// in use would read is taken (its distance costs the least, and it most likely goes on
// agreeing): so many neighbours on each side in the suffix array are looked at, for matches
// of up to kTieLength bytes.
constexpr std::int64_t kTieProbes = 8;
constexpr std::size_t kTieLength = 4096;
// Progress is reported after so many new bytes, counted in steps of so many.
constexpr std::uint64_t kProgressStep = 1 << 20;
constexpr std::uint64_t kCountStep = 1 << 16;
// The new file is scanned in parts of at least so many bytes, at most so many side by side.
constexpr std::int64_t kScanPart = 1 << 20;
constexpr unsigned kScanThreads = 8;
// The ways a delta can be written are ranked by their streams deflated at the container's own
// level (libdeflate's strongest). Streams of up to so many bytes are deflated whole; of larger
// ones a sample: every n-th of kSamplePieces pieces that rebuild equal parts of the new file,
// n the same for all ways, so that each is judged on the same parts.
constexpr int kContainerLevel = 12;
constexpr std::size_t kSampleBytes = 128 * 1024;
constexpr std::size_t kSamplePieces = 256;
// A copy of an old stretch with nothing after it pays from so many bytes on (MatchRules).
constexpr std::uint32_t kBinaryLoneCopy = 4;
constexpr std::uint32_t kTextLoneCopy = 16;
// A copy from the output written so far pays from so many bytes on.
constexpr std::size_t kMinOutputCopy = 32;

// One stretch of the new file: `diffLength` bytes that mostly agree with the old bytes from
// `oldStart` on, then `extraLength` bytes that are carried as they are.
struct Segment {
  std::uint32_t newStart = 0;
  std::uint32_t oldStart = 0;
  std::uint32_t diffLength = 0;
  std::uint32_t extraLength = 0;
};

// What the scan and the instructions go by, set by the kind of the new file. Text (no byte
// below a tab; executables' fields and padding are full of zeros) differs from code where it
// changes: between the agreeing bytes of code are mostly shifted pointers, whose differences
// to the old bytes compress well, while in text they are edited words, which compress better
// plain, against the text around them, and so do a few words that happen to match old ones.
// So in text an alignment reaches on while more than half of its bytes agree (not a third)
// and a copy with nothing after it needs 16 bytes (not 4): together 7.3 % off typescript.js
// 5.4.5 -> 5.5.2. In a DLL a half costs 12 % on a near pair.
struct MatchRules {
  std::int64_t agreement;
  std::uint32_t minLoneCopy;
};

MatchRules RulesFor(const std::string& newBytes) {
  const bool text = std::none_of(newBytes.begin(), newBytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < '\t'; });
  return text ? MatchRules{kTextAgreement, kTextLoneCopy}
              : MatchRules{kBinaryAgreement, kBinaryLoneCopy};
}

// Finds the aligned stretches: for every position of the new file the longest match in the
// old file (binary search in the suffix array), kept only when it beats the alignment in use
// by more than kSwitchMargin bytes; the bytes between two alignments are split where the
// matches of the one before give way to the one after.
class SegmentFinder {
 public:
  SegmentFinder(const std::string& oldBytes, const std::string& newBytes, const MatchRules& rules,
                const DeltaEncodeOptions& options)
      : old_(reinterpret_cast<const std::uint8_t*>(oldBytes.data())),
        oldSize_(static_cast<std::int64_t>(oldBytes.size())),
        new_(reinterpret_cast<const std::uint8_t*>(newBytes.data())),
        newSize_(static_cast<std::int64_t>(newBytes.size())),
        agreement_(rules.agreement),
        sampled_(oldBytes.size() >= options.sampledIndexFrom),
        progress_(options.progress) {}

  bool Find(std::vector<Segment>* segments) {
    if (sampled_) {
      index_ = std::make_unique<SampledIndex>(old_, static_cast<std::size_t>(oldSize_));
    } else if (oldSize_ > 0) {
      suffixes_.resize(static_cast<std::size_t>(oldSize_));
      if (divsufsort(old_, suffixes_.data(), static_cast<saidx_t>(oldSize_)) != 0) return false;
    }
    // The new file is scanned in parts side by side, each from a fresh alignment. The parts
    // are cut by the file's size alone, so that the result does not depend on the machine.
    const std::int64_t parts = std::clamp<std::int64_t>(
        (newSize_ + kScanPart - 1) / kScanPart, 1, static_cast<std::int64_t>(kScanThreads));
    std::vector<std::vector<Segment>> found(static_cast<std::size_t>(parts));
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::int64_t> finished{0};
    auto scanPart = [&](std::int64_t k) {
      Scan(newSize_ * k / parts, newSize_ * (k + 1) / parts, k == 0, &done,
           &found[static_cast<std::size_t>(k)]);
      ++finished;
    };
    std::vector<std::thread> helpers;
    for (std::int64_t k = 1; k < parts; ++k) helpers.emplace_back(scanPart, k);
    scanPart(0);
    // The first part reports as it goes; then the others, until they are done.
    std::uint64_t reported = done;
    while (progress_ && finished < parts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (done - reported >= kProgressStep) progress_(reported = done);
    }
    for (std::thread& t : helpers) t.join();
    for (const std::vector<Segment>& part : found) AppendPart(part, segments);
    return true;
  }

 private:
  // Where a part's scan stands: the alignment in use starts at new byte `lastScan` and old
  // byte `lastPosition`; at new byte `scan` the old file's longest match is `length` bytes
  // from `position`.
  struct ScanState {
    std::int64_t scan = 0, length = 0, position = 0;
    std::int64_t lastScan = 0, lastPosition = 0;
    // Old byte minus new byte along the alignment in use.
    std::int64_t LastOffset() const { return lastPosition - lastScan; }
  };

  // Adds the bytes a part has scanned to `done` every kCountStep of them; the part that
  // reports calls `progress` at every kProgressStep of the total.
  class ScanCount {
   public:
    ScanCount(std::int64_t begin, std::atomic<std::uint64_t>* done,
              const std::function<void(std::uint64_t)>* progress)
        : counted_(begin), done_(done), progress_(progress) {}
    void At(std::int64_t scan) {
      if (scan - counted_ < static_cast<std::int64_t>(kCountStep)) return;
      const std::uint64_t total = *done_ += static_cast<std::uint64_t>(scan - counted_);
      counted_ = scan;
      if (progress_ && *progress_ && total - reported_ >= kProgressStep)
        (*progress_)(reported_ = total);
    }
    void Finish(std::int64_t end) { *done_ += static_cast<std::uint64_t>(end - counted_); }

   private:
    std::int64_t counted_;
    std::uint64_t reported_ = 0;
    std::atomic<std::uint64_t>* done_;
    const std::function<void(std::uint64_t)>* progress_;
  };

  // Finds the segments of new bytes [begin, end); `done` counts the bytes scanned, reported
  // by the part that `reports`.
  void Scan(std::int64_t begin, std::int64_t end, bool reports, std::atomic<std::uint64_t>* done,
            std::vector<Segment>* segments) const {
    ScanCount count(begin, done, reports ? &progress_ : nullptr);
    ScanState state = StartState(begin, end);
    while (state.scan < end) {
      state.scan += state.length;
      // Where the match found is the alignment in use, the scan goes on past it.
      if (FindSwitch(end, &state, &count) && state.scan != end) continue;
      Switch(end, &state, segments);
    }
    count.Finish(end);
  }

  // The file's start keeps offsets; a later part starts with the longest match of its first
  // bytes, most likely the alignment the part before ends with.
  ScanState StartState(std::int64_t begin, std::int64_t end) const {
    ScanState s;
    s.scan = s.lastScan = begin;
    s.lastPosition = std::min(begin, oldSize_);
    if (begin > 0 && Search(begin, end, -1, &s.position) > 0) s.lastPosition = s.position;
    return s;
  }

  // Moves the scan on to the first new byte whose longest match either beats the alignment in
  // use (by kSwitchMargin, and over the kLookAhead bytes after it by kLookMargin more) or
  // agrees with it all along, or to `end`. True when the match there is no better than the
  // alignment in use: as many of its bytes agree with that one as it is long.
  bool FindSwitch(std::int64_t end, ScanState* s, ScanCount* count) const {
    const std::int64_t lastOffset = s->LastOffset();
    std::int64_t scan = s->scan, length = s->length, position = s->position;
    // How many of the new bytes [scan, scoreEnd) agree with the alignment in use.
    std::int64_t oldScore = 0;
    std::int64_t scoreEnd = scan;
    for (; scan < end; ++scan) {
      count->At(scan);
      length = Search(scan, end, scan + lastOffset, &position);
      for (; scoreEnd < scan + length; ++scoreEnd)
        if (Agrees(scoreEnd, lastOffset)) ++oldScore;
      if ((length == oldScore && length != 0) ||
          (length > oldScore + kSwitchMargin &&
           length + LookAheadGain(scan + length, end, position - scan, lastOffset) >
               oldScore + kSwitchMargin + kLookMargin))
        break;
      if (Agrees(scan, lastOffset)) --oldScore;
    }
    s->scan = scan;
    s->length = length;
    s->position = position;
    return length == oldScore;
  }

  // Ends the alignment in use where the match at the scan takes over, puts the segment it
  // leaves behind into `segments` and makes the match's alignment the one in use. The
  // alignment in use carries forward, and the new one backward, each as far as it agrees on
  // more than an agreement_-th of the bytes. Differences in a run cost little where the old
  // bytes are right, and the bytes in between a plain run would carry cost about as much
  // either way (for binary files a third came out best of a half to a sixth on the release
  // pairs of bench/corpus_bench.sh, with the look-ahead above).
  void Switch(std::int64_t end, ScanState* s, std::vector<Segment>* segments) const {
    std::int64_t lastEnd =
        s->lastScan + Reach(s->lastScan, s->lastPosition, 1,
                            std::min(s->scan - s->lastScan, oldSize_ - s->lastPosition));
    std::int64_t nextStart = s->scan;
    if (s->scan < end)
      nextStart -= Reach(s->scan - 1, s->position - 1, -1,
                         std::min(s->scan - s->lastScan, s->position));
    // Where both claim the bytes in between, the split goes where the old alignment stops
    // winning.
    if (lastEnd > nextStart) {
      nextStart +=
          SplitPoint(nextStart, lastEnd - nextStart, s->LastOffset(), s->position - s->scan);
      lastEnd = nextStart;
    }

    Segment segment;
    segment.newStart = static_cast<std::uint32_t>(s->lastScan);
    segment.oldStart = static_cast<std::uint32_t>(s->lastPosition);
    segment.diffLength = static_cast<std::uint32_t>(lastEnd - s->lastScan);
    segment.extraLength = static_cast<std::uint32_t>(nextStart - lastEnd);
    if (segment.diffLength + segment.extraLength > 0) segments->push_back(segment);

    s->lastPosition = s->position - (s->scan - nextStart);
    s->lastScan = nextStart;
  }

  // Whether new byte `at` agrees with the old byte `offset` from it (never outside the old
  // file).
  bool Agrees(std::int64_t at, std::int64_t offset) const {
    const std::int64_t o = at + offset;
    return o >= 0 && o < oldSize_ && old_[o] == new_[at];
  }

  // How many bytes an alignment reaches over at most `limit` pairs of bytes, taken from new
  // byte `newFirst` and old byte `oldFirst` on in steps of `step` (1 forward, -1 backward):
  // the length over which its agreeing bytes most exceed an agreement_-th of the bytes (the
  // shortest of equal ones; 0 where none exceeds it).
  std::int64_t Reach(std::int64_t newFirst, std::int64_t oldFirst, std::int64_t step,
                     std::int64_t limit) const {
    std::int64_t same = 0, best = 0, reach = 0;
    for (std::int64_t k = 1, i = 0; k <= limit; ++k, i += step) {
      if (old_[oldFirst + i] == new_[newFirst + i]) ++same;
      if (same * agreement_ - k > best * agreement_ - reach) {
        best = same;
        reach = k;
      }
    }
    return reach;
  }

  // Of the `overlap` new bytes from `from` on, which both the alignment at `lastOffset` and
  // the one at `nextOffset` claim, how many the first one keeps: as many as give it the most
  // agreeing bytes more than the second, the fewest of equal ones.
  std::int64_t SplitPoint(std::int64_t from, std::int64_t overlap, std::int64_t lastOffset,
                          std::int64_t nextOffset) const {
    std::int64_t same = 0, best = 0, split = 0;
    for (std::int64_t i = 0; i < overlap; ++i) {
      if (new_[from + i] == old_[from + i + lastOffset]) ++same;
      if (new_[from + i] == old_[from + i + nextOffset]) --same;
      if (same > best) {
        best = same;
        split = i + 1;
      }
    }
    return split;
  }

  // Puts a part's segments after those of the parts before. Where the part goes on with the
  // alignment the one before ends with, or starts with nothing aligned, the two segments at
  // the join are one.
  static void AppendPart(const std::vector<Segment>& part, std::vector<Segment>* segments) {
    auto next = part.begin();
    if (next != part.end() && !segments->empty()) {
      Segment& last = segments->back();
      if (last.extraLength == 0 &&
          next->oldStart == std::uint64_t{last.oldStart} + last.diffLength) {
        last.diffLength += next->diffLength;
        last.extraLength = next->extraLength;
        ++next;
      } else if (next->diffLength == 0) {
        last.extraLength += next->extraLength;
        ++next;
      }
    }
    segments->insert(segments->end(), next, part.end());
  }

  // How many more of the new bytes [from, from + kLookAhead) (before `end`) agree with the old
  // file at offset `offset` than at `lastOffset` (negative when fewer).
  std::int64_t LookAheadGain(std::int64_t from, std::int64_t end, std::int64_t offset,
                             std::int64_t lastOffset) const {
    std::int64_t gain = 0;
    const std::int64_t stop = std::min(end, from + kLookAhead);
    for (std::int64_t i = from; i < stop; ++i) {
      if (Agrees(i, offset)) ++gain;
      if (Agrees(i, lastOffset)) --gain;
    }
    return gain;
  }

  // The longest match of the new bytes from `scan` among the old file's suffixes: a binary
  // search that keeps how many leading bytes the suffixes at both ends share with the probe,
  // so that each comparison starts where the smaller of the two ends (the suffixes between
  // share at least as much). Of equal matches near the one found, the nearest to `preferred`
  // wins (-1: none preferred).
  std::int64_t Search(std::int64_t scan, std::int64_t end, std::int64_t preferred,
                      std::int64_t* position) const {
    if (oldSize_ == 0) {
      *position = 0;
      return 0;
    }
    if (index_ != nullptr)
      return static_cast<std::int64_t>(
          index_->Longest(new_ + scan, static_cast<std::size_t>(end - scan), preferred, position));
    const std::uint8_t* probe = new_ + scan;
    const std::size_t probeLength = static_cast<std::size_t>(end - scan);
    auto common = [&](std::int64_t index, std::size_t from) {
      const std::int64_t at = suffixes_[static_cast<std::size_t>(index)];
      const std::size_t suffixLength = static_cast<std::size_t>(oldSize_ - at);
      if (from >= suffixLength || from >= probeLength) return std::min(suffixLength, probeLength);
      return from + MatchLength(old_ + at + from, suffixLength - from, probe + from,
                                probeLength - from);
    };
    std::int64_t low = 0, high = oldSize_ - 1;
    std::size_t lowCommon = common(low, 0), highCommon = common(high, 0);
    while (high - low >= 2) {
      const std::int64_t middle = low + (high - low) / 2;
      const std::size_t n = common(middle, std::min(lowCommon, highCommon));
      const std::int64_t at = suffixes_[static_cast<std::size_t>(middle)];
      const std::size_t suffixLength = static_cast<std::size_t>(oldSize_ - at);
      // Below the probe when its first differing byte is smaller; a suffix or probe used up
      // counts as not below, as a byte comparison of the shorter length would say.
      if (n < suffixLength && n < probeLength && old_[at + n] < probe[n]) {
        low = middle;
        lowCommon = n;
      } else {
        high = middle;
        highCommon = n;
      }
    }
    const std::int64_t found = lowCommon >= highCommon ? low : high;
    const std::size_t length = std::max(lowCommon, highCommon);
    std::int64_t at = suffixes_[static_cast<std::size_t>(found)];
    if (preferred >= 0 && length > 0 && length <= kTieLength) {
      auto distance = [&](std::int64_t a) { return a > preferred ? a - preferred : preferred - a; };
      // The suffixes that share `length` bytes with the probe lie side by side.
      for (std::int64_t direction = -1; direction <= 1; direction += 2) {
        for (std::int64_t k = 1; k <= kTieProbes; ++k) {
          const std::int64_t index = found + direction * k;
          if (index < 0 || index >= oldSize_ || common(index, 0) < length) break;
          const std::int64_t candidate = suffixes_[static_cast<std::size_t>(index)];
          if (distance(candidate) < distance(at)) at = candidate;
        }
      }
    }
    *position = at;
    return static_cast<std::int64_t>(length);
  }

  const std::uint8_t* old_;
  std::int64_t oldSize_;
  const std::uint8_t* new_;
  std::int64_t newSize_;
  std::int64_t agreement_;
  bool sampled_;
  const std::function<void(std::uint64_t)>& progress_;
  std::vector<saidx_t> suffixes_;
  std::unique_ptr<SampledIndex> index_;
};

// Cuts aligned stretches around the avoided window: its old bytes are carried as they are.
std::vector<Segment> AvoidWindow(const std::vector<Segment>& segments, std::uint64_t start,
                                 std::uint64_t end) {
  if (end <= start) return segments;
  std::vector<Segment> out;
  for (const Segment& s : segments) {
    const std::uint64_t a = s.oldStart, b = std::uint64_t{s.oldStart} + s.diffLength;
    if (b <= start || a >= end || s.diffLength == 0) {
      out.push_back(s);
      continue;
    }
    Segment before = s;
    before.diffLength = a < start ? static_cast<std::uint32_t>(start - a) : 0;
    const std::uint64_t inside = std::min(b, end) - std::max(a, start);
    const std::uint32_t after = b > end ? static_cast<std::uint32_t>(b - end) : 0;
    before.extraLength = static_cast<std::uint32_t>(inside);
    if (after == 0) before.extraLength += s.extraLength;
    if (before.diffLength + before.extraLength > 0) out.push_back(before);
    if (after > 0) {
      Segment rest;
      rest.newStart = static_cast<std::uint32_t>(s.newStart + (end - a));
      rest.oldStart = static_cast<std::uint32_t>(end);
      rest.diffLength = after;
      rest.extraLength = s.extraLength;
      out.push_back(rest);
    }
  }
  return out;
}

// Positions of the new file by a hash of the 16 bytes there, for copies from the output. A
// slot keeps the first position put into it: the oldest occurrence lies farthest behind, and a
// copy from the output at least a piece behind may run on over what it writes (a repeated
// pattern doubles from copy to copy). The table is filled once, and a lookup at a position
// sees only the positions whose 16 bytes lie wholly before it: as a table filled while the
// output is written would hold (its slots keep the first, the smallest, position), so that the
// ways written side by side share it.
class OutputTable {
 public:
  static constexpr std::size_t kWindow = 16;
  static constexpr std::size_t kStep = 8;

  explicit OutputTable(const std::string& bytes) : bytes_(bytes) {
    bits_ = 10;
    while ((std::size_t{1} << bits_) < bytes.size() / kStep + 1) ++bits_;
    slots_.assign(std::size_t{1} << bits_, 0);
    for (std::size_t at = 0; at + kWindow <= bytes.size(); at += kStep) {
      std::uint32_t& slot = slots_[Slot(at)];
      if (slot == 0) slot = static_cast<std::uint32_t>(at + 1);
    }
  }
  // A position before `at` whose bytes may equal those at `at`, or -1.
  std::int64_t Find(std::size_t at) const {
    const std::uint32_t slot = slots_[Slot(at)];
    if (slot == 0 || slot - 1 + kWindow > at) return -1;
    return static_cast<std::int64_t>(slot) - 1;
  }

 private:
  std::size_t Slot(std::size_t at) const {
    std::uint64_t a, b;
    std::memcpy(&a, bytes_.data() + at, 8);
    std::memcpy(&b, bytes_.data() + at + 8, 8);
    const std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(((h ^ (h >> 29)) * 0xFF51AFD7ED558CCDull) >> (64 - bits_));
  }
  const std::string& bytes_;
  int bits_;
  std::vector<std::uint32_t> slots_;
};

// How the stretches are put into instructions.
struct Rendering {
  // Inside an aligned stretch, bytes that agree for at least this long become a copy of their
  // own instead of zero differences in the run.
  std::uint32_t exactCopy = 0xFFFFFFFF;
  // The differences after each copy go into its literals (a literal count at every copy)
  // rather than into runs.
  bool literalIslands = false;
  // Every copy carries this many literals, one count for the whole delta (period 0): its first
  // differences, and where fewer follow, its own last bytes too. 0: none.
  std::uint32_t fixedLiterals = 0;
};

// Writes the stretches as instructions: each aligned stretch as a copy of its first agreeing
// bytes followed by one run of differences to the old bytes (split by copies where long
// stretches agree exactly), each extra stretch as a run of plain bytes.
class Renderer {
 public:
  Renderer(const std::string& oldBytes, const std::string& newBytes, const DeltaChoices& choices,
           const DeltaEncodeOptions& options, const Rendering& rendering, const MatchRules& rules,
           std::uint64_t markStep, const OutputTable& table)
      : old_(oldBytes),
        new_(newBytes),
        writer_(choices, oldBytes, newBytes),
        rendering_(rendering),
        minLoneCopy_(rules.minLoneCopy),
        table_(table) {
    if (options.avoidLength != 0) writer_.AvoidInput(options.avoidStart, options.avoidLength);
    writer_.MarkEvery(markStep);
  }

  bool Render(const std::vector<Segment>& segments) {
    for (const Segment& s : segments) {
      if (!Aligned(s) || !Plain(s.newStart + s.diffLength, s.extraLength)) return false;
    }
    return FlushPlain() && writer_.OutputSize() == new_.size();
  }

  DeltaStreams TakeStreams() { return writer_.TakeStreams(); }
  // The stream lengths at the start, at the writer's marks and at the end.
  std::vector<DeltaWriter::StreamSizes> Marks() const {
    std::vector<DeltaWriter::StreamSizes> marks = {{}};
    marks.insert(marks.end(), writer_.marks().begin(), writer_.marks().end());
    marks.push_back(writer_.Sizes());
    return marks;
  }

 private:
  bool Same(std::uint32_t newAt, std::uint32_t oldAt) const { return new_[newAt] == old_[oldAt]; }

  bool Aligned(const Segment& s) {
    std::uint32_t k = 0;
    // Until the first agreeing byte nothing lines up: those bytes are carried plain.
    while (k < s.diffLength && !Same(s.newStart + k, s.oldStart + k)) ++k;
    if (!Plain(s.newStart, k)) return false;
    while (k < s.diffLength) {
      const std::uint32_t copyAt = k;
      const std::uint32_t same = AgreeingFrom(s, k);
      k += same;
      // Differences up to the next stretch that agrees long enough to pay for a copy.
      const std::uint32_t from = k;
      while (k < s.diffLength) {
        if (Same(s.newStart + k, s.oldStart + k)) {
          const std::uint32_t run = AgreeingFrom(s, k);
          if (run >= rendering_.exactCopy) break;
          k += run;
        } else {
          ++k;
        }
      }
      const std::string_view island = std::string_view(new_).substr(s.newStart + from, k - from);
      if (!CopyThenDifferences(s.newStart + copyAt, s.oldStart + copyAt, same, island))
        return false;
    }
    return true;
  }

  // How many bytes of the aligned stretch agree from its byte `k` on.
  std::uint32_t AgreeingFrom(const Segment& s, std::uint32_t k) const {
    return static_cast<std::uint32_t>(
        MatchLength(reinterpret_cast<const std::uint8_t*>(new_.data()) + s.newStart + k,
                    s.diffLength - k,
                    reinterpret_cast<const std::uint8_t*>(old_.data()) + s.oldStart + k,
                    s.diffLength - k));
  }

  // New bytes from `newAt` on: `same` that agree with the old bytes from `oldAt` on, then the
  // differences `island`.
  bool CopyThenDifferences(std::uint32_t newAt, std::uint32_t oldAt, std::uint32_t same,
                           std::string_view island) {
    // A copy of a few bytes that no differences follow costs more in numbers than the bytes
    // themselves (its distance is often far): they go plain.
    if (island.empty() && same < minLoneCopy_) return Plain(newAt, same);
    if (rendering_.fixedLiterals != 0) {
      const std::uint32_t count = rendering_.fixedLiterals;
      const std::uint32_t taken =
          island.size() >= count ? 0 : count - static_cast<std::uint32_t>(island.size());
      // A copy too short to lend its last bytes goes plain with its differences.
      if (same <= taken) return Plain(newAt, same + static_cast<std::uint32_t>(island.size()));
      const std::uint32_t copied = same - taken;
      if (!FlushPlain() ||
          !writer_.Copy(oldAt, copied, std::string_view(new_).substr(newAt + copied, count)))
        return false;
      return island.size() <= count || writer_.Run(island.substr(count), ChunkMode::Add);
    }
    // With a literal count read at every copy, the first differences ride on the copy as its
    // literals; a run takes the rest (its source goes on right after them).
    const std::size_t literals =
        rendering_.literalIslands ? std::min<std::size_t>(island.size(), 255) : 0;
    if (!FlushPlain() || !writer_.Copy(oldAt, same, island.substr(0, literals))) return false;
    return island.size() <= literals || writer_.Run(island.substr(literals), ChunkMode::Add);
  }

  // Plain bytes gather until the next copy, so that one run carries all of them.
  bool Plain(std::uint32_t start, std::uint32_t length) {
    if (length == 0) return true;
    if (plainLength_ != 0 && plainStart_ + plainLength_ != start && !FlushPlain()) return false;
    if (plainLength_ == 0) plainStart_ = start;
    plainLength_ += length;
    return true;
  }

  // The gathered bytes go out as plain runs, except where they repeat the output written
  // before them: those become copies from the output.
  bool FlushPlain() {
    if (plainLength_ == 0) return true;
    const std::size_t end = std::size_t{plainStart_} + plainLength_;
    std::size_t from = plainStart_;
    std::size_t i = plainStart_;
    while (i + OutputTable::kWindow <= end) {
      const std::int64_t at = table_.Find(i);
      std::size_t length = 0;
      if (at >= 0) {
        const std::size_t a = static_cast<std::size_t>(at);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(new_.data());
        length = MatchLength(bytes + a, end - a, bytes + i, end - i);
        // Closer than a piece, a copy from the output can take only what exists already.
        if (i - a < kCopyPieceSize && length > i - a) length = i - a;
      }
      if (length < kMinOutputCopy) {
        ++i;
        continue;
      }
      if (!PlainRun(from, i)) return false;
      // With a literal count for good, the copy's last bytes are its literals (differences to
      // the output bytes after the copied ones, which exist: the copy takes none it writes
      // itself, or starts a piece or more behind).
      const std::uint32_t count = rendering_.fixedLiterals;
      if (!writer_.Copy(static_cast<std::int64_t>(old_.size() + static_cast<std::size_t>(at)),
                        static_cast<std::uint32_t>(length) - count,
                        std::string_view(new_).substr(i + length - count, count)))
        return false;
      i += length;
      from = i;
    }
    plainLength_ = 0;
    return PlainRun(from, end);
  }

  // New bytes [from, to) as one run of plain bytes (none when the range is empty).
  bool PlainRun(std::size_t from, std::size_t to) {
    return to <= from ||
           writer_.Run(std::string_view(new_).substr(from, to - from), ChunkMode::Plain);
  }

  const std::string& old_;
  const std::string& new_;
  DeltaWriter writer_;
  Rendering rendering_;
  std::uint32_t minLoneCopy_;
  const OutputTable& table_;
  std::uint32_t plainStart_ = 0;
  std::uint32_t plainLength_ = 0;
};

std::size_t StreamsSize(const DeltaStreams& s) {
  return s.numberStream.size() + s.bitsA.size() + s.bitsB.size() + s.runStream.size() +
         s.literalStream.size();
}

// One way of writing the delta, with the stream lengths at the start, at the writer's marks
// and at the end.
struct Candidate {
  EncodedDelta delta;
  std::vector<DeltaWriter::StreamSizes> marks;
};

// The deflated size of every `every`-th piece between two marks, the pieces of each stream
// put together and the five back to back, as the script holds them (all of the streams for
// `every` 1).
std::size_t SampledSize(const Candidate& c, std::size_t every, libdeflate_compressor* compressor) {
  const DeltaStreams& streams = c.delta.streams;
  const std::string* parts[] = {&streams.numberStream, &streams.bitsA, &streams.bitsB,
                                &streams.runStream, &streams.literalStream};
  std::string sample;
  for (std::size_t s = 0; s < std::size(parts); ++s)
    for (std::size_t i = 0; i + 1 < c.marks.size(); i += every)
      sample.append(*parts[s], c.marks[i][s], c.marks[i + 1][s] - c.marks[i][s]);
  if (compressor == nullptr) return sample.size();
  std::vector<char> out(libdeflate_deflate_compress_bound(compressor, sample.size()));
  return libdeflate_deflate_compress(compressor, sample.data(), sample.size(), out.data(),
                                     out.size());
}

// The header values every way of writing the delta shares.
DeltaChoices SharedChoices(const std::string& oldBytes, const std::string& newBytes, bool wide) {
  // Only where the plain numbers cannot address both files (or asked to, for tests).
  if (wide || NeedsWideDelta(oldBytes.size(), newBytes.size()))
    return WideChoices(static_cast<std::uint32_t>(oldBytes.size()), static_cast<std::uint32_t>(newBytes.size()));
  DeltaChoices choices;
  choices.oldSize = static_cast<std::uint32_t>(oldBytes.size());
  choices.expectedSize = static_cast<std::uint32_t>(newBytes.size());
  choices.deltaFlags = kSpanOldPlusNew;
  // Every chunk of a run has the same mode, so the longest chunks cost the fewest mode bits.
  choices.runChunk = 255;
  return choices;
}

// The aligned stretches, cut around the avoided window. False when the suffix sort fails.
bool FindSegments(const std::string& oldBytes, const std::string& newBytes,
                  const DeltaEncodeOptions& options, const MatchRules& rules,
                  std::vector<Segment>* segments) {
  {
    // The suffix array (4 bytes per old byte) is the largest thing the encoder holds; it goes
    // before the instructions are written.
    SegmentFinder finder(oldBytes, newBytes, rules, options);
    if (!finder.Find(segments)) return false;
  }
  if (options.avoidLength != 0)
    *segments = AvoidWindow(*segments, options.avoidStart,
                            std::uint64_t{options.avoidStart} + options.avoidLength);
  return true;
}

// Runs of differences with copies from 1024 or 64 agreeing bytes on (one literal count of 0
// for good); literal islands (a literal count at every copy, period 1); and 1 to 4 literals at
// every copy (one count for good), which serve changes of a few bytes every few dozen.
constexpr Rendering kRenderings[] = {{1024, false, 0}, {64, false, 0}, {4, true, 0}, {4, false, 1},
                                     {4, false, 2},    {4, false, 3},  {4, false, 4}};

// Writes the segments in the way `rendering` says. False when the writer refuses an
// instruction.
bool RenderWay(const std::string& oldBytes, const std::string& newBytes, DeltaChoices choices,
               const DeltaEncodeOptions& options, const std::vector<Segment>& segments,
               const Rendering& rendering, const MatchRules& rules, std::uint64_t markStep,
               const OutputTable& table, Candidate* c) {
  c->delta.choices = choices;
  c->delta.choices.literalPeriod = rendering.literalIslands ? 1 : 0;
  Renderer renderer(oldBytes, newBytes, c->delta.choices, options, rendering, rules, markStep,
                    table);
  if (!renderer.Render(segments)) return false;
  c->marks = renderer.Marks();
  c->delta.streams = renderer.TakeStreams();
  return true;
}

// The best way of each kind so far, runs of differences and literals at the copies, ranked by
// their streams deflated (or a sample of them, the same parts for all).
class BestWays {
 public:
  // The first way, with the most zero differences in its runs, is the longest: its length
  // sets the sample for all.
  explicit BestWays(const Candidate& first)
      : every_(std::max<std::size_t>(
            1, (StreamsSize(first.delta.streams) + kSampleBytes - 1) / kSampleBytes)) {}

  std::size_t every() const { return every_; }

  // `size`: the candidate's SampledSize at every().
  void Offer(Candidate c, const Rendering& rendering, std::size_t size) {
    const int kind = rendering.literalIslands || rendering.fixedLiterals != 0 ? kLiterals : kRuns;
    if (best_[kind].marks.empty() || size < size_[kind]) {
      best_[kind] = std::move(c);
      size_[kind] = size;
    }
  }

  // A sample of the runs, whose streams are many times longer, deflates better than they do
  // whole, against the literals: the parts lose the history they have in the whole streams,
  // and far more of it for the shorter streams of literals. On the release pairs of
  // bench/corpus_bench.sh the sample put the runs 2 to 9 % further ahead than they came out.
  // So a sample must show the runs more than 5 % smaller; whole streams are compared as they
  // are. The literals also deflate faster, being shorter.
  EncodedDelta TakeWinner() {
    const std::size_t margin = every_ > 1 ? 105 : 100;
    const bool runs = size_[kRuns] * margin < size_[kLiterals] * 100;
    return std::move(best_[runs ? kRuns : kLiterals].delta);
  }

 private:
  static constexpr int kRuns = 0;
  static constexpr int kLiterals = 1;
  Candidate best_[2];
  std::size_t size_[2] = {0, 0};
  std::size_t every_;
};

// The ways after the first are written side by side, as many at a time as their streams (about
// as long as the first way's at most) fit into kRenderBudget besides it, at most
// kRenderThreads. Each is ranked on its own thread; the ranks are offered in the table's order,
// so the way kept does not depend on how many ran at once.
constexpr std::size_t kRenderThreads = 6;
constexpr std::size_t kRenderBudget = std::size_t{96} << 20;

// Writes the ways of kRenderings and keeps the best. False when the writer refuses an
// instruction.
bool RenderAllWays(const std::string& oldBytes, const std::string& newBytes,
                   const DeltaEncodeOptions& options, const std::vector<Segment>& segments,
                   const MatchRules& rules, EncodedDelta* delta) {
  const DeltaChoices choices = SharedChoices(oldBytes, newBytes, options.wide);
  const std::uint64_t markStep =
      std::max<std::uint64_t>(1, (newBytes.size() + kSamplePieces - 1) / kSamplePieces);
  constexpr std::size_t kWays = std::size(kRenderings);
  std::vector<Candidate> made(kWays);
  std::vector<std::size_t> sizes(kWays, 0);
  std::vector<char> ok(kWays, 0);
  std::size_t every = 1;
  const OutputTable table(newBytes);
  auto rank = [&](std::size_t k) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kContainerLevel);
    sizes[k] = SampledSize(made[k], every, compressor);
    libdeflate_free_compressor(compressor);
  };
  auto render = [&](std::size_t k) {
    ok[k] = RenderWay(oldBytes, newBytes, choices, options, segments, kRenderings[k], rules,
                      markStep, table, &made[k]);
    if (ok[k]) rank(k);
  };
  ok[0] = RenderWay(oldBytes, newBytes, choices, options, segments, kRenderings[0], rules,
                    markStep, table, &made[0]);
  if (!ok[0]) return false;
  BestWays ways(made[0]);
  every = ways.every();
  rank(0);
  const std::size_t first = std::max<std::size_t>(1, StreamsSize(made[0].delta.streams));
  const std::size_t batch = std::clamp<std::size_t>(kRenderBudget / first, 1, kRenderThreads);
  ways.Offer(std::move(made[0]), kRenderings[0], sizes[0]);
  for (std::size_t from = 1; from < kWays; from += batch) {
    const std::size_t to = std::min(kWays, from + batch);
    std::vector<std::thread> helpers;
    for (std::size_t k = from + 1; k < to; ++k) helpers.emplace_back(render, k);
    render(from);
    for (std::thread& t : helpers) t.join();
    for (std::size_t k = from; k < to; ++k) {
      if (!ok[k]) return false;
      ways.Offer(std::move(made[k]), kRenderings[k], sizes[k]);
    }
  }
  *delta = ways.TakeWinner();
  return true;
}

}  // namespace

bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes, EncodedDelta* delta,
                 std::string* error) {
  return EncodeDelta(oldBytes, newBytes, DeltaEncodeOptions(), delta, error);
}

bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes,
                 const DeltaEncodeOptions& options, EncodedDelta* delta, std::string* error) {
  if (std::uint64_t{oldBytes.size()} > kMaxFile) {
    *error = "the old file is 4 GiB - 1 bytes or larger, more than a delta reads";
    return false;
  }
  if (oldBytes.size() > kMaxSortedOld && oldBytes.size() < options.sampledIndexFrom) {
    *error = "the old file is 2 GiB or larger, more than the delta encoder sorts";
    return false;
  }
  if (std::uint64_t{newBytes.size()} > kMaxFile) {
    *error = "the new file is 4 GiB - 1 bytes or larger, more than a delta rebuilds";
    return false;
  }
  const MatchRules rules = RulesFor(newBytes);
  std::vector<Segment> segments;
  if (!FindSegments(oldBytes, newBytes, options, rules, &segments)) {
    *error = "the suffix sort of the old file failed";
    return false;
  }
  if (!RenderAllWays(oldBytes, newBytes, options, segments, rules, delta)) {
    *error = "the delta writer refused an instruction of the encoder";
    return false;
  }
  if (options.progress) options.progress(newBytes.size());
  return true;
}

void FillScriptVersion(EncodedDelta delta, std::uint32_t oldCrc, ScriptVersion* version) {
  version->oldCrc = oldCrc;
  version->oldSize = delta.choices.oldSize;
  version->literalPeriod = delta.choices.literalPeriod;
  version->deltaFlags = delta.choices.deltaFlags;
  version->runChunk = DeltaHeader(delta.choices, delta.streams).runChunk;
  static_cast<DeltaStreams&>(*version) = std::move(delta.streams);
}
