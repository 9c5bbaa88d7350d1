// The location records at the head of a patch script (format/script_layout.h), read in one
// walk that every reader of them shares: resolving the target roots, the maker's verification
// and its listing.
#pragma once

#include <cstdint>
#include <string>

#include "state/process_state.h"

struct LocationRecord {
  std::uint8_t kind = 0;  // LocationKind; any other byte reuses the previous group's root
  bool more = false;      // kMoreLocations: another location record follows
  // For kRegistryPath only: the registry value that holds the root.
  std::uint32_t rootKey = 0;
  std::string subKey;
  std::string valueName;
};

// Reads the location record at the working file's position and leaves the position after it.
// False when it cannot be read whole.
bool ReadLocationRecord(LocationRecord* record);

// What the walk calls for every record, with its group number and the working file's position
// right after the record; a non-zero result ends the walk.
using LocationVisitor = MessageNumber (*)(int group, const LocationRecord& record, void* context);

// Reads the location records from scriptStart, in order, and visits each. Returns 0 once the
// last one (the first without kMoreLocations) was visited, leaving the position after it; the
// first non-zero result of a visit; or kMsgPatchBroken when a record cannot be read or a 21st
// follows (*unreadable, when given, then holds its group number: kMaxLocationGroups for a
// 21st).
MessageNumber WalkLocationRecords(LocationVisitor visit, void* context, int* unreadable = nullptr);

// The same with any callable visit(group, record).
template <typename Visit>
MessageNumber WalkLocationRecords(Visit& visit, int* unreadable = nullptr) {
  return WalkLocationRecords(
      [](int group, const LocationRecord& record, void* context) -> MessageNumber {
        return (*static_cast<Visit*>(context))(group, record);
      },
      &visit, unreadable);
}
