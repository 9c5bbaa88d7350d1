#include "engine/undo_run.h"

#include <new>
#include <string>
#include <vector>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/file_crc.h"
#include "engine/run_lock.h"
#include "engine/run_records.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "script/script_fields.h"
#include "staging/backup_path.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/run_record.h"
#include "staging/safe_names.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "state/staging_state.h"

namespace {

// What lies at a name below a root: nothing, a file (with its size and CRC-32), or anything
// else (a folder, a link on the way, what cannot be read).
struct Found {
  PathKind kind = PathKind::Unknown;
  std::uint32_t size = 0, crc = 0;
  bool Is(std::uint32_t s, std::uint32_t c) const { return kind == PathKind::File && size == s && crc == c; }
};

Found Look(const std::string& root, const std::string& relative) {
  Found found;
  std::string link;
  if (FindLinkBelow(root.c_str(), relative.c_str(), &link) != LinkCheck::None) return found;
  const std::string path = root + "\\" + relative;
  found.kind = PathStatus(path.c_str());
  if (found.kind != PathKind::File) return found;
  const FileHandle file = OpenFileRead(path.c_str());
  std::uint32_t crcRegister = 0;
  found.size = file != 0 ? FileLength(file) : kFailedPosition;
  if (file == 0 || found.size == kFailedPosition || FileCrc(file, 0, 0, &crcRegister) != 0) found.kind = PathKind::Unknown;
  CloseFile(file);
  found.crc = ~crcRegister;
  return found;
}

// One group's record and what the undo does with each of its files.
struct UndoAction {
  const RecordedFile* file;
  bool bringBack;  // the old version comes back from the backup folder
  bool takeOut;    // what stands at the target goes aside into the work folder
};
struct GroupUndo {
  bool hasRecord = false;
  RunRecord record;
  std::vector<UndoAction> actions;
};

GroupUndo Undo[kMaxLocationGroups];

// Made anew in its place rather than assigned from an empty one: the same, with less code in
// velumor.exe.
void Forget(GroupUndo* group) {
  group->~GroupUndo();
  ::new (group) GroupUndo();
}

// The refusal of a file: its name for %m, the message logged (it names the file and why).
MessageNumber Refuse(const std::string& fileName, MessageNumber r) {
  CurrentRecord.fileName = fileName;
  LogMessage(r);
  return r;
}

// Decides what the undo does with one recorded file of the current group (see UndoRun).
MessageNumber JudgeFile(const RecordedFile& f, bool force, GroupUndo* group) {
  const std::string& root = CurrentTargetRoot;
  const bool before = (f.flags & kRecordedBefore) != 0, after = (f.flags & kRecordedAfter) != 0;
  const Found target = Look(root, f.fileName);
  const Found old = before ? Look(root, BackupPathBelowRoot(CurrentBackupFolderName, f.fileName)) : Found{PathKind::Absent};
  if (target.kind == PathKind::Unknown || target.kind == PathKind::Folder || old.kind == PathKind::Unknown ||
      old.kind == PathKind::Folder)
    return Refuse(f.fileName, kMsgStructureError);
  // Already as it was before the run: an undo that got this far before it was cut short.
  if (before ? target.Is(f.beforeSize, f.beforeCrc) : target.kind == PathKind::Absent) return 0;
  const bool asLeft = after ? target.Is(f.afterSize, f.afterCrc) : target.kind == PathKind::Absent;
  const bool oldThere = !before || old.Is(f.beforeSize, f.beforeCrc);
  if (!asLeft && !force) return Refuse(f.fileName, kMsgUndoFileChanged);
  if (!oldThere && !force) return Refuse(f.fileName, kMsgUndoOldVersionMissing);
  // Forced: a file whose old version is not to be had stays as it is.
  if (!oldThere) return 0;
  group->actions.push_back(UndoAction{&f, before, target.kind == PathKind::File});
  return 0;
}

// Reads every group's record and judges its files; nothing changes. Returns 0 or the refusal.
MessageNumber JudgeGroups(bool force) {
  std::uint32_t bodyCrc = 0, bodySize = 0;
  PatchTie(&bodyCrc, &bodySize);
  bool any = false;
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    GroupUndo& group = Undo[g];
    Forget(&group);
    CurrentTargetRoot = Groups.targetRoot[g];
    SeekFromStart(Container.workingFile, Groups.groupStart[g]);
    if (!ReadScriptString(&CurrentBackupFolderName)) return FailedBeforeStaging("reading the patch", kMsgPatchBroken);
    if (!IsSafeBackupFolderName(CurrentBackupFolderName)) return FailedBeforeStaging("reading the patch", kMsgStructureError);
    const RunRecordRead read =
        ReadRunRecord(CurrentTargetRoot, g, CurrentBackupFolderName, bodyCrc, bodySize, &group.record);
    if (read == RunRecordRead::Missing) continue;
    // Damaged, another patch's, or not to be read now: the undo goes by no record of this
    // patch's.
    if (read != RunRecordRead::Readable) return FailedBeforeStaging("reading the record of the run", kMsgUndoNoRecord);
    group.hasRecord = any = true;
    for (const RecordedFile& f : group.record.files) {
      const MessageNumber r = JudgeFile(f, force, &group);
      if (r != 0) return r;
    }
  }
  if (!any) {
    CurrentTargetRoot = Groups.targetRoot[0];
    return FailedBeforeStaging("looking for the record of the run", kMsgUndoNoRecord);
  }
  return 0;
}

