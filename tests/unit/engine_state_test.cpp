// The one reset of the engine's records (state/engine_state.h): it puts every record back to
// its value at program start, and leaves the open patch and the program's path alone, so that
// runs after it read the same patch as a first run would.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/container.h"
#include "engine/apply_run.h"
#include "messages/diagnostics.h"
#include "state/container_state.h"
#include "state/engine_state.h"
#include "state/messages_state.h"
#include "state/staging_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// One record: how a run (or a test) leaves it changed, and whether it holds its value at
// program start.
struct RecordCase {
  const char* name;
  std::function<void()> fill;
  std::function<bool()> atStart;
};

std::vector<RecordCase> EveryRecord() {
  return {
      {"CurrentRecord",
       [] {
         CurrentRecord.kind = RecordKind::kPatchedFile;
         CurrentRecord.fileName = "a.dll";
         CurrentRecord.versionCount = 1;
         CurrentRecord.versions[0].oldName = "old.dll";
       },
       [] {
         return CurrentRecord.kind == RecordKind::kEndOfGroup && CurrentRecord.fileName.empty() && CurrentRecord.versionCount == 0 &&
                CurrentRecord.versions[0].oldName.empty();
       }},
      {"Groups",
       [] {
         Groups.lastGroup = 2;
         Groups.groupStart[1] = 40;
         Groups.targetRoot[2] = "root";
       },
       [] { return Groups.lastGroup == -1 && Groups.groupStart[1] == 0 && Groups.targetRoot[2].empty(); }},
      {"WorkFolders",
       [] {
         WorkFolders[3].path = "root\\PATCH0.TMP";
         WorkFolders[3].made = true;
         WorkFolders[3].measured = true;
       },
       [] { return WorkFolders[3].path.empty() && !WorkFolders[3].made && !WorkFolders[3].measured; }},
      {"CurrentTargetRoot", [] { CurrentTargetRoot = "root"; }, [] { return CurrentTargetRoot.empty(); }},
      {"CurrentBackupFolderName", [] { CurrentBackupFolderName = "backup"; },
       [] { return CurrentBackupFolderName.empty(); }},
      {"TargetFolder", [] { TargetFolder = "elsewhere"; }, [] { return TargetFolder == "."; }},
      {"Busy", [] { Busy = 1; }, [] { return Busy == 0; }},
      {"AbortRequested", [] { AbortRequested = 1; }, [] { return AbortRequested == 0; }},
      {"CheckMode", [] { CheckMode = true; }, [] { return !CheckMode; }},
      {"CheckFailure", [] { CheckFailure = kMsgCrcMismatch; }, [] { return CheckFailure == 0; }},
      {"FailedRecordName", [] { FailedRecordName = "a.dll"; }, [] { return FailedRecordName.empty(); }},
      {"RootLocks",
       [] {
         RootLocks.roots[0] = RootLock{"root", "identity", 0};
         RootLocks.count = 1;
         RootLocks.madeForLock = {"made"};
       },
       [] { return RootLocks.count == 0 && RootLocks.roots[0].folder.empty() && RootLocks.madeForLock.empty(); }},
      {"KnownInstalledCrc",
       [] {
         KnownInstalledCrc.path = "root\\a.dll";
         KnownInstalledCrc.crc = 7;
         KnownInstalledCrc.valid = true;
       },
       [] { return !KnownInstalledCrc.valid && KnownInstalledCrc.path.empty() && KnownInstalledCrc.crc == 0; }},
      {"LastDeltaOutput",
       [] {
         LastDeltaOutput.crc = 1;
         LastDeltaOutput.count = 2;
       },
       [] { return LastDeltaOutput.crc == kCrcRegisterStart && LastDeltaOutput.count == 0; }},
      {"CommitRun",
       [] {
         CommitRun.plans[1].planned = true;
         CommitRun.plans[1].journal.entries.push_back(JournalEntry{RecordKind::kAddedFile, kEntryStaged, 0, "a.dll"});
         CommitRun.backupsOfThisRun.insert("ROOT\\BACKUP\\A.DLL");
         CommitRun.filesMovedThisRun.insert("identity");
         CommitRun.foldersMadeThisRun.emplace_back("root\\sub\\a.dll", "root");
         CommitRun.foldersNamedAsListed.insert("ROOT\\SUB");
       },
       [] {
         return !CommitRun.plans[1].planned && CommitRun.plans[1].journal.entries.empty() &&
                CommitRun.backupsOfThisRun.empty() && CommitRun.filesMovedThisRun.empty() &&
                CommitRun.foldersMadeThisRun.empty() && CommitRun.foldersNamedAsListed.empty();
       }},
      {"ScratchFiles", [] { ScratchFiles.first = true; }, [] { return !ScratchFiles.first; }},
      {"ProgressLog",
       [] {
         ProgressLog.logLineCount = 3;
         ProgressLog.pendingLine = "line";
         ProgressLog.pendingShown = true;
         ProgressLog.logColumn = 4;
         ProgressLog.pendingWord = "word";
       },
       [] {
         return ProgressLog.logLineCount == 0 && ProgressLog.pendingLine.empty() && !ProgressLog.pendingShown &&
                ProgressLog.logColumn == 0 && ProgressLog.pendingWord.empty();
       }},
      {"WorkingFileLimit", [] { WorkingFileLimit = 10; }, [] { return WorkingFileLimit == 0xFFFFFFFFu; }},
  };
}

TEST(EngineState, TheResetPutsEveryRecordBackToItsStart) {
  ResetEngineState();
  const std::vector<RecordCase> records = EveryRecord();
  for (const RecordCase& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.atStart());
    r.fill();
    EXPECT_FALSE(r.atStart());  // the check can see what the fill did
  }
  ResetEngineState();
  for (const RecordCase& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.atStart());
  }
}

// The maker's verification opens a patch once and resets before each of its runs, and a
// test's fixture installs its front end before it resets: the open patch, the program's path
// and the front end's wiring are the process's set-up, and stay through the reset.
class EngineResetRunTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;

  void TearDown() override {
    SetDiagnosticSink(nullptr);
    ClosePatchContainer();
    ResetEngineState();
    FaultFreeTest::TearDown();
  }
  std::string At(const std::string& name) { return scratch / name; }
};

TEST_F(EngineResetRunTest, ARunAfterTheResetReadsTheOpenPatchAsAFirstRunDoes) {
  ResetEngineState();
  LoadScript(scratch, SingleGroupScript(Added("a.txt", "new text") + Patched("b.txt", "old b", "new b")));
  const std::string programPath = ProgramPath;
  const FileHandle workingFile = Container.workingFile;
  const std::uint32_t scriptStart = Container.scriptStart;
  SetDiagnosticSink([](const std::string&) {});
  std::vector<std::vector<std::string>> logs;
  for (const char* root : {"one", "two"}) {
    SCOPED_TRACE(root);
    WriteFile(At(std::string(root) + "/b.txt"), "old b");
    ResetEngineState();
    EXPECT_EQ(programPath, ProgramPath);
    EXPECT_EQ(workingFile, Container.workingFile);
    EXPECT_EQ(scriptStart, Container.scriptStart);
    EXPECT_TRUE(DiagnosticsWanted());
    recorder->lines.clear();
    TargetFolder = At(root);
    ASSERT_EQ(0, ApplyRun());
    EXPECT_EQ("new text", ReadFile(At(std::string(root) + "/a.txt")));
    EXPECT_EQ("new b", ReadFile(At(std::string(root) + "/b.txt")));
    logs.push_back(recorder->lines);
  }
  EXPECT_FALSE(logs[0].empty());  // the recording front end stayed installed
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace
