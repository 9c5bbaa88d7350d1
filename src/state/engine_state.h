// The engine's state: process-wide records, each a single instance on the program's one
// thread, shared by the script reader, the apply run and the pass handlers (which sit above
// this module and never call back into the run). Every value that the engine, the staging,
// the container and the messages layers keep from one call to the next, for a run or for the
// process, is one of these records; the end of this comment says what those layers still hold
// of their own, and why.
//
// The records, by the header that declares them, with what each holds and who writes it:
//
// state/engine_state.h (this file)
//   CurrentRecord             the script record being handled; engine/script_reader
//   Groups                    each group's script offset and target root; engine/target_roots
//   WorkFolders               each group's work folder in this run; engine/apply_run
//   CurrentTargetRoot         the root of the group being handled (%s); engine/target_roots,
//                             engine/apply_run
//   CurrentBackupFolderName   that group's backup folder name; engine/apply_run
//   TargetFolder              the folder the user gave ("." at start); the front ends
//   Busy, AbortRequested      a run is under way, the user asked to stop; the window
//   CheckMode, CheckFailure   a dry run is under way, and its first failure; engine/apply_run,
//                             engine/test_pass
//   FailedRecordName          the record a failed pass ended at; engine/apply_run
//   CloseHoldingPrograms      /closeapps was given; the front ends, at start-up
//   InstalledListingSink      where the dry-run listing's lines go; engine/file_listing
//                             (SetListingSink)
//   RootLocks                 the run's locks on its roots, and the roots it made for them;
//                             engine/run_lock
//   KnownInstalledCrc         the last CRC taken of an installed file;
//                             engine/version_match
//   LastDeltaOutput           CRC register and size of what the last delta wrote; engine/delta
// state/staging_state.h
//   CommitRun                 the commit's plan with each group's journal as written, and what
//                             this run moved and made; staging/commit
//   ScratchFiles              which scratch file name comes next; staging/work_folder
// state/messages_state.h
//   ProgressLog               the progress log's line being laid out; messages/progress_log
//   InstalledFrontEnd,        the front end's functions and its window's handles;
//     MainWindow, TargetBox,  messages/front_end (InstallFrontEnd), the window
//     DescriptionBox, ProgressLogBox
//   InstalledDiagnosticSink   where diagnostics go; messages/diagnostics (SetDiagnosticSink)
//   LogTranscript             the log transcript while it copies the log;
//                             messages/log_transcript
//   MarkSystemTexts           whether the system's texts are marked; the window, at start-up
//   TextLanguage              the language texts are shown in; messages/language, when the
//                             patch is opened or the front end asks for one
// state/container_state.h
//   Container                 the opened patch: its files, header, texts; container/container
//   ProgramContainerEnd       where the container ends in the program file; container/container
//   WorkingFileLimit          the most bytes extraction writes (lowered by tests)
// state/process_state.h
//   ProgramPath               the program's own file (%p); the front ends, at start-up
//
// ResetEngineState is the one reset: it puts every record above back to its value at program
// start, save those that set up the process and that runs after a reset still use, each of
// which has its own installer: ProgramPath; Container with ProgramContainerEnd, which hold the
// open patch files and are cleared only by ClosePatchContainer (which closes them); and the
// front end's wiring (InstalledFrontEnd, the window handles, InstalledDiagnosticSink,
// LogTranscript, MarkSystemTexts, TextLanguage, InstalledListingSink, CloseHoldingPrograms),
// which a front end installs before any reset. Tests and
// fuzzers call the reset between cases, the maker before each of its verification runs; the
// engine itself never does. Within a run the engine starts its own records afresh at fixed
// points, as steps of the run: StartRun forgets the work folders, LockTargetRoots the lock
// table, StartCommitPlan the commit plan.
//
// What is not a record: buffers that each use fills afresh and that hold nothing from one call
// to the next stay beside their code as zero-filled storage (the delta interpreter's working
// area, the copy buffers of the rebuild, of an added file and of a registry value), so that
// they cost no bytes in velumor.exe's file. Caches of the operating system's answers (folder
// paths, the functions a system offers) stay in the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/crc.h"
#include "format/script_layout.h"
#include "platform/platform.h"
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

// Where the dry-run listing's lines go (engine/file_listing.h): one line of Big5 text each,
// without a line end; the progress log while null. Front-end wiring, installed by
// SetListingSink like the diagnostic sink; the reset leaves it.
using ListingSink = void (*)(const std::string& big5Line);
extern ListingSink InstalledListingSink;

// /closeapps: before the passes, the programs that hold the script's files are asked to close
// (engine/held_files.h). Set up by the front end, like TargetFolder; the reset leaves it.
extern bool CloseHoldingPrograms;

// The record whose handler ended a pass with an error (its fileName), "" when the pass ended
// before any record: what a failed run's diagnostic names.
extern std::string FailedRecordName;

// The distinct target roots of the run, in the order of their identities, as LockTargetRoots
// took their locks (see engine/run_lock.h); `count` of them in use.
struct RootLock {
  std::string folder;    // the root as the first group that has it names it
  std::string identity;  // FolderIdentity of the folder: the order of taking, and sameness
  FileHandle lock = 0;   // 0 until taken
};
struct RootLockTable {
  RootLock roots[kMaxLocationGroups];
  int count = 0;
  // The folders the last LockTargetRoots created, outermost first.
  std::vector<std::string> madeForLock;
  // The last LockTargetRoots gave up because another run held a lock all through the wait
  // (kResultFolderLockBusy, whose number other failures share).
  bool waitedOut = false;
};
extern RootLockTable RootLocks;

// The last CRC register taken of an installed file in this record: when the already-new test
// and a version test read the same file with the same window (the usual case of a file whose
// size does not change), the file is read once instead of twice.
struct KnownCrc {
  std::string path;
  std::uint32_t length = 0, windowStart = 0, windowLength = 0, crc = 0;
  bool valid = false;
};
extern KnownCrc KnownInstalledCrc;

// CRC register and byte count of everything the last ApplyDelta wrote to its output.
struct DeltaOutput {
  std::uint32_t crc = kCrcRegisterStart;
  std::uint32_t count = 0;
};
extern DeltaOutput LastDeltaOutput;

// The one reset: every record listed above back to its value at program start, save the
// process's set-up (ProgramPath, the open patch, the front end's wiring: see above).
void ResetEngineState();
