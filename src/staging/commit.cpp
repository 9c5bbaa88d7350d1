#include "staging/commit.h"

#include <set>
#include <vector>

#include "platform/platform.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// What the commit of one group will move, in record order, and where: its journal as this
// run wrote it (the state is what the journal on disk reads).
struct GroupPlan {
  bool planned = false;
  std::string targetRoot, workFolder;
  Journal journal;
};
GroupPlan plans[kMaxLocationGroups];

// The backup paths this run moved a file to, as Windows compares them: a second file may
// never take such a place, since the first one's old version would go.
std::set<std::string> backupsOfThisRun;

bool IsFileRecord(std::uint8_t kind) {
  return kind == kPatchedFile || kind == kAddedFile || kind == kObsoleteFile;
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

// The entries of the work folder and of every folder in it that holds a staged file reach the
// disk before the journal says Committing: the moves rely on them, and so do the ones
// scheduled for the restart. (The folders themselves were flushed as they were made.)
bool FlushStagedFolders(const GroupPlan& plan) {
  std::set<std::string> folders = {plan.workFolder};
  for (const JournalEntry& e : plan.journal.entries) {
    if ((e.flags & kEntryStaged) == 0) continue;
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

std::string BackupPath() {
  return CurrentTargetRoot + "\\" + CurrentBackupFolderName + "\\" + CurrentRecord.fileName;
}

void ResetCommitCounter() {
  for (GroupPlan& plan : plans) plan = GroupPlan{};
  backupsOfThisRun.clear();
}

MessageNumber PlanRecord(int group, std::uint8_t kind) {
  if (!IsFileRecord(kind)) return 0;
  GroupPlan& plan = plans[group];
  if (!plan.planned) {
    plan.planned = true;
    plan.targetRoot = CurrentTargetRoot;
    plan.workFolder = WorkFolders[group].path;
    plan.journal.backupFolderName = CurrentBackupFolderName;
  }
  JournalEntry entry;
  entry.kind = kind;
  entry.fileName = CurrentRecord.fileName;
  const PathKind atTarget = PathStatus(TargetPath().c_str());
  if (atTarget == PathKind::Unknown) return kMsgStructureError;
  if (atTarget == PathKind::File) entry.flags |= kEntryHadTarget;
  if (kind != kObsoleteFile) {
    const PathKind atStaged = PathStatus(StagedFilePath(group).c_str());
    if (atStaged == PathKind::Unknown) return kMsgStructureError;
    if (atStaged == PathKind::File) entry.flags |= kEntryStaged;
    if (!MissingFolderPrefix(CurrentTargetRoot, CurrentRecord.fileName, &entry.created)) return kMsgStructureError;
  }
  // Records that will move nothing need no undoing.
  const bool moves = kind == kObsoleteFile ? (entry.flags & kEntryHadTarget) != 0 : (entry.flags & kEntryStaged) != 0;
  if (moves) plan.journal.entries.push_back(entry);
  return 0;
}

MessageNumber WriteCommitJournals() {
  for (GroupPlan& plan : plans) {
    if (!plan.planned) continue;
    if (!FlushStagedFolders(plan)) return kMsgDiskFull;
    if (!WriteCommitEntries(plan.workFolder, plan.journal.backupFolderName, plan.journal.entries)) return kMsgDiskFull;
    plan.journal.state = JournalState::Committing;
  }
  return 0;
}

bool IsBackupOfThisRun(const std::string& backupPath) { return backupsOfThisRun.count(FoldedPath(backupPath)) != 0; }

MessageNumber BackUpTarget(const std::string& targetPath, bool* moved) {
  *moved = false;
  if (!FileExists(targetPath.c_str())) return 0;
  const std::string backupPath = BackupPath();
  const std::string backupKey = FoldedPath(backupPath);
  // The commit deletes what lies at the backup path: never the file itself, never a backup
  // this run made (the only copy of an old version).
  if (backupKey == FoldedPath(targetPath) || backupsOfThisRun.count(backupKey) != 0) return kMsgReplacementInUse;
  ForceFolders(backupPath.c_str());
  switch (PathStatus(backupPath.c_str())) {
    case PathKind::Absent:
      break;
    case PathKind::File:
      if (!ForceDeleteFile(backupPath.c_str())) return kMsgReplacementInUse;
      break;
    default:  // a folder in the way, or a state that cannot be read
      return kMsgReplacementInUse;
  }
  if (!MoveFileTo(targetPath.c_str(), backupPath.c_str())) return kMsgFileInUse;
  backupsOfThisRun.insert(backupKey);
  *moved = true;
  return 0;
}

MessageNumber CommitRecord(int group, std::uint8_t kind) {
  if (!IsFileRecord(kind)) return 0;
  const std::string targetPath = TargetPath();
  bool moved = false;

  if (kind == kObsoleteFile) {
    // Obsolete files only move aside: no folders are made, no time set, none removed.
    return BackUpTarget(targetPath, &moved);
  }

  const std::string staged = StagedFilePath(group);
  ForceFolders(targetPath.c_str());
  // Whether something was staged must not depend on opening the staged file, nor may a state
  // that cannot be read pass for "nothing staged": either would be taken for "already new",
  // and the run would end as a success with the old file in place.
  const PathKind atStaged = PathStatus(staged.c_str());
  if (atStaged == PathKind::Unknown) return kMsgStructureError;
  if (atStaged == PathKind::File) {
    const MessageNumber r = BackUpTarget(targetPath, &moved);
    if (r != 0) return r;
    if (!MoveFileTo(staged.c_str(), targetPath.c_str())) return kMsgStructureError;
  }

  const std::uint32_t stamp = kind == kPatchedFile ? CurrentRecord.newTime : CurrentRecord.fileTime;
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
    GroupPlan& plan = plans[g];
    if (!plan.planned) continue;
    if (UndoJournal(plan.targetRoot, plan.workFolder, plan.journal))
      plan.journal.state = JournalState::Settled;
    else
      undone = false;
  }
  return undone;
}

bool MarkPlannedJournals(JournalState state) {
  bool marked = true;
  for (GroupPlan& plan : plans) {
    if (!plan.planned) continue;
    if (SetJournalState(plan.workFolder, state))
      plan.journal.state = state;
    else
      marked = false;
  }
  return marked;
}

void SettlePlan() {
  MarkPlannedJournals(JournalState::Settled);
  for (GroupPlan& plan : plans) plan.journal.state = JournalState::Settled;
}

bool WorkFolderStillNeeded(int group) {
  const GroupPlan& plan = plans[group];
  return plan.planned &&
         (plan.journal.state == JournalState::Committing || plan.journal.state == JournalState::Deferred);
}
