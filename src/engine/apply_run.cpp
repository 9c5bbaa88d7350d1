#include "engine/apply_run.h"

#include "container/container.h"
#include "engine/file_listing.h"
#include "engine/held_files.h"
#include "engine/run_lock.h"
#include "engine/run_records.h"
#include "engine/script_reader.h"
#include "engine/target_roots.h"
#include "engine/test_pass.h"
#include "messages/diagnostics.h"
#include "messages/language.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "staging/commit.h"
#include "staging/deferred.h"
#include "staging/journal.h"
#include "staging/link_check.h"
#include "staging/path_limits.h"
#include "staging/registry_block.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

// What this run made goes, unless it is still needed (WorkFolderStillNeeded): then it stays
// whole. The rest goes with everything in it, without reading the script again.
void CleanUpPass() {
  // One failed step of the removal is tried again: a work folder left after a success stays
  // for the next run to find.
  for (int g = 0; g <= Groups.lastGroup; ++g)
    if (WorkFolders[g].made && !WorkFolderStillNeeded(g) &&
        (RemoveWorkFolderTree(WorkFolders[g].path) || RemoveWorkFolderTree(WorkFolders[g].path)))
      WorkFolders[g].made = false;
}

MessageNumber EnsureWorkFolder(int group) {
  if (!WorkFolders[group].path.empty()) return 0;
  MessageNumber r = CreateWorkFolder(Groups.targetRoot[group], &WorkFolders[group].path);
  // The journal makes the folder this run's: a later run knows from it what to do with it.
  if (r == 0 && !CreateJournal(WorkFolders[group].path)) {
    RemoveWorkFolderTree(WorkFolders[group].path);
    r = kMsgCannotCreateWorkFolder;
  }
  WorkFolders[group].made = r == 0;
  return r;
}

MessageNumber RunGroup(int group, RecordHandler handler) {
  // The listing and the walk that notes held files write nothing: no work folder for them.
  if (handler != ListRecord && handler != NoteHeldTarget) {
    const MessageNumber made = EnsureWorkFolder(group);
    if (made != 0) return made;
  }
  for (;;) {
    RecordKind kind = RecordKind::kEndOfGroup;
    if (!ReadRecord(&kind)) return kMsgStructureError;
    if (kind == RecordKind::kEndOfGroup) return 0;
    // Handlers read bulk data from the record's dataOffset; the next record starts at the end
    // of this one, wherever the handler left the position.
    const std::uint32_t recordEnd = FilePosition(Container.workingFile);
    const MessageNumber r = handler(group, kind);
    if (r != 0) {
      FailedRecordName = CurrentRecord.fileName;
      return r;
    }
    SeekFromStart(Container.workingFile, recordEnd);
  }
}

MessageNumber ForEachGroup(RecordHandler handler, bool stopOnError) {
  MessageNumber firstError = 0;
  FailedRecordName.clear();
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    SeekFromStart(Container.workingFile, Groups.groupStart[g]);
    if (stopOnError && AbortRequested) return kMsgStoppedByUser;
    MessageNumber r = 0;
    if (!ReadScriptString(&CurrentBackupFolderName)) {
      r = kMsgPatchBroken;
    } else if (!IsSafeBackupFolderName(CurrentBackupFolderName)) {
      // An empty name, or one Windows reads as the root itself, would make a file's backup
      // path the file's own path; one that leaves the target root or names a work folder
      // would let a damaged patch move files outside it or among the staged ones.
      r = kMsgStructureError;
    } else {
      CurrentTargetRoot = Groups.targetRoot[g];
      r = RunGroup(g, handler);
    }
    // A pass that visits everything goes on with the next group after a failure in one.
    if (r != 0) {
      if (stopOnError) return r;
      if (firstError == 0) firstError = r;
    }
  }
  return firstError;
}