// The journal of every group's moves, before the first of them.
MessageNumber PlanUndo() {
  StartCommitPlan();
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    const GroupUndo& group = Undo[g];
    if (group.actions.empty()) continue;
    CurrentTargetRoot = Groups.targetRoot[g];
    CurrentBackupFolderName = group.record.backupFolderName;
    MessageNumber r = EnsureWorkFolder(g);
    for (const UndoAction& a : group.actions) {
      const RecordKind kind = a.bringBack ? (a.takeOut ? RecordKind::kPatchedFile : RecordKind::kAddedFile)
                                          : RecordKind::kObsoleteFile;
      // Only an added file taken out has folders made for it to remove.
      const std::uint16_t created = a.bringBack ? 0 : a.file->created;
      if (r == 0) r = PlanUndoEntry(g, kind, a.file->fileName, a.takeOut, created);
    }
    if (r != 0) return r;
  }
  return WriteCommitJournals();
}

MessageNumber CommitUndo() {
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    const GroupPlan& plan = CommitRun.plans[g];
    if (!plan.planned) continue;
    CurrentTargetRoot = plan.targetRoot;
    for (const JournalEntry& e : plan.journal.entries) {
      CurrentRecord.fileName = e.fileName;
      FailedRecordName = e.fileName;
      LogMessage(kMsgUndoingFile);
      const MessageNumber r = CommitUndoEntry(plan, e);
      if (r != 0) return r;
      LogMessage(kMsgDone);
    }
  }
  FailedRecordName.clear();
  return 0;
}

// Every recorded registry value back as it was, the last written first. Returns 0 or
// kMsgRegistryAccessFailed.
MessageNumber RestoreValues() {
  for (int g = Groups.lastGroup; g >= 0; --g) {
    const std::vector<RecordedValue>& values = Undo[g].record.values;
    for (auto v = values.rbegin(); v != values.rend(); ++v) {
      const RegistryKey key = OpenRegistryKey(v->rootKey, v->subKey.c_str(), kKeyAllAccess);
      // A value that was not there before is gone with its key too.
      if (key == 0 && !v->existed) continue;
      if (key == 0) return kMsgRegistryAccessFailed;
      const bool done = v->existed ? SetRegistryValue(key, v->valueName.c_str(), v->type, v->data.data(),
                                                       static_cast<std::uint32_t>(v->data.size()))
                                   : DeleteRegistryValue(key, v->valueName.c_str());
      CloseRegistryKey(key);
      if (!done) return kMsgRegistryAccessFailed;
    }
  }
  return 0;
}

// After the undo went through: the folders the run made for added files that were gone
// before it (the entries that took out the others removed theirs before the journal said
// Settled, see CommitUndoEntry), and those the old versions left empty in the backup folder;
// then the record, and last the backup folder where that leaves it empty. So an undo cut
// short here leaves at most that empty folder.
void RemoveRecordsAndFolders() {
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    const GroupUndo& group = Undo[g];
    if (!group.hasRecord) continue;
    const std::string& root = Groups.targetRoot[g];
    const std::string& backup = group.record.backupFolderName;
    for (const RecordedFile& f : group.record.files) {
      const std::string target = root + "\\" + f.fileName;
      if ((f.flags & kRecordedBefore) == 0 && f.created > 0)
        RemoveEmptyParentsBelow(target.c_str(), ParentFolder(root + "\\" + f.fileName.substr(0, f.created)));
      RemoveEmptyParentsBelow(BackupPathIn(root, backup, f.fileName).c_str(), root + "\\" + backup);
    }
    RemoveRunRecord(root, g, backup);
    RemoveEmptyParentsBelow(BackupPathIn(root, backup, RunRecordName(g)).c_str(), root);
  }
}

// The undo from the judgement on: journal, moves, registry, settled; rolled back on failure.
MessageNumber CarryOutUndo() {
  const char* step = "writing the journal of the undo";
  MessageNumber r = AbortRequested ? kMsgStoppedByUser : PlanUndo();
  if (r == 0) {
    step = "the moves of the undo";
    r = CommitUndo();
    // The undo waits for no restart: a file in use is a failure like any other, and says so
    // as the run says a file it cannot replace (7 would read as a restart accepted).
    if (r == kMsgFileInUse) r = kMsgReplacementInUse;
  }
  if (r == 0) {
    step = "restoring the registry values";
    r = RestoreValues();
  }
  if (r == 0 && !SettlePlan()) {
    step = "marking the journal of the undo settled";
    r = kResultJournalNotWritten;
  }
  if (r == 0) {
    RemoveRecordsAndFolders();
    CleanUpPass();
    return 0;
  }
  DiagnoseFailure(step, r, true);
  LogMessage(r);
  RollBackCommit();
  CleanUpPass();
  return r;
}

MessageNumber UndoOnLockedRoots(bool force) {
  MessageNumber r = StartRun(kMsgUndoStarting);
  if (r != 0) return r;
  TargetRootsUnlocker unlockOnReturn;
  r = SettleTargetRoots();
  if (r != 0) return r;
  r = JudgeGroups(force);
  return r != 0 ? r : CarryOutUndo();
}

}  // namespace

MessageNumber UndoRun(bool force) {
  const MessageNumber r = UndoOnLockedRoots(force);
  for (GroupUndo& group : Undo) Forget(&group);
  if (r != 0 && r != kResultRestartAccepted && r != kMsgRestartPending)
    RemoveRootsMadeForLock();
  else
    KeepRootsMadeForLock();
  return r;
}
