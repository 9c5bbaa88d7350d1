// The apply run: resolves the target roots, then walks every group and record once per pass
// (test, commit, registry; then deferred, rollback or clean-up as the outcome demands).
#pragma once

#include <cstdint>

#include "format/record_kinds.h"
#include "state/process_state.h"

// A pass handler: takes the group number and the record kind (CurrentRecord holds the record,
// the engine state the group's folders) and returns 0 or a message number. Every handler
// returns 0 for the kinds it does not act on (PassActsOn in format/record_kinds.h).
using RecordHandler = MessageNumber (*)(int group, RecordKind kind);

// One attempt to apply the patch. Returns 0 when everything was applied;
// kResultRestartAccepted when files in use were scheduled for the next restart and the restart
// was requested; kMsgRestartPending when they were scheduled and no restart happened; any
// other value is the failure's message number, after rollback and clean-up.
MessageNumber ApplyRun();

// A dry run: the test pass and the clean-up pass only, so that nothing in the target folders
// changes (the work folders and locks it makes go again, and so do target folders it had to
// make). A file that matches no version does not end the test pass: every such file is
// logged, and the result is kMsgRequiredFileFailed. Returns 0 when the patch applies as far
// as the test pass can tell, otherwise the message number.
MessageNumber CheckRun();

// Runs the handler over every record of every group. With stopOnError the first non-zero
// result ends the walk (and an abort request gives kMsgStoppedByUser at the start of a
// group); without it every group is visited and the first error is returned.
MessageNumber ForEachGroup(RecordHandler handler, bool stopOnError);

// Runs the handler over the records of one group, creating its work folder first when the
// group has none yet. Returns kMsgStructureError when a record cannot be read.
MessageNumber RunGroup(int group, RecordHandler handler);

// The clean-up pass over every record, then the removal of the run's work folders that are
// left empty (those of groups that staged nothing).
void CleanUpPass();
