#include "maker/delta_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/delta.h"
#include "format/script_layout.h"

namespace {

constexpr std::size_t kWindow = 16;      // bytes hashed at a position
constexpr std::size_t kOldStep = 8;      // every kOldStep-th old position is in the table
constexpr std::size_t kNewStep = 16;     // every kNewStep-th position of the new file passed
constexpr std::size_t kMinMatch = 24;    // kWindow + kOldStep - 1: every such match is found
constexpr std::size_t kMinAligned = 16;  // a copy in the last copy's alignment costs little
// After an insertion or a deletion the old bytes go on a little away from where the last long
// copy left them; so much on either side is searched, for copies of kMinAligned bytes.
constexpr std::int64_t kResync = 64;
constexpr std::size_t kAnchorLength = 64;  // a copy this long from the old file is an anchor
constexpr int kAnchors = 4;
// The search near anchors stops so far into a stretch of unmatched bytes: edits are short,
// and it costs 2 * kResync + 1 comparisons per anchor and position.
constexpr std::size_t kResyncReach = 256;
constexpr std::size_t kSwitchMargin = 32;
constexpr std::uint8_t kRunChunk = 64;
constexpr std::uint64_t kMaxTotal = 0x7FFFFFFF;

std::uint64_t Load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t WindowHash(const char* p) {
  std::uint64_t h = Load64(p) * 0x9E3779B97F4A7C15ull ^ Load64(p + 8) * 0xC2B2AE3D27D4EB4Full;
  return h ^ (h >> 29);
}

// Direct-mapped: a slot holds one position (plus one; 0 is empty).
class PositionTable {
 public:
  explicit PositionTable(std::size_t positions) {
    bits_ = 10;
    while ((std::size_t{1} << bits_) < positions) ++bits_;
    slots_.assign(std::size_t{1} << bits_, 0);
  }
  // The first position put into a slot stays: in the new file the oldest occurrence is the
  // farthest behind, and copies from the output that lie at least a piece behind may run on
  // over what they write (a repeated pattern then doubles from copy to copy).
  void Put(std::uint64_t hash, std::size_t position) {
    std::uint32_t& slot = slots_[Slot(hash)];
    if (slot == 0) slot = static_cast<std::uint32_t>(position + 1);
  }
  // The position, or -1.
  std::int64_t Find(std::uint64_t hash) const {
    return static_cast<std::int64_t>(slots_[Slot(hash)]) - 1;
  }

 private:
  std::size_t Slot(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0xFF51AFD7ED558CCDull) >> (64 - bits_));
  }
  int bits_;
  std::vector<std::uint32_t> slots_;
};

std::size_t ForwardMatch(const char* a, const char* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit && Load64(a + n) == Load64(b + n)) n += 8;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct Match {
  std::size_t start = 0;  // in the new file
  std::size_t length = 0;
  std::int64_t address = 0;  // source address
};

class Encoder {
 public:
  Encoder(const std::string& oldBytes, const std::string& newBytes, const DeltaChoices& choices,
          const DeltaEncodeOptions& options)
      : old_(oldBytes),
        new_(newBytes),
        writer_(choices, oldBytes, newBytes),
        oldTable_(oldBytes.size() / kOldStep + 1),
        newTable_(newBytes.size() / kNewStep + 1),
        avoidStart_(options.avoidStart),
        avoidEnd_(std::uint64_t{options.avoidStart} + options.avoidLength),
        progress_(options.progress) {
    if (options.avoidLength != 0) writer_.AvoidInput(avoidStart_, options.avoidLength);
    else avoidEnd_ = 0;
    for (std::size_t j = 0; j + kWindow <= old_.size(); j += kOldStep)
      oldTable_.Put(WindowHash(old_.data() + j), j);
  }

