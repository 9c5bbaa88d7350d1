// The record kinds of a group body (their bytes in format/script_layout.h), the words the
// maker and the listing give them, and which passes of a run act on each. The engine's
// passes, the journal and the maker all take their kinds from here. No switch over a kind
// has a catch-all: -Werror=switch then lists every place a new kind must be handled.
#pragma once

#include <cstdint>

// The kind byte of a record, as a script (and, for the file kinds, a journal) stores it.
enum class RecordKind : std::uint8_t {
  kEndOfGroup = 0,
  kPatchedFile = 1,
  kAddedFile = 2,
  kObsoleteFile = 3,
  kRegistryBlock = 5,
};

constexpr std::uint8_t KindByte(RecordKind kind) { return static_cast<std::uint8_t>(kind); }

// The kind a stored byte stands for; false for a byte that is no kind (4, 6 to 255): the
// script or journal that holds it is damaged.
constexpr bool RecordKindOf(std::uint8_t byte, RecordKind* kind) {
  const RecordKind k = static_cast<RecordKind>(byte);
  switch (k) {
    case RecordKind::kEndOfGroup:
    case RecordKind::kPatchedFile:
    case RecordKind::kAddedFile:
    case RecordKind::kObsoleteFile:
    case RecordKind::kRegistryBlock:
      *kind = k;
      return true;
  }
  return false;
}

// The word for a kind in the maker's summary and in the listing of a patch.
constexpr const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kEndOfGroup: return "end of group";
    case RecordKind::kPatchedFile: return "patched";
    case RecordKind::kAddedFile: return "added";
    case RecordKind::kObsoleteFile: return "obsolete";
    case RecordKind::kRegistryBlock: return "registry";
  }
  return "";
}

// The passes of a run that act on records (their handlers, in the order a run takes them);
// each moves over the records of the kinds it does not act on.
enum class RecordPass : std::uint8_t {
  kPathLimits,  // staging/path_limits.cpp: the paths of a file record fit the system's limits
  kLinkCheck,   // staging/link_check.cpp: no link on the way to a file record's paths
  kTest,        // engine/test_pass.cpp: the new file is staged (or rebuilt)
  kPlan,        // staging/commit.cpp: the journal entry of a file record
  kCommit,      // staging/commit.cpp: the file is moved aside and the staged one moved in
  kDefer,       // staging/deferred.cpp: the same moves, scheduled for the restart
  kRegistry,    // staging/registry_block.cpp: the block's operations are carried out
};

constexpr unsigned PassBit(RecordPass pass) { return 1u << static_cast<unsigned>(pass); }

// The passes that act on every record naming a file below the target root.
constexpr unsigned kFilePasses = PassBit(RecordPass::kPathLimits) | PassBit(RecordPass::kLinkCheck) |
                                 PassBit(RecordPass::kPlan) | PassBit(RecordPass::kCommit) |
                                 PassBit(RecordPass::kDefer);

// The passes (PassBit) that act on a record of `kind`.
constexpr unsigned PassesOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kEndOfGroup: return 0;
    case RecordKind::kPatchedFile: return kFilePasses | PassBit(RecordPass::kTest);
    case RecordKind::kAddedFile: return kFilePasses | PassBit(RecordPass::kTest);
    case RecordKind::kObsoleteFile: return kFilePasses;
    case RecordKind::kRegistryBlock: return PassBit(RecordPass::kRegistry);
  }
  return 0;
}

constexpr bool PassActsOn(RecordPass pass, RecordKind kind) { return (PassesOf(kind) & PassBit(pass)) != 0; }

// Whether a record of `kind` names a file below the target root: the kinds a journal holds.
constexpr bool IsFileRecord(RecordKind kind) { return PassActsOn(RecordPass::kCommit, kind); }

// Whether a record of `kind` brings a new file: the test pass stages it, and the commit moves
// it in where an obsolete file is only moved aside.
constexpr bool BringsNewFile(RecordKind kind) { return PassActsOn(RecordPass::kTest, kind); }
