#include "engine/version_identification.h"

#include "messages/progress_log.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

MessageNumber TestRecord(int group, std::uint8_t kind) {
  PumpMessages();
  if (kind == kAddedFile) {
    LogMessage(20);
    return StageAddedFile(group);
  }
  if (kind != kPatchedFile) return 0;
  LogMessage(20);
  // Rebuilding from old versions needs the delta interpreter, which this build does not have
  // yet: refuse the record rather than report a file as done.
  return 37;
}