  bool Encode() {
    const std::size_t n = new_.size();
    std::size_t i = 0;
    std::size_t reported = 0;
    while (i + kWindow <= n) {
      if (progress_ && i - reported >= (1u << 20)) {
        reported = i;
        progress_(i);
      }
      IndexNewBefore(i);
      // Near candidates keep the alignment the file had so far: right after the last copy
      // (the bytes between replaced), or a little away from a recent long copy (bytes
      // inserted or deleted).
      Match near = Evaluate(writer_.CopyEnd() + static_cast<std::int64_t>(i - gapStart_), i);
      if (near.length < kMinAligned) near = Match();
      if (i - gapStart_ < kResyncReach)
        for (int a = 0; a < anchorCount_; ++a) ConsiderNearAnchor(i, anchors_[a], &near);
      // Far candidates come from the hash tables. In files of repeated words or records the
      // table's one position is often just some earlier occurrence, so a far copy must be
      // clearly longer than a near one to break the alignment.
      Match far;
      const std::uint64_t hash = WindowHash(new_.data() + i);
      const std::int64_t fromOld = oldTable_.Find(hash);
      if (fromOld >= 0) Consider(Evaluate(fromOld, i), &far);
      const std::int64_t fromNew = newTable_.Find(hash);
      if (fromNew >= 0)
        Consider(Evaluate(static_cast<std::int64_t>(old_.size()) + fromNew, i), &far);
      const Match& best = near.length == 0 || far.length > near.length + kSwitchMargin ? far : near;
      if (best.length == 0) {
        ++i;
        continue;
      }
      if (!EmitGap(best.start) ||
          !writer_.Copy(best.address, static_cast<std::uint32_t>(best.length)))
        return false;
      if (best.length >= kAnchorLength && best.address < static_cast<std::int64_t>(old_.size()))
        AddAnchor(best.address - static_cast<std::int64_t>(best.start));
      i = best.start + best.length;
      gapStart_ = i;
    }
    return EmitGap(n) && writer_.OutputSize() == n;
  }

  const DeltaStreams& streams() const { return writer_.streams(); }

 private:
  void Consider(const Match& m, Match* best) const {
    if (m.length >= kMinMatch && m.length > best->length) *best = m;
  }

  // Old positions around one anchor's alignment, nearest first.
  void ConsiderNearAnchor(std::size_t i, std::int64_t anchor, Match* best) const {
    const std::uint64_t head = Load64(new_.data() + i);
    for (std::int64_t k = 0; k <= 2 * kResync; ++k) {
      const std::int64_t delta = k % 2 == 1 ? (k + 1) / 2 : -(k / 2);
      const std::int64_t address = static_cast<std::int64_t>(i) + anchor + delta;
      if (address < 0 || address + 8 > static_cast<std::int64_t>(old_.size())) continue;
      if (Load64(old_.data() + address) != head) continue;
      const Match m = Evaluate(address, i);
      if (m.length >= kMinAligned && m.length > best->length) *best = m;
    }
  }

  // The newest anchors are kept, each once: a long copy from a stretch that repeats all over
  // the file (zeros, say) may set a wrong one, and the right one must survive it.
  void AddAnchor(std::int64_t anchor) {
    int at = 0;
    while (at < anchorCount_ && anchors_[at] != anchor) ++at;
    if (at == anchorCount_) {
      if (anchorCount_ < kAnchors) ++anchorCount_;
      at = anchorCount_ - 1;
    }
    for (; at > 0; --at) anchors_[at] = anchors_[at - 1];
    anchors_[0] = anchor;
  }

  // New-file positions whose windows lie wholly before `i`.
  void IndexNewBefore(std::size_t i) {
    for (; nextNew_ + kWindow <= i; nextNew_ += kNewStep)
      newTable_.Put(WindowHash(new_.data() + nextNew_), nextNew_);
  }

