// The run records a run leaves in its groups' backup folders (staging/run_record.h): measured
// from the commit plan before the commit moves anything (the old versions where they stand,
// the new ones where they are staged), written once the commit and the registry pass are
// through and before the journals say Settled, and put back as they were when the run fails
// after all.
#pragma once

#include <cstdint>
#include <string>

#include "format/run_record_layout.h"
#include "format/script_layout.h"
#include "state/process_state.h"

struct PendingRunRecords {
  RunRecord records[kMaxLocationGroups];
  bool measured[kMaxLocationGroups] = {};  // every file of the group's plan measured
  bool replaced[kMaxLocationGroups] = {};  // written over what was there
  std::string previous[kMaxLocationGroups];  // the bytes of the record that was there, or ""
};

// The patch a record belongs to: the CRC register and size of the extracted body (the values
// of the checked integrity record, or else those of the working file itself).
void PatchTie(std::uint32_t* bodyCrc, std::uint32_t* bodySize);

// Measures what the commit plan (CommitRun) will move: the size and CRC-32 of every target it
// moves aside and every staged file it moves in. A group whose files cannot all be read is
// left unmeasured (see WriteRunRecords).
void MeasureRunRecords(PendingRunRecords* pending);

// Writes the record of every group that changed anything (a file moved, a registry value
// written over other data) in place of the one there: an undo takes the folder back to what
// it was before the last run that changed it. A group that changed nothing (a second run of
// the patch) keeps its record as it is. False when a record cannot be written through to the
// disk, or a group that changed files could not be measured (the run must not go through
// without its record); `deferring`, for a run whose files in use wait for the restart: such a
// group then loses the record it had, which would no longer tell the truth, and the deferral
// goes on.
bool WriteRunRecords(PendingRunRecords* pending, bool deferring);

// After a run that failed once WriteRunRecords had written: every record as it was before.
void RestoreRunRecords(const PendingRunRecords& pending);
