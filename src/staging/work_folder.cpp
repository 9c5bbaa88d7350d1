#include "staging/work_folder.h"

#include <cstring>
#include <utility>

#include "container/container.h"
#include "messages/progress_log.h"
#include "platform/name_folding.h"
#include "staging/file_walks.h"
#include "state/engine_state.h"
#include "state/staging_state.h"

namespace {

// Copies of whole files go through this buffer; the byte stream is what counts, not the block.
constexpr std::uint32_t kCopyBlockSize = 64 * 1024;

// Upper case already, so also its own FoldedPath.
std::string WorkFolderName(unsigned long n) { return "PATCH" + std::to_string(n) + ".TMP"; }

}  // namespace

std::string WorkFolderPath(const std::string& targetRoot, unsigned long n) {
  return targetRoot + "\\" + WorkFolderName(n);
}

WorkFolderStatus::WorkFolderStatus(const std::string& targetRoot) : targetRoot_(targetRoot) {
  std::vector<FolderEntry> entries;
  listed_ = ListFolder(targetRoot.c_str(), &entries);
  // Only names that could be a work folder's are kept: a root may hold many thousands.
  for (const FolderEntry& e : entries) {
    std::string folded = FoldedPath(e.name);
    if (folded.compare(0, 5, "PATCH") != 0) continue;
    if (e.isLink) foldedLinks_.insert(folded);
    foldedNames_.insert(std::move(folded));
  }
}

PathKind WorkFolderStatus::Of(unsigned long n) const {
  if (listed_ && foldedNames_.count(WorkFolderName(n)) == 0) return PathKind::Absent;
  return PathStatus(WorkFolderPath(targetRoot_, n).c_str());
}

bool WorkFolderStatus::ListedAsLink(unsigned long n) const { return foldedLinks_.count(WorkFolderName(n)) != 0; }

bool WorkFolderStatus::Listed(unsigned long n) const {
  return listed_ && foldedNames_.count(WorkFolderName(n)) != 0;
}

bool HasWorkFolders(const std::string& targetRoot) {
  const WorkFolderStatus status(targetRoot);
  for (unsigned long n = 0; n < 64; ++n)
    if (status.Of(n) != PathKind::Absent) return true;
  return false;
}

MessageNumber CreateWorkFolder(const std::string& targetRoot, std::string* workFolder) {
  ForceFolders((targetRoot + "\\x").c_str());
  // A name whose status cannot be told is passed over too (taking it for free might take
  // another's folder), but only so often: a root whose names cannot be told at all ends.
  constexpr unsigned kMostUntold = 64;
  unsigned untold = 0;
  const WorkFolderStatus status(targetRoot);
  for (unsigned long n = 0;; ++n) {
    *workFolder = WorkFolderPath(targetRoot, n);
    const PathKind kind = status.Of(n);
    if (kind == PathKind::Unknown) {
      if (++untold > kMostUntold) return kMsgCannotCreateWorkFolder;
      continue;
    }
    // A dangling link reads as absent through its status; the listing still names it.
    if (kind != PathKind::Absent || status.Listed(n)) continue;
    if (CreateFolder(workFolder->c_str())) return 0;
    // Taken in the meantime, or by a link that no listing showed: the next name. Any other
    // failure is the root's own.
    if (PathStatus(workFolder->c_str()) == PathKind::Absent && !WorkFolderStatus(targetRoot).Listed(n))
      return kMsgCannotCreateWorkFolder;
  }
}

FileHandle CreateScratchFile(const std::string& workFolder, std::string* path) {
  *path = workFolder + (ScratchFiles.first ? "\\BINTMP1.TMP" : "\\BINTMP2.TMP");
  ForceDeleteFile(path->c_str());
  ForceFolders(path->c_str());
  const FileHandle file = CreateNewFile(path->c_str());
  ScratchFiles.first = !ScratchFiles.first;
  return file;
}

std::string StagedFilePath(int group) { return WorkFolders[group].path + "\\" + CurrentRecord.fileName; }

namespace {

// Whether the file at the added file's target already holds exactly the patch's bytes: then a
// run before this one put it there, and nothing is staged, so that the commit neither moves it
// into the backup folder (among the old versions) nor replaces it.
bool AddedFileAlreadyThere() {
  const std::string target = CurrentTargetRoot + "\\" + CurrentRecord.fileName;
  if (PathStatus(target.c_str()) != PathKind::File) return false;
  const FileHandle file = OpenFileRead(target.c_str());
  if (file == 0) return false;
  static std::uint8_t installed[kCopyBlockSize];
  static std::uint8_t carried[kCopyBlockSize];
  bool same = FileLength(file) == CurrentRecord.dataLength && SeekFromStart(file, 0) == 0 &&
              SeekFromStart(Container.workingFile, CurrentRecord.dataOffset) == CurrentRecord.dataOffset;
  for (std::uint32_t left = CurrentRecord.dataLength; left > 0 && same;) {
    const std::uint32_t n = left < kCopyBlockSize ? left : kCopyBlockSize;
    same = ReadBlock(file, installed, n) && ReadBlock(Container.workingFile, carried, n) &&
           std::memcmp(installed, carried, n) == 0;
    left -= n;
  }
  CloseFile(file);
  return same;
}

}  // namespace

MessageNumber StageAddedFile(int group) {
  // The log says what it always said of an added file: the line ends with "done".
  if (AddedFileAlreadyThere()) {
    LogMessage(kMsgDone);
    return 0;
  }
  const std::string path = StagedFilePath(group);
  ForceFolders(path.c_str());
  SeekFromStart(Container.workingFile, CurrentRecord.dataOffset);
  const FileHandle file = CreateNewFile(path.c_str());
  if (file == 0) return kMsgDiskFull;
  static std::uint8_t buffer[kCopyBlockSize];
  bool copied = true;
  for (std::uint32_t left = CurrentRecord.dataLength; left > 0 && copied;) {
    const std::uint32_t n = left < kCopyBlockSize ? left : kCopyBlockSize;
    copied = ReadBlock(Container.workingFile, buffer, n) && WriteBlock(file, buffer, n);
    left -= n;
  }
  // The staged file reaches the disk before the commit relies on it.
  copied = copied && FlushFile(file);
  CloseFile(file);
  if (!copied) return kMsgDiskFull;
  LogMessage(kMsgDone);
  return 0;
}
