#include "maker/cli/summary_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "format/record_kinds.h"

namespace {

// The records of each kind the totals line counts.
struct KindCounts {
  int patched = 0, added = 0, obsolete = 0, registry = 0;
  void Count(RecordKind kind) {
    switch (kind) {
      case RecordKind::kPatchedFile: ++patched; return;
      case RecordKind::kAddedFile: ++added; return;
      case RecordKind::kObsoleteFile: ++obsolete; return;
      case RecordKind::kRegistryBlock: ++registry; return;
      case RecordKind::kEndOfGroup: return;  // the maker lists none
    }
  }
};

std::string Ratio(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// How many records each deflated piece holds bytes of: what a record takes is exact only when
// every piece it is in holds it alone.
std::vector<int> RecordsPerPiece(const std::vector<FolderPatchEntry>& entries,
                                 const ContainerContents& contents, const std::vector<BodyPiece>& pieces) {
  const std::size_t prefix = contents.firstText.size() + contents.description.size();
  std::vector<int> holders(pieces.size(), 0);
  for (const FolderPatchEntry& e : entries)
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (pieces[k].Holds(prefix + e.scriptOffset, e.patchBytes)) ++holders[k];
  return holders;
}

// After the ratio of a file patched from old versions under other names: "  (from NAME, ...)".
std::string MovedFrom(const FolderPatchEntry& e) {
  std::string text;
  for (const std::string& name : e.movedFrom) text += (text.empty() ? "  (from " : ", ") + name;
  return text.empty() ? text : text + ")";
}

}  // namespace

// The closing table on standard output: a line per record with what it takes in the patch
// (its share of the deflated body, or its bytes in a stored one), the totals, the container.
void PrintSummary(const SummaryInput& input) {
  const std::vector<FolderPatchEntry>& entries = input.entries;
  const ContainerContents& contents = input.contents;
  const std::vector<BodyPiece>& pieces = input.pieces;
  const BodyCodec codec = input.codec;
  const bool withGroups = input.withGroups;
  std::size_t width = 30;
  for (const FolderPatchEntry& e : entries) width = std::max(width, e.name.size());
  const int w = static_cast<int>(width);
  if (withGroups) std::printf("%5s  ", "group");
  std::printf("%-*s  %-8s  %8s  %12s  %12s  %7s\n", w, "file", "kind", "versions", "new size",
              "in patch", "ratio");
  std::uint64_t newTotal = 0, patchTotal = 0, changedNew = 0;
  KindCounts counts;
  bool anyShared = false;
  const std::vector<int> holders = RecordsPerPiece(entries, contents, pieces);
  const std::size_t prefix = contents.firstText.size() + contents.description.size();
  for (const FolderPatchEntry& e : entries) {
    const std::uint64_t inPatch = BodyShare(contents, pieces, e.scriptOffset, e.patchBytes);
    bool exact = codec != BodyCodec::kLzma2;
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (holders[k] > 1 && pieces[k].Holds(prefix + e.scriptOffset, e.patchBytes)) exact = false;
    anyShared = anyShared || !exact;
    if (withGroups) std::printf("%5d  ", e.group);
    const bool hasNew = BringsNewFile(e.kind);
    std::printf("%-*s  %-8s  %8d  %12s  %12s  %7s%s\n", w, e.name.c_str(), RecordKindName(e.kind), e.versions,
                hasNew ? std::to_string(e.newSize).c_str() : "-",
                ((exact ? "" : "~") + std::to_string(inPatch)).c_str(),
                hasNew ? Ratio(inPatch, e.newSize).c_str() : "-", MovedFrom(e).c_str());
    patchTotal += inPatch;
    if (hasNew) newTotal += e.newSize, changedNew += e.newSize;
    counts.Count(e.kind);
  }
  std::printf("total: %d patched, %d added, %d obsolete", counts.patched, counts.added, counts.obsolete);
  if (counts.registry > 0) std::printf(", %d registry blocks", counts.registry);
  std::printf("; %llu bytes of new files in %llu bytes of patch (%s)\n",
              static_cast<unsigned long long>(newTotal), static_cast<unsigned long long>(patchTotal),
              Ratio(patchTotal, changedNew).c_str());
  if (codec == BodyCodec::kLzma2)
    std::printf("(~: the LZMA2 body is one stream; a record's bytes are its share of the deflated\n"
                "body, scaled to the LZMA2 body's size)\n");
  else if (anyShared)
    std::printf("(~: records deflated together with others, their bytes split by record length)\n");
  std::printf("%s: %zu bytes of patch container appended (%s body)\n", input.out.c_str(), input.containerBytes,
              BodyCodecName(codec));
}
