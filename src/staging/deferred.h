// Replacement deferred to the next system start, for files that are in use: the same moves as
// the commit pass (target into the backup folder, then the staged file onto the target), left
// to the system to carry out when it starts again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/record_kinds.h"
#include "state/process_state.h"

// Deferred-pass handler (group, kind), run after a commit pass that stopped with
// kMsgFileInUse: schedules the two moves of every PatchedFile and AddedFile record whose
// staged file is still there (the folders on the target's way made first, since the start
// makes none), and the move into the backup folder of every ObsoleteFile still in place. A
// file that an earlier run left at the backup path is deleted once the move onto it is
// scheduled, since delayed moves never replace. Always returns 0; a move that cannot be
// scheduled is simply missing at the start.
MessageNumber DeferRecord(int group, RecordKind kind);

struct DeferredMove {
  std::string source;
  std::string destination;
};

// Schedules the moves of one record, in order, for the next system start. The NT family takes
// a delayed move for each (MoveFileExA). The 9x family takes a line destination=source in the
// "rename" section of "WININIT.INI" for each: the source made absolute with the current folder
// and in its short form; a relative destination prefixed with the short form of the current
// folder, an absolute one as it is. A move whose source does not exist gets no line. When any
// other line cannot be had (the current folder or a short form does not fit in 501 bytes, or
// the line would read back as another move) none of the record's lines are written, so that
// the next start moves nothing else and never only half of a record. Returns whether every
// move that was needed got recorded.
bool ScheduleMoves(const std::vector<DeferredMove>& moves);
// One move on its own, results ignored.
void ScheduleMove(const std::string& source, const std::string& destination);
