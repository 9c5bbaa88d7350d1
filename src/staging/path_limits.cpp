#include "staging/path_limits.h"

#include <string>

#include "messages/diagnostics.h"
#include "platform/platform.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/journal.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// A file path and, since the run may make every folder on its way, the folder that holds it.
bool Fits(const std::string& path, bool folder, const char* what) {
  PathLimit over;
  if (!PathWithinLimits(path.c_str(), folder, &over)) {
    if (DiagnosticsWanted())
      Diagnose(std::string(over.component ? "a component of " : "") + what + " " + path + " is " +
               std::to_string(over.length) + " characters long, beyond the " + std::to_string(over.limit) +
               " that the system takes (" + over.name + ")");
    return false;
  }
  return folder || Fits(ParentFolder(path), true, (std::string("the folder of ") + what).c_str());
}

}  // namespace

MessageNumber CheckPathLimits(int group, RecordKind kind) {
  if (!PassActsOn(RecordPass::kPathLimits, kind)) return 0;
  // The group's own paths once (the lock file was measured with the root, before the lock);
  // then each record's.
  WorkFolder& work = WorkFolders[group];
  if (!work.measured) {
    if (!Fits(work.path, true, "the work folder") || !Fits(work.path + "\\" + kJournalName, false, "the journal") ||
        !Fits(work.path + "\\BINTMP1.TMP", false, "the scratch file"))
      return kMsgCannotUpdateFolder;
    work.measured = true;
  }
  const bool fits = Fits(TargetPath(), false, "the target") && Fits(BackupPath(), false, "the backup path") &&
                    (!BringsNewFile(kind) || Fits(StagedFilePath(group), false, "the staged file"));
  return fits ? 0 : kMsgCannotUpdateFolder;
}

MessageNumber CheckRootPathLimits() {
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    const std::string& root = Groups.targetRoot[g];
    if (!Fits(root + "\\" + kFolderLockName, false, "the lock file") ||
        !Fits(WorkFolderPath(root, 0), true, "the work folder")) {
      CurrentTargetRoot = root;
      return kMsgCannotUpdateFolder;
    }
  }
  return 0;
}
