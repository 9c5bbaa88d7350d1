#include "staging/commit.h"

#include <vector>

#include "platform/platform.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// How far the commit pass came: one count per file record it got past, over all groups.
std::int32_t commitCounter;
// Per counted record, in commit order: whether this run moved its target into the backup
// folder. The rollback restores only those, so that a backup an earlier successful run left
// behind never replaces a file this run did not touch.
std::vector<bool> movedAside;
// Records the rollback pass has seen while the counter was above 0.
std::size_t rolledBack;

bool IsFileRecord(std::uint8_t kind) {
  return kind == kPatchedFile || kind == kAddedFile || kind == kObsoleteFile;
}

void Count(bool moved) {
  ++commitCounter;
  movedAside.push_back(moved);
}

}  // namespace

std::string TargetPath() { return CurrentTargetRoot + "\\" + CurrentRecord.fileName; }

std::string BackupPath() {
  return CurrentTargetRoot + "\\" + CurrentBackupFolderName + "\\" + CurrentRecord.fileName;
}

void ResetCommitCounter() {
  commitCounter = 0;
  movedAside.clear();
  rolledBack = 0;
}

MessageNumber BackUpTarget(const std::string& targetPath, bool* moved) {
  *moved = false;
  if (!FileExists(targetPath.c_str())) return 0;
  const std::string backupPath = BackupPath();
  ForceFolders(backupPath.c_str());
  if (FileExists(backupPath.c_str()) && !ForceDeleteFile(backupPath.c_str())) return 8;
  if (!MoveFileTo(targetPath.c_str(), backupPath.c_str())) return 7;
  *moved = true;
  return 0;
}

MessageNumber CommitRecord(int group, std::uint8_t kind) {
  if (!IsFileRecord(kind)) return 0;
  const std::string targetPath = TargetPath();
  bool moved = false;

  if (kind == kObsoleteFile) {
    // Obsolete files only move aside: no folders are made, no time set, none removed.
    if (FileExists(targetPath.c_str())) {
      const MessageNumber r = BackUpTarget(targetPath, &moved);
      if (r != 0) return r;
    }
    Count(moved);
    return 0;
  }

  const std::string staged = StagedFilePath(group);
  ForceFolders(targetPath.c_str());
  // Whether something was staged must not depend on opening the staged file: one that cannot
  // be opened just now would be taken for "already new", and the run would end as a success
  // with the old file in place.
  if (FileIsPresent(staged.c_str())) {
    const MessageNumber r = BackUpTarget(targetPath, &moved);
    if (r != 0) return r;
    Count(moved);
    if (!MoveFileTo(staged.c_str(), targetPath.c_str())) return 37;
  } else {
    Count(false);  // already new, or an optional file without an old version
  }

  const std::uint32_t stamp = kind == kPatchedFile ? CurrentRecord.newTime : CurrentRecord.fileTime;
  if (stamp != 0) {
    const FileHandle file = OpenFileReadWrite(targetPath.c_str());
    if (file != 0) {
      SetFileDosTime(file, stamp);
      CloseFile(file);
    }
  }
  RemoveEmptyParents(staged.c_str());
  return 0;
}

MessageNumber RollBackRecord(int, std::uint8_t kind) {
  if (!IsFileRecord(kind) || commitCounter <= 0) return 0;
  const bool restore = rolledBack < movedAside.size() && movedAside[rolledBack];
  ++rolledBack;
  const std::string backupPath = BackupPath();
  if (restore && FileIsPresent(backupPath.c_str())) {
    const std::string targetPath = TargetPath();
    ForceDeleteFile(targetPath.c_str());
    MoveFileTo(backupPath.c_str(), targetPath.c_str());
    RemoveEmptyParents(backupPath.c_str());
  }
  --commitCounter;
  return 0;
}

MessageNumber CleanUpRecord(int group, std::uint8_t kind) {
  if (kind != kPatchedFile && kind != kAddedFile) return 0;
  const std::string staged = StagedFilePath(group);
  ForceDeleteFile(staged.c_str());
  // A scratch file whose deletion failed during the rebuild would keep the work folder.
  if (kind == kPatchedFile) DeleteScratchFiles(WorkFolderTable[group]);
  RemoveEmptyParents(staged.c_str());
  return 0;
}
