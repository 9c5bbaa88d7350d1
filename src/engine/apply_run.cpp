#include "engine/apply_run.h"

#include "container/container.h"
#include "engine/script_reader.h"
#include "engine/target_roots.h"
#include "engine/version_identification.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "staging/commit.h"
#include "staging/deferred.h"
#include "staging/registry_block.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// "更新程式可能需要重新開機才能夠生效喔" (the update may need a restart to take effect), Big5.
const char kRestartCaption[] =
    "\xA7\xF3\xB7\x73\xB5\x7B\xA6\xA1\xA5\x69\xAF\xE0\xBB\xDD\xAD\x6E\xAD\xAB\xB7\x73\xB6\x7D"
    "\xBE\xF7\xA4\x7E\xAF\xE0\xB0\xF7\xA5\xCD\xAE\xC4\xB3\xE1";

}  // namespace

// The work folders made for this run go where they are empty: a staged file takes its emptied
// folders with it as it goes, but a group that staged nothing (only obsolete files or
// registry blocks) would otherwise leave its work folder behind in the target root.
// RemoveFolder takes only an empty folder.
void CleanUpPass() {
  ForEachGroup(CleanUpRecord, false);
  for (int g = 0; g <= Groups.lastGroup; ++g)
    if (WorkFolderMade[g]) RemoveFolder(WorkFolderTable[g].c_str());
}

MessageNumber RunGroup(int group, RecordHandler handler) {
  if (WorkFolderTable[group].empty()) {
    const MessageNumber r = CreateWorkFolder(Groups.targetRoot[group], &WorkFolderTable[group]);
    WorkFolderRoot[group] = Groups.targetRoot[group];
    WorkFolderMade[group] = r == 0;
    if (r != 0) return r;
  }
  for (;;) {
    std::uint8_t kind = 0;
    if (!ReadRecord(&kind)) return 37;
    if (kind == kEndOfGroup) return 0;
    // Handlers read bulk data from the record's dataOffset; the next record starts at the end
    // of this one, wherever the handler left the position.
    const std::uint32_t recordEnd = FilePosition(Container.workingFile);
    const MessageNumber r = handler(group, kind);
    if (r != 0) return r;
    SeekFromStart(Container.workingFile, recordEnd);
  }
}

MessageNumber ForEachGroup(RecordHandler handler, bool stopOnError) {
  MessageNumber firstError = 0;
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    SeekFromStart(Container.workingFile, Groups.groupStart[g]);
    if (stopOnError && AbortRequested) return 13;
    if (!ReadScriptString(&CurrentBackupFolderName)) return 1;
    // An empty name would make a file's backup path the file's own path, and a name that
    // leaves the target root would let a damaged patch move files outside it.
    if (!IsSafeBackupFolderName(CurrentBackupFolderName)) {
      if (stopOnError) return 37;
      if (firstError == 0) firstError = 37;
      continue;
    }
    CurrentTargetRoot = Groups.targetRoot[g];
    const MessageNumber r = RunGroup(g, handler);
    if (r != 0) {
      if (stopOnError) return r;
      if (firstError == 0) firstError = r;
    }
  }
  return firstError;
}

MessageNumber ApplyRun() {
  LogMessage(30);
  MessageNumber r = ResolveTargetRoots();
  if (r != 0) {
    LogMessage(r);
    return r;
  }

  // An earlier run's work folder serves this one only in the same target root, and only if
  // it was made: a retry on another folder stages there, not in the folder tried before, and
  // a retry after a failed creation tries again. Within a run a failed name stays, so that no
  // later pass tries again.
  for (int g = 0; g <= Groups.lastGroup; ++g)
    if (!WorkFolderMade[g] || WorkFolderRoot[g] != Groups.targetRoot[g]) {
      WorkFolderTable[g].clear();
      WorkFolderMade[g] = false;
    }

  r = ForEachGroup(TestRecord, true);
  if (r != 0) {
    LogMessage(r);
    CleanUpPass();
    return r;
  }

  ResetCommitCounter();
  r = ForEachGroup(CommitRecord, true);
  if (r == 0) r = ForEachGroup(ApplyRegistryRecord, true);

  if (r == 0) {
    CleanUpPass();
    return 0;
  }
  if (r == 7) {
    // The staged files stay: they are the sources of the moves scheduled for the restart.
    ForEachGroup(DeferRecord, false);
    if (ShowMessageBox(9, kRestartCaption, MessageBoxButtons::YesNo) && RequestSystemRestart()) return 7;
    return 10;
  }
  LogMessage(r);
  ForEachGroup(RollBackRecord, false);
  CleanUpPass();
  return r;
}
