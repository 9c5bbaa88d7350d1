#include "engine/location_records.h"

#include "container/container.h"
#include "engine/script_reader.h"
#include "format/script_layout.h"
#include "platform/platform.h"

bool ReadLocationRecord(LocationRecord* record) {
  *record = LocationRecord{};
  std::uint8_t flags = 0;
  if (!ReadU8(&record->kind) || !ReadU8(&flags)) return false;
  record->more = (flags & kMoreLocations) != 0;
  return record->kind != kRegistryPath ||
         (ReadU32(&record->rootKey) && ReadScriptString(&record->subKey) && ReadScriptString(&record->valueName));
}

MessageNumber WalkLocationRecords(LocationVisitor visit, void* context, int* unreadable) {
  SeekFromStart(Container.workingFile, Container.scriptStart);
  for (int g = 0;; ++g) {
    LocationRecord record;
    // The tables hold 20 groups.
    if (g == kMaxLocationGroups || !ReadLocationRecord(&record)) {
      if (unreadable != nullptr) *unreadable = g;
      return kMsgPatchBroken;
    }
    const MessageNumber r = visit(g, record, context);
    if (r != 0 || !record.more) return r;
  }
}
