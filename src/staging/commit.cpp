#include "staging/commit.h"

#include <new>
#include <set>
#include <utility>
#include <vector>

#include "messages/diagnostics.h"
#include "platform/platform.h"
#include "staging/backup_path.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "state/staging_state.h"

namespace {

// The DOS time a committed file of `kind` gets from CurrentRecord; 0 keeps the file's own.
std::uint32_t NewFileTime(RecordKind kind) {
  switch (kind) {
    case RecordKind::kPatchedFile: return CurrentRecord.newTime;
    case RecordKind::kAddedFile: return CurrentRecord.fileTime;
    case RecordKind::kEndOfGroup:
    case RecordKind::kObsoleteFile:
    case RecordKind::kRegistryBlock:
      return 0;
  }
  return 0;
}

// The byte length of the part of `fileName` that names the outermost folder on its way that
// does not exist under `root` (0 when every folder is there); false when one cannot be told.
bool MissingFolderPrefix(const std::string& root, const std::string& fileName, std::uint16_t* length) {
  *length = 0;
  for (std::size_t i = 0; i < fileName.size(); i += CharacterLength(fileName.c_str() + i)) {
    if (fileName[i] != '\\' && fileName[i] != '/') continue;
    if (i == 0) continue;
    const PathKind kind = PathStatus((root + "\\" + fileName.substr(0, i)).c_str());
    if (kind == PathKind::Unknown) return false;
    if (kind == PathKind::Absent) {
      *length = static_cast<std::uint16_t>(i);
      return true;
    }
  }
  return true;
}

// RemoveEmptyParentsBelow, each removal flushed to the disk (in the folder that held the
// removed one) before the next. False when a flush fails.
bool RemoveEmptyFoldersMade(const std::string& path, const std::string& stop) {
  for (std::string folder = ParentFolder(path); folder.size() > stop.size(); folder = ParentFolder(folder)) {
    if (!RemoveFolder(folder.c_str())) return true;
    if (!FlushFolder(ParentFolder(folder).c_str())) return false;
  }
  return true;
}

// ForceFolders on the way to root + "\" + relative, noting the folders it made.
void ForceFoldersNoted(const std::string& root, const std::string& relative) {
  const std::string path = root + "\\" + relative;
  std::uint16_t missing = 0;
  const bool known = MissingFolderPrefix(root, relative, &missing);
  ForceFolders(path.c_str());
  if (known && missing > 0)
    CommitRun.foldersMadeThisRun.emplace_back(path, ParentFolder(root + "\\" + relative.substr(0, missing)));
}

void NoteMoved(const std::string& path) {
  const std::string identity = FileIdentity(path.c_str());
  if (!identity.empty()) CommitRun.filesMovedThisRun.insert(identity);
}

// A move that failed for want of room is a full disk (38); any other failure is `otherwise`.
MessageNumber MoveFailure(MessageNumber otherwise) {
  return LastFailureCause() == FailureCause::DiskFull ? kMsgDiskFull : otherwise;
}

// Whether every part of the record's name that exists under the root is listed by that very
// name (letter case aside), not reached through another one, as a short 8.3 alias reaches its
// long name: two records could otherwise name one file twice, unseen by any comparison of
// names. Returns 0, or 37 (with a diagnostic) when a part is another's alias or its state
// cannot be read.
MessageNumber CheckOwnName(const std::string& root, const std::string& fileName) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= fileName.size();) {
    const bool end = i == fileName.size();
    if (!end && fileName[i] != '\\' && fileName[i] != '/') {
      i += CharacterLength(fileName.c_str() + i);
      continue;
    }
    const std::string component = fileName.substr(start, i - start);
    const std::string path = root + "\\" + fileName.substr(0, i);
    if (!component.empty() && (end || CommitRun.foldersNamedAsListed.count(FoldedPath(path)) == 0)) {
      const PathKind kind = PathStatus(path.c_str());
      if (kind == PathKind::Absent) return 0;
      std::string longName;
      if (kind == PathKind::Unknown || !LongNameOf(path.c_str(), &longName)) return kMsgStructureError;
      if (FoldedPath(longName) != FoldedPath(component)) {
        if (DiagnosticsWanted())
          Diagnose(fileName + " in " + root + " is the file " + longName + " by another name: the patch must name it by its own");
        return kMsgStructureError;
      }
      if (!end) CommitRun.foldersNamedAsListed.insert(FoldedPath(path));
    }
    if (end) return 0;
    start = ++i;
  }
  return 0;
}