  // The copy at new position i from source `address`, grown forward and back (down to the
  // gap's start), within what the interpreter can read.
  Match Evaluate(std::int64_t address, std::size_t i) const {
    Match m;
    if (address < 0) return m;
    const std::uint64_t a = static_cast<std::uint64_t>(address);
    const char* source;
    std::size_t ahead = new_.size() - i;
    std::size_t behind;
    std::size_t distance = 0;  // behind the output's end, for a source in the output
    if (a < old_.size()) {
      // A copy from the input may not run on into the output: its last piece would straddle.
      source = old_.data() + a;
      if (old_.size() - a < ahead) ahead = static_cast<std::size_t>(old_.size() - a);
      behind = static_cast<std::size_t>(a);
      // Bytes of the avoided window are never copied: stop before it, or just after it.
      if (avoidEnd_ != 0) {
        if (a >= avoidStart_ && a < avoidEnd_) return m;
        if (a < avoidStart_ && avoidStart_ - a < ahead) ahead = static_cast<std::size_t>(avoidStart_ - a);
        if (a >= avoidEnd_ && a - avoidEnd_ < behind) behind = static_cast<std::size_t>(a - avoidEnd_);
      }
    } else {
      const std::uint64_t offset = a - old_.size();
      if (offset >= i) return m;
      source = new_.data() + offset;
      behind = static_cast<std::size_t>(offset);
      distance = static_cast<std::size_t>(i - offset);
    }
    const std::size_t forward = ForwardMatch(source, new_.data() + i, ahead);
    if (forward == 0) return m;
    const std::size_t maxBack = std::min(i - gapStart_, behind);
    std::size_t back = 0;
    while (back < maxBack && source[-1 - static_cast<std::ptrdiff_t>(back)] == new_[i - 1 - back])
      ++back;
    m.start = i - back;
    m.length = back + forward;
    m.address = address - static_cast<std::int64_t>(back);
    // Closer than a piece, a copy from the output can take only what exists already.
    if (distance != 0 && distance < kCopyPieceSize && m.length > distance) m.length = distance;
    return m;
  }

  bool EmitGap(std::size_t end) {
    if (end <= gapStart_) return true;
    const std::string_view gap = std::string_view(new_).substr(gapStart_, end - gapStart_);
    return writer_.Run(gap, [](std::string_view chunk, const std::uint8_t* source) {
      if (source == nullptr) return ChunkMode::Plain;
      std::size_t same = 0;
      for (std::size_t k = 0; k < chunk.size(); ++k)
        same += static_cast<std::uint8_t>(chunk[k]) == source[k];
      return 2 * same >= chunk.size() ? ChunkMode::Add : ChunkMode::Plain;
    });
  }

  const std::string& old_;
  const std::string& new_;
  DeltaWriter writer_;
  PositionTable oldTable_;
  PositionTable newTable_;
  std::size_t gapStart_ = 0;
  // Old address minus new position of recent long copies from the old file, newest first.
  std::int64_t anchors_[kAnchors] = {};
  int anchorCount_ = 0;
  std::size_t nextNew_ = 0;
  std::uint64_t avoidStart_ = 0;
  std::uint64_t avoidEnd_ = 0;  // 0: nothing avoided
  std::function<void(std::uint64_t)> progress_;
};

}  // namespace

bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes, EncodedDelta* delta,
                 std::string* error) {
  return EncodeDelta(oldBytes, newBytes, DeltaEncodeOptions(), delta, error);
}

bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes,
                 const DeltaEncodeOptions& options, EncodedDelta* delta, std::string* error) {
  if (std::uint64_t{oldBytes.size()} + newBytes.size() > kMaxTotal) {
    *error = "the old and the new file together reach 2 GiB, more than a delta addresses";
    return false;
  }
  DeltaChoices choices;
  choices.oldSize = static_cast<std::uint32_t>(oldBytes.size());
  choices.expectedSize = static_cast<std::uint32_t>(newBytes.size());
  // Literal count 0 for good: the bytes between copies go into runs, whose chunks each choose
  // between differences and plain bytes.
  choices.literalPeriod = 0;
  // Copies from the output need addresses up to oldSize + newSize.
  choices.deltaFlags = kSpanOldPlusNew;
  choices.runChunk = kRunChunk;
  Encoder encoder(oldBytes, newBytes, choices, options);
  if (!encoder.Encode()) {
    *error = "the delta writer refused an instruction of the encoder";
    return false;
  }
  delta->choices = choices;
  delta->streams = encoder.streams();
  return true;
}

void FillScriptVersion(const EncodedDelta& delta, std::uint32_t oldCrc, ScriptVersion* version) {
  version->oldCrc = oldCrc;
  version->oldSize = delta.choices.oldSize;
  version->literalPeriod = delta.choices.literalPeriod;
  version->deltaFlags = delta.choices.deltaFlags;
  version->runChunk = delta.choices.runChunk;
  version->numberStream = delta.streams.numberStream;
  version->bitsA = delta.streams.bitsA;
  version->bitsB = delta.streams.bitsB;
  version->runStream = delta.streams.runStream;
  version->literalStream = delta.streams.literalStream;
}
