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

// Runs one pass over every group: ForEachGroup, or a stand-in that calls it and watches what
// the handlers give.
using PassRunner = MessageNumber (*)(RecordHandler handler, bool stopOnError);

// What a run of the passes does beside the passes over the files. The defaults are the apply
// run's own; the maker's verification, which runs the engine on private copies of the
// folders, turns off what only the user's system can answer.
struct PassSequence {
  PassRunner runPass = ForEachGroup;
  // Before the test pass, every path the run will use is measured against the system's limits
  // and every record's way is checked for links: both are questions about the target roots
  // at the user's end, not about copies of them elsewhere.
  bool checkTargetPaths = true;
  // The registry pass after the commit: registry blocks act on the user's registry, which no
  // copy of the folders holds.
  bool registryPass = true;
  // A commit that gives kMsgFileInUse (a file in use) leaves the staged files for the moves
  // scheduled for the next restart and asks for it. Without this, kMsgFileInUse is a failure
  // like any other: rolled back, and returned.
  bool deferFilesInUse = true;
  // The run record in each group's backup folder (engine/run_records.h), which an undo goes
  // by: a record of private copies would serve no undo.
  bool writeRunRecord = true;
};

// The passes of a run over the target roots in Groups, once they are resolved and settled
// (the apply run also holds their locks; the verification works on copies that no other run
// can reach): the test pass, the plan and its journals, the commit and the registry pass;
// then the journals marked settled, or the deferral, or the rollback; and the clean-up. A
// failure is logged (and diagnosed) at the step it happened in. Returns 0 when everything was
// applied, kMsgFileInUse or kMsgRestartPending after a deferral (see ApplyRun), otherwise the
// failure's message number.
MessageNumber RunPassSequence(const PassSequence& sequence);

// Steps that every run shares, the undo's too (engine/undo_run.h).

// The start of every run: `firstLine` logged (message 30 for a run), the target roots
// resolved and locked, and fresh work folders (each run stages in work folders of its own,
// each with a fresh journal). A failure is logged and returned; then nothing is locked.
MessageNumber StartRun(MessageNumber firstLine);

// Settles what earlier runs left in this run's target roots (interrupted runs undone, empty
// work folders removed) before anything is staged, each folder once: the locked ones. Returns
// 0 when the run may go on; the first failure, logged; or, where staged files there still wait
// for the restart (which this run must not touch), the answer to the restart question.
MessageNumber SettleTargetRoots();

// Creates the group's work folder with its journal (Staging) unless this run has made it.
// Returns 0 or kMsgCannotCreateWorkFolder.
MessageNumber EnsureWorkFolder(int group);

// Message 9's question; Yes and an accepted restart give 7, anything else 10.
MessageNumber AskForRestart();

// For support: which step of the run failed (at which file where `atRecord`), with which
// message.
void DiagnoseFailure(const char* step, MessageNumber r, bool atRecord);

// The end of a run that failed before anything was staged: diagnosed and logged, with no pass
// to clean up after. Returns r.
MessageNumber FailedBeforeStaging(const char* step, MessageNumber r);
