// Whether every path a run will use fits the system's path limits (PathWithinLimits), checked
// before the test pass stages anything: a deep install folder once failed only at the commit,
// on a backup path beyond the limit, and the rollback could not even ask for that path's
// status.
#pragma once

#include <cstdint>

#include "format/record_kinds.h"
#include "state/process_state.h"

// A pass handler (group, kind): for every file record (IsFileRecord) the target path, the
// backup path and (for a record that brings a new file) the staged path, each with the folder
// that holds it, and, at the group's first record, its work folder, journal and scratch files
// (the lock file is CheckRootPathLimits's). Returns 0, or kMsgCannotUpdateFolder with a
// diagnostic that names the path, its length and the limit.
MessageNumber CheckPathLimits(int group, RecordKind kind);

// The same, before the run takes its locks, for what every run makes in each target root: the
// lock file and the first work folder. Returns 0, or kMsgCannotUpdateFolder as above
// (CurrentTargetRoot is then the root).
MessageNumber CheckRootPathLimits();
