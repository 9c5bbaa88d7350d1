// The commit pass puts every staged file in its target's place, moving the replaced file (and
// every obsolete file) into the group's backup folder; the rollback pass moves back what this
// run moved aside; the clean-up pass deletes what is left of the staged files.
#pragma once

#include <cstdint>
#include <string>

#include "state/process_state.h"

// Sets the commit counter to 0 and forgets what the last commit pass moved aside; the run
// calls it right before the commit pass.
void ResetCommitCounter();

// Moves an existing target to its backup path (replacing a file an earlier run left there).
// Returns 0 (also when there is no target), 8 when the old backup cannot be deleted, or 7 when
// the target cannot be moved, as when it is in use. `moved` tells whether the target moved.
MessageNumber BackUpTarget(const std::string& targetPath, bool* moved);

// Pass handlers (group, kind): CommitRecord acts on kinds 1, 2 and 3 and returns 0, 7, 8 or
// 37; RollBackRecord on 1, 2 and 3 and CleanUpRecord on 1 and 2, both always returning 0.
MessageNumber CommitRecord(int group, std::uint8_t kind);
MessageNumber RollBackRecord(int group, std::uint8_t kind);
MessageNumber CleanUpRecord(int group, std::uint8_t kind);

// CurrentRecord's paths in the current group: target root + "\" + fileName, and target root +
// "\" + backupFolderName + "\" + fileName.
std::string TargetPath();
std::string BackupPath();