// The entries of the work folder and of every folder in it that holds a staged file reach the
// disk before the journal says Committing: the moves rely on them, and so do the ones
// scheduled for the restart. (The folders themselves were flushed as they were made.)
bool FlushStagedFolders(const GroupPlan& plan) {
  std::set<std::string> folders = {plan.workFolder};
  for (const JournalEntry& e : plan.journal.entries) {
    // An undo's entries move nothing out of the work folder (what they bring back lies in the
    // backup folder, on the disk since the run that put it there).
    if ((e.flags & kEntryStaged) == 0 || (e.flags & kEntryUndo) != 0) continue;
    for (std::string f = ParentFolder(plan.workFolder + "\\" + e.fileName); f.size() > plan.workFolder.size();
         f = ParentFolder(f))
      folders.insert(f);
  }
  for (const std::string& folder : folders)
    if (!FlushFolder(folder.c_str())) return false;
  return true;
}

}  // namespace

std::string TargetPath() { return CurrentTargetRoot + "\\" + CurrentRecord.fileName; }

std::string BackupPath() { return BackupPathIn(CurrentTargetRoot, CurrentBackupFolderName, CurrentRecord.fileName); }

// The record is made anew in its place rather than assigned from an empty one: the same
// result, without a second set of twenty plans to build, move and destroy in velumor.exe.
void StartCommitPlan() {
  CommitRun.~CommitRunState();
  ::new (&CommitRun) CommitRunState();
}

namespace {

// The group's commit plan, started for this group's target root, work folder and backup
// folder the first time a record is planned in it.
GroupPlan& StartedPlan(int group) {
  GroupPlan& plan = CommitRun.plans[group];
  if (!plan.planned) {
    plan.planned = true;
    plan.targetRoot = CurrentTargetRoot;
    plan.workFolder = WorkFolders[group].path;
    plan.journal.backupFolderName = CurrentBackupFolderName;
  }
  return plan;
}

}  // namespace

MessageNumber PlanRecord(int group, RecordKind kind) {
  if (!PassActsOn(RecordPass::kPlan, kind)) return 0;
  GroupPlan& plan = StartedPlan(group);
  JournalEntry entry;
  entry.kind = kind;
  entry.fileName = CurrentRecord.fileName;
  const MessageNumber named = CheckOwnName(CurrentTargetRoot, CurrentRecord.fileName);
  if (named != 0) return named;
  const PathKind atTarget = PathStatus(TargetPath().c_str());
  if (atTarget == PathKind::Unknown) return kMsgStructureError;
  if (atTarget == PathKind::File) entry.flags |= kEntryHadTarget;
  if (BringsNewFile(kind)) {
    const PathKind atStaged = PathStatus(StagedFilePath(group).c_str());
    if (atStaged == PathKind::Unknown) return kMsgStructureError;
    if (atStaged == PathKind::File) entry.flags |= kEntryStaged;
    if (!MissingFolderPrefix(CurrentTargetRoot, CurrentRecord.fileName, &entry.created)) return kMsgStructureError;
  }
  // Records that will move nothing need no undoing.
  const bool moves = BringsNewFile(kind) ? (entry.flags & kEntryStaged) != 0 : (entry.flags & kEntryHadTarget) != 0;
  if (moves) plan.journal.entries.push_back(entry);
  return 0;
}

MessageNumber WriteCommitJournals() {
  for (GroupPlan& plan : CommitRun.plans) {
    if (!plan.planned) continue;
    if (!FlushStagedFolders(plan)) return kResultJournalNotWritten;
    if (!WriteCommitEntries(plan.workFolder, plan.journal.backupFolderName, plan.journal.entries)) return kResultJournalNotWritten;
    plan.journal.state = JournalState::Committing;
  }
  return 0;
}