// For support: which step of the run failed, at which file, with which message.
void DiagnoseFailure(const char* step, MessageNumber r, bool atRecord) {
  if (!DiagnosticsWanted()) return;
  std::string line = std::string("the run failed in ") + step;
  if (atRecord && !FailedRecordName.empty()) line += " at " + FailedRecordName + " in " + CurrentTargetRoot;
  else if (!CurrentTargetRoot.empty()) line += " (target folder " + CurrentTargetRoot + ")";
  line += " with message " + std::to_string(r);
  const std::string link = RefusedLinkPath();
  if (!link.empty()) line += "; " + link + " is a symbolic link or junction, which the run does not follow";
  Diagnose(line);
}

// Message 9's question; Yes and an accepted restart give 7, anything else 10.
MessageNumber AskForRestart() {
  if (ShowMessageBox(kMsgRestartQuestion, ShownLanguage().restartCaption, MessageBoxButtons::YesNo) && RequestSystemRestart()) return kResultRestartAccepted;
  return kMsgRestartPending;
}

MessageNumber SettleTargetRoots() {
  bool waitingForRestart = false;
  MessageNumber result = 0;
  for (const std::string& root : LockedRoots()) {
    const MessageNumber r = RecoverWorkFolders(root, &waitingForRestart);
    if (r != 0 && result == 0) result = r;
  }
  if (result != 0) return FailedBeforeStaging("settling what an earlier run left", result);
  // The moves scheduled by an earlier run still need their staged files, and would undo or
  // be undone by anything done now: the update completes at the restart.
  return waitingForRestart ? AskForRestart() : 0;
}

MessageNumber FailedBeforeStaging(const char* step, MessageNumber r) {
  DiagnoseFailure(step, r, false);
  LogMessage(r);
  return r;
}

MessageNumber StartRun(MessageNumber firstLine) {
  LogMessage(firstLine);
  MessageNumber r = ResolveTargetRoots();
  if (r != 0) return FailedBeforeStaging("resolving the target folders", r);
  r = CheckRootPathLimits();
  if (r != 0) return FailedBeforeStaging("measuring the paths of the target folders", r);
  r = LockTargetRoots();
  if (r != 0) return FailedBeforeStaging("taking the lock of the target folders", r);
  for (WorkFolder& w : WorkFolders) w = WorkFolder{};
  return 0;
}

namespace {

// The test pass, after the measurement of every path and the link check where the sequence
// has them. A path beyond the system's limit fails only where it is first used, perhaps half
// way through the commit: every one is measured before anything is staged (and before the
// link check, which could not look along it).
MessageNumber TestPass(const PassSequence& sequence) {
  MessageNumber r = 0;
  if (sequence.checkTargetPaths) {
    r = sequence.runPass(CheckPathLimits, true);
    if (r == 0) r = sequence.runPass(CheckRecordLinks, true);
  }
  if (r == 0) r = sequence.runPass(TestRecord, true);
  return r;
}

// The end of a run that failed before the commit moved anything.
MessageNumber FailedBeforeCommit(const char* step, MessageNumber r) {
  DiagnoseFailure(step, r, true);
  LogMessage(r);
  CleanUpPass();
  return r;
}

// After a commit that stopped with kMsgFileInUse, where the sequence defers: the staged files
// stay, since they are the sources of the moves scheduled for the restart. The journals say so
// before the first move is scheduled, so that no later run takes them; where one cannot say
// so, a later run would undo the commit and delete the staged files the restart needs, so
// nothing is scheduled: false, and the run is rolled back instead.
bool DeferFilesInUse(const PassSequence& sequence) {
  if (!MarkPlannedJournals(JournalState::Deferred)) return false;
  const std::string holders = LogHoldersOf(CurrentTargetRoot + "\\" + FailedRecordName);
  if (DiagnosticsWanted())
    Diagnose(FailedRecordName + " in " + CurrentTargetRoot +
             " is in use" + (holders.empty() ? "" : " by " + holders) +
             ": it and the files after it are replaced at the next system start");
  sequence.runPass(DeferRecord, false);
  return true;
}

// The run on the roots it holds locked, up to and with the unlock.
MessageNumber ApplyRunOnLockedRoots() {
  MessageNumber r = StartRun(kMsgCheckingPatch);
  if (r != 0) return r;
  TargetRootsUnlocker unlockOnReturn;
  r = SettleTargetRoots();
  if (r != 0) return r;
  if (CloseHoldingPrograms) CloseProgramsHoldingTargets();
  return RunPassSequence(PassSequence{});
}

}  // namespace

