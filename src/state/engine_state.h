// The engine's process-wide state: the record being handled, the per-group tables and the
// current group, shared by the script reader, the apply run and the pass handlers (which sit
// above this module and never call back into the run).
#pragma once

#include <cstdint>
#include <string>

#include "format/script_layout.h"
#include "state/process_state.h"

struct OldVersion {
  std::string oldName;  // already the record's fileName when the script leaves it empty
  VersionHeader header;
  std::uint32_t windowStart = 0;  // exclusion window of the CRC; both 0 without windows
  std::uint32_t windowLength = 0;
  std::uint32_t dataOffset = 0;  // working-file offset of the first delta stream byte
};

// The one record being handled, overwritten by every record read.
struct ScriptRecord {
  RecordKind kind = RecordKind::kEndOfGroup;
  std::string fileName;  // a file record's (IsFileRecord); the %m placeholder
  // PatchedFile
  std::uint32_t newCrc = 0;
  std::uint32_t newSize = 0;
  std::uint32_t newTime = 0;
  std::uint16_t versionCount = 0;
  bool optional = false;
  bool quiet = false;
  std::uint32_t newWindowStart = 0;
  std::uint32_t newWindowLength = 0;
  OldVersion versions[kMaxOldVersions];
  // AddedFile
  std::uint32_t dataLength = 0;
  std::uint32_t fileTime = 0;
  // AddedFile contents, RegistryBlock bytes
  std::uint32_t dataOffset = 0;
};

extern ScriptRecord CurrentRecord;

// Per-group tables, rebuilt by every run when it resolves the target roots.
struct GroupTables {
  std::uint32_t groupStart[kMaxLocationGroups] = {};
  std::string targetRoot[kMaxLocationGroups];
  int lastGroup = -1;
};

extern GroupTables Groups;

// Work folder of each group once created in this run (or the name whose creation failed), and
// whether it was made and is still there. Every run makes its own (see engine/apply_run.cpp).
struct WorkFolder {
  std::string path;       // "" until the run names it
  bool made = false;      // created by this run and still there
  bool measured = false;  // its own paths (journal, scratch files) found within the system's limits
};
extern WorkFolder WorkFolders[kMaxLocationGroups];

// The root being resolved and, during the passes, the root of the group being handled (the %s
// placeholder); it keeps its value between groups and runs.
extern std::string CurrentTargetRoot;
extern std::string CurrentBackupFolderName;

// The target folder text given by the user: "." at start.
extern std::string TargetFolder;

// Set by the window while a run is in progress, and when the user confirms closing during one.
extern std::uint8_t Busy;
extern std::uint8_t AbortRequested;

// A dry run (CheckRun) is under way: the test pass goes on past a file that matches no
// version, so that one run names every such file; CheckFailure keeps the first such result.
extern bool CheckMode;
extern MessageNumber CheckFailure;

// The record whose handler ended a pass with an error (its fileName), "" when the pass ended
// before any record: what a failed run's diagnostic names.
extern std::string FailedRecordName;

// Clears every engine table and value to its state at program start (tests, fuzzing).
void ResetEngineState();