bool IsBackupOfThisRun(const std::string& backupPath) {
  return CommitRun.backupsOfThisRun.count(FoldedPath(backupPath)) != 0 || MovedByThisRun(backupPath);
}

bool MovedByThisRun(const std::string& path) {
  const std::string identity = FileIdentity(path.c_str());
  return !identity.empty() && CommitRun.filesMovedThisRun.count(identity) != 0;
}

bool ClearStaleBackup(const std::string& backupPath) {
  switch (PathStatus(backupPath.c_str())) {
    case PathKind::Absent:
      return true;
    case PathKind::File:
      return !IsBackupOfThisRun(backupPath) && ForceDeleteFile(backupPath.c_str());
    default:  // a folder in the way, or a state that cannot be read
      return false;
  }
}

MessageNumber BackUpTarget(const std::string& targetPath, bool* moved) {
  *moved = false;
  // Asked without opening it: a file that another program holds open for writing does not
  // open, yet it is there, and it is moved aside or found in use like any other.
  switch (PathStatus(targetPath.c_str())) {
    case PathKind::File:
      break;
    case PathKind::Unknown:
      return kMsgStructureError;
    default:  // nothing there, or a folder: no file to back up
      return 0;
  }
  const std::string backupPath = BackupPath();
  const std::string backupKey = FoldedPath(backupPath);
  // The commit deletes what lies at the backup path: never the file itself, never a backup
  // this run made (the only copy of an old version), however the names that reach them are
  // spelled. Nor does an obsolete record take away a file this run moved in (another name of
  // it): nothing would come in its place. A later group that replaces such a file again moves
  // in a file of its own, and the first group's backup keeps the old version.
  if (backupKey == FoldedPath(targetPath) || CommitRun.backupsOfThisRun.count(backupKey) != 0 ||
      (!BringsNewFile(CurrentRecord.kind) && MovedByThisRun(targetPath)))
    return kResultBackupPathTaken;
  ForceFoldersNoted(CurrentTargetRoot, BackupPathBelowRoot(CurrentBackupFolderName, CurrentRecord.fileName));
  if (!ClearStaleBackup(backupPath)) return kResultBackupPathTaken;
  if (!MoveFileTo(targetPath.c_str(), backupPath.c_str())) return MoveFailure(kMsgFileInUse);
  CommitRun.backupsOfThisRun.insert(backupKey);
  NoteMoved(backupPath);
  *moved = true;
  return 0;
}

MessageNumber CommitRecord(int group, RecordKind kind) {
  if (!PassActsOn(RecordPass::kCommit, kind)) return 0;
  const std::string targetPath = TargetPath();
  bool moved = false;

  if (!BringsNewFile(kind)) {
    // Obsolete files only move aside: no folders are made, no time set, none removed.
    return BackUpTarget(targetPath, &moved);
  }

  const std::string staged = StagedFilePath(group);
  ForceFoldersNoted(CurrentTargetRoot, CurrentRecord.fileName);
  // Whether something was staged must not depend on opening the staged file, nor may a state
  // that cannot be read pass for "nothing staged": either would be taken for "already new",
  // and the run would end as a success with the old file in place.
  const PathKind atStaged = PathStatus(staged.c_str());
  if (atStaged == PathKind::Unknown) return kMsgStructureError;
  if (atStaged == PathKind::File) {
    const MessageNumber r = BackUpTarget(targetPath, &moved);
    if (r != 0) return r;
    if (!MoveFileTo(staged.c_str(), targetPath.c_str())) return MoveFailure(kMsgStructureError);
    NoteMoved(targetPath);
  }

  const std::uint32_t stamp = NewFileTime(kind);
  if (stamp != 0) {
    const FileHandle file = OpenFileReadWrite(targetPath.c_str());
    if (file != 0) {
      SetFileDosTime(file, stamp);
      CloseFile(file);
    }
  }
  RemoveEmptyParentsBelow(staged.c_str(), CurrentTargetRoot);
  return 0;
}