MessageNumber RunPassSequence(const PassSequence& sequence) {
  MessageNumber r = TestPass(sequence);
  if (r != 0) return FailedBeforeCommit("the test pass", r);

  // What the commit will move reaches each journal before the first move.
  StartCommitPlan();
  r = sequence.runPass(PlanRecord, true);
  if (r == 0) r = WriteCommitJournals();
  if (r != 0) return FailedBeforeCommit("writing the journal of the commit", r);

  // What the record of the run will say the commit moved, measured before anything moves.
  PendingRunRecords records;
  if (sequence.writeRunRecord) MeasureRunRecords(&records);

  r = sequence.runPass(CommitRecord, true);
  const char* step = "the commit pass";
  if (r == 0 && sequence.registryPass) {
    r = sequence.runPass(ApplyRegistryRecord, true);
    step = "the registry pass";
  }
  // The record is on the disk before the journals say the run went through.
  if (r == 0 && sequence.writeRunRecord && !WriteRunRecords(&records, false)) {
    r = kResultJournalNotWritten;
    step = "writing the record of the run";
  }

  if (r == 0) {
    if (SettlePlan()) {
      CleanUpPass();
      return 0;
    }
    // Every file is new, but a journal says Committing and can be neither changed nor removed:
    // the next run would undo the update without a word. The run undoes it now and fails.
    r = kResultJournalNotWritten;
    step = "marking the journal of the commit settled";
  }
  if (r == kMsgFileInUse && sequence.deferFilesInUse) {
    // The record tells what the installation is once the restart has moved the rest.
    if ((!sequence.writeRunRecord || WriteRunRecords(&records, true)) && DeferFilesInUse(sequence)) return AskForRestart();
    r = kResultDeferralNotRecorded;
  }
  DiagnoseFailure(step, r, true);
  LogMessage(r);
  if (sequence.writeRunRecord) RestoreRunRecords(records);
  RollBackCommit();
  CleanUpPass();
  return r;
}

MessageNumber ApplyRun() {
  const MessageNumber r = ApplyRunOnLockedRoots();
  // A failed run leaves the old version, and that had no target root where the run made one
  // (emptied by the rollback and the clean-up; what still holds anything stays).
  if (r != 0 && r != kResultRestartAccepted && r != kMsgRestartPending)
    RemoveRootsMadeForLock();
  else
    KeepRootsMadeForLock();
  return r;
}

MessageNumber CheckRun() {
  MessageNumber r = StartRun(kMsgCheckingPatch);
  if (r != 0) return r;
  // What an earlier run left is not settled here (that would change the folder): the check
  // sees the files as they are, and says that a real run would settle first.
  if (DiagnosticsWanted()) {
    for (const std::string& root : LockedRoots())
      if (HasWorkFolders(root))
        Diagnose("an earlier run left a work folder in " + root +
                 ", which a real run settles before it starts; the check takes the files as they are");
  }
  // What a run would do with each file, as velumor.exe's /check and velumor-make inspect
  // --against list it; then the rebuild of every new file.
  r = ForEachGroup(ListRecord, false);
  const MessageNumber listed = r != 0 ? r : CheckFailure;
  CheckMode = true;
  CheckFailure = 0;
  r = TestPass(PassSequence{});
  CheckMode = false;
  if (r != 0) DiagnoseFailure("the test pass", r, true);
  if (r == 0) r = CheckFailure;
  // A registry condition the listing found unmet fails the real run after its commit.
  if (r == 0) r = listed;
  if (r != 0) LogMessage(r);
  CleanUpPass();
  UnlockTargetRoots();
  RemoveRootsMadeForLock();
  return r;
}
