// Work folders (PATCH<n>.TMP inside a target root), the two alternating scratch files of
// chained delta steps, and staging of files that the patch carries whole.
#pragma once

#include <set>
#include <string>

#include "platform/platform.h"
#include "state/process_state.h"

// The work folder of number n in a target root: target root + "\PATCH" + n + ".TMP".
std::string WorkFolderPath(const std::string& targetRoot, unsigned long n);

// What PathStatus says of a target root's work folders, asked through one listing of the root:
// a number whose name (as Windows folds it) is not in the listing is Absent, and only the
// others are asked for. A root of thousands of files is read once, not once for each number.
// When the root cannot be listed, every number is asked for on its own.
class WorkFolderStatus {
 public:
  explicit WorkFolderStatus(const std::string& targetRoot);
  PathKind Of(unsigned long n) const;
  // Whether the listing shows a symbolic link or junction of that name (never a work folder:
  // the run makes its own as folders).
  bool ListedAsLink(unsigned long n) const;
  // Whether the listing names anything of that name: a file, a folder or a link (a dangling
  // one too, which its status gives as absent). False when the root could not be listed.
  bool Listed(unsigned long n) const;

 private:
  std::string targetRoot_;
  bool listed_ = false;
  std::set<std::string> foldedNames_;
  std::set<std::string> foldedLinks_;
};

// Whether a work folder (PATCH0.TMP to PATCH63.TMP, where an earlier run's would be) lies in
// the target root.
bool HasWorkFolders(const std::string& targetRoot);

// Creates the target root where missing and in it the first free PATCH<n>.TMP (n = 0, 1, ...):
// the first name that nothing has taken (its status is absent and the root's listing has no
// entry of it), so that a file, a link or a folder of that name that an earlier run or
// someone else left never stops the run. Hands back the candidate's path in `workFolder` also
// on failure; returns 0, or kMsgCannotCreateWorkFolder when the folder cannot be created.
MessageNumber CreateWorkFolder(const std::string& targetRoot, std::string* workFolder);

// A new scratch file in the work folder: BINTMP1.TMP and BINTMP2.TMP by turns, so two calls in
// a row always give different names. A stale file of that name is deleted first and the work
// folder made again if it is gone. Returns the handle (0 on failure) and the path.
FileHandle CreateScratchFile(const std::string& workFolder, std::string* path);

// Stages CurrentRecord's AddedFile in group g's work folder under its file name and logs
// kMsgDone. Returns 0, or kMsgDiskFull when the file cannot be created or its data copied.
MessageNumber StageAddedFile(int group);

// The staged file of CurrentRecord in group g: work folder + "\" + fileName.
std::string StagedFilePath(int group);