bool RollBackCommit() {
  bool undone = true;
  for (int g = kMaxLocationGroups - 1; g >= 0; --g) {
    GroupPlan& plan = CommitRun.plans[g];
    if (!plan.planned) continue;
    if (UndoJournal(plan.targetRoot, plan.workFolder, plan.journal))
      plan.journal.state = JournalState::Settled;
    else
      undone = false;
  }
  for (auto made = CommitRun.foldersMadeThisRun.rbegin(); made != CommitRun.foldersMadeThisRun.rend(); ++made)
    RemoveEmptyParentsBelow(made->first.c_str(), made->second);
  return undone;
}

bool MarkPlannedJournals(JournalState state) {
  bool marked = true;
  for (GroupPlan& plan : CommitRun.plans) {
    if (!plan.planned) continue;
    if (SetJournalState(plan.workFolder, state))
      plan.journal.state = state;
    else
      marked = false;
  }
  return marked;
}

bool SettlePlan() {
  bool settled = true;
  for (GroupPlan& plan : CommitRun.plans) {
    if (!plan.planned) continue;
    // A journal left reading Committing would have the next run undo this complete commit. One
    // failed write is tried again; where the mark cannot be had, the folder may still go, and
    // with it the journal.
    const std::string& folder = plan.workFolder;
    Journal unused;
    if (SetJournalState(folder, JournalState::Settled) || SetJournalState(folder, JournalState::Settled) ||
        ((RemoveWorkFolderTree(folder) || RemoveWorkFolderTree(folder)) &&
         ReadJournal(folder, &unused) == JournalRead::Missing))
      plan.journal.state = JournalState::Settled;
    else
      settled = false;
  }
  return settled;
}

bool WorkFolderStillNeeded(int group) {
  const GroupPlan& plan = CommitRun.plans[group];
  return plan.planned &&
         (plan.journal.state == JournalState::Committing || plan.journal.state == JournalState::Deferred);
}

MessageNumber PlanUndoEntry(int group, RecordKind kind, const std::string& fileName, bool hadTarget,
                            std::uint16_t created) {
  GroupPlan& plan = StartedPlan(group);
  JournalEntry entry;
  entry.kind = kind;
  entry.fileName = fileName;
  entry.flags = kEntryUndo | (hadTarget ? kEntryHadTarget : 0);
  entry.created = created;
  if (BringsNewFile(kind)) {
    entry.flags |= kEntryStaged;
    if (!MissingFolderPrefix(CurrentTargetRoot, fileName, &entry.created)) return kMsgStructureError;
  }
  plan.journal.entries.push_back(entry);
  return 0;
}

MessageNumber CommitUndoEntry(const GroupPlan& plan, const JournalEntry& entry) {
  const std::string target = plan.targetRoot + "\\" + entry.fileName;
  if ((entry.flags & kEntryHadTarget) != 0) {
    const std::string aside = plan.workFolder + "\\" + entry.fileName;
    ForceFolders(aside.c_str());
    if (!MoveFileTo(target.c_str(), aside.c_str())) return MoveFailure(kMsgFileInUse);
    // An added file taken out: the folders the run made for it go with it, while the journal
    // still reads Committing, and reach the disk before it says Settled. (A rollback makes
    // them again for the file it brings back.) Settled first, they could stay for a run that
    // then finds them there, makes none, and leaves a record that no longer names them.
    if ((entry.flags & kEntryStaged) == 0 && entry.created > 0 &&
        !RemoveEmptyFoldersMade(target, ParentFolder(plan.targetRoot + "\\" + entry.fileName.substr(0, entry.created))))
      return kResultJournalNotWritten;
  }
  if ((entry.flags & kEntryStaged) != 0) {
    const std::string old = BackupPathIn(plan.targetRoot, plan.journal.backupFolderName, entry.fileName);
    ForceFoldersNoted(plan.targetRoot, entry.fileName);
    if (!MoveFileTo(old.c_str(), target.c_str())) return MoveFailure(kMsgStructureError);
  }
  return 0;
}
