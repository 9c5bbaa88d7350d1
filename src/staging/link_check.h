// Links in a target root: the paths a run will change (each file's target path and backup
// path) are checked before anything changes, so that a symbolic link or junction planted
// below the root (a sub-folder, the backup folder, a file) is refused with a message instead
// of being followed out of it. The platform layer's guard (GuardFolder) refuses what appears
// later, while the run goes on.
#pragma once

#include <cstdint>

#include "format/record_kinds.h"
#include "state/process_state.h"

// The handler of a pass before the test pass (group, kind): for the file records, 0 when
// neither the target path nor the backup path meets a link below CurrentTargetRoot;
// kMsgStructureError with a diagnostic naming the link, or when a component's status cannot
// be read.
MessageNumber CheckRecordLinks(int group, RecordKind kind);
