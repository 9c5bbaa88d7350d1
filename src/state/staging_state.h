// The staging layer's records: what the commit of this run planned and moved, and which name
// the next scratch file takes. staging/commit.cpp and staging/work_folder.cpp write them;
// state/engine_state.h lists every record and the one reset that clears them.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/journal_layout.h"
#include "format/run_record_layout.h"
#include "format/script_layout.h"

// What the commit of one group will move, in record order, and where: its journal as this
// run wrote it (the state is what the journal on disk reads).
struct GroupPlan {
  bool planned = false;
  std::string targetRoot, workFolder;
  Journal journal;
};

// The commit of the current run, started empty right before planning (StartCommitPlan) and
// read until the run ends: the rollback and the deferral go by it.
struct CommitRunState {
  GroupPlan plans[kMaxLocationGroups];

  // The backup paths this run moved a file to, as Windows compares them: a second file may
  // never take such a place, since the first one's old version would go.
  std::set<std::string> backupsOfThisRun;

  // What this run moved, by what each file is (FileIdentity) and not only by its name: two
  // names may reach one file (another spelling, a short 8.3 alias), and moving it a second
  // time would take the new version away, or delete the only copy of an old one at its backup
  // path.
  std::set<std::string> filesMovedThisRun;

  // The folders the commit made on the way to a path: the path, and the folder above the
  // outermost one it made. A rollback removes them again where they are empty, so that a
  // failed run leaves no folder it made; never one that was there before.
  std::vector<std::pair<std::string, std::string>> foldersMadeThisRun;

  // The folders (as Windows compares paths) that the plan found listed by their own names:
  // records in one folder ask for it once.
  std::set<std::string> foldersNamedAsListed;

  // Each group's registry values as they were before the registry pass first wrote them, in
  // the order written (the run record keeps them, so that an undo can put them back).
  std::vector<RecordedValue> valuesBefore[kMaxLocationGroups];
};

extern CommitRunState CommitRun;

// The two scratch files of a work folder (BINTMP1.TMP, BINTMP2.TMP) take turns, across
// records, groups and runs: a rebuild reads one while it writes the other.
struct ScratchTurn {
  bool first = false;  // the next scratch file is BINTMP1.TMP; BINTMP2.TMP while clear
};

extern ScratchTurn ScratchFiles;
