// Every record of state/ is defined here, beside the one reset that clears them: in one object
// file, since velumor.exe carries a few bytes for every object file it links.
#include "state/engine_state.h"

#include "state/container_state.h"
#include "state/messages_state.h"
#include "state/staging_state.h"

// state/engine_state.h
ScriptRecord CurrentRecord;
GroupTables Groups;
WorkFolder WorkFolders[kMaxLocationGroups];
std::string CurrentTargetRoot;
std::string CurrentBackupFolderName;
std::string TargetFolder = ".";
std::uint8_t Busy;
std::uint8_t AbortRequested;
bool CheckMode;
MessageNumber CheckFailure;
bool CloseHoldingPrograms;
ListingSink InstalledListingSink;
std::string FailedRecordName;
RootLockTable RootLocks;
KnownCrc KnownInstalledCrc;
DeltaOutput LastDeltaOutput;

// state/staging_state.h
CommitRunState CommitRun;
ScratchTurn ScratchFiles;

// state/messages_state.h
LogState ProgressLog;

// Filled by position, so the order must follow FrontEnd's members; ClearLines, DeleteLastLine and
// PumpMessages share one signature, and swapping them would still compile.
FrontEnd InstalledFrontEnd = {
    NoFrontEnd::ClearLines,
    NoFrontEnd::AppendLine,
    NoFrontEnd::DeleteLastLine,
    NoFrontEnd::ScrollTo,
    NoFrontEnd::SetRedraw,
    NoFrontEnd::AskYesNo,
    NoFrontEnd::PumpMessages,
    NoFrontEnd::SetWindowText,
    NoFrontEnd::GetWindowText,
};

WindowHandle MainWindow = 0;
WindowHandle TargetBox = 0;
WindowHandle DescriptionBox = 0;
WindowHandle ProgressLogBox = 0;

DiagnosticSink InstalledDiagnosticSink = nullptr;
TranscriptState LogTranscript;
bool MarkSystemTexts = false;
LanguageState TextLanguage;

// state/container_state.h
PatchContainer Container;
ContainerEnd ProgramContainerEnd;
std::uint32_t WorkingFileLimit = kWorkingFileLimit;

// Struct records are replaced by a fresh value, so a member added to one resets through its own
// initializer; a new record needs its own line here.
void ResetEngineState() {
  CurrentRecord = ScriptRecord{};
  // Puts lastGroup back to -1, since 0 is already a valid group index.
  Groups = GroupTables{};
  for (WorkFolder& w : WorkFolders) w = WorkFolder{};
  CurrentTargetRoot.clear();
  CurrentBackupFolderName.clear();
  TargetFolder = ".";
  Busy = 0;
  AbortRequested = 0;
  CheckMode = false;
  CheckFailure = 0;
  FailedRecordName.clear();
  RootLocks = RootLockTable{};
  // Clears `valid` too, so a file rewritten under the same path and length is not answered from
  // the old CRC.
  KnownInstalledCrc = KnownCrc{};
  LastDeltaOutput = DeltaOutput{};

  CommitRun = CommitRunState{};
  // Restarts CreateScratchFile's alternation, so the next name does not depend on how many calls
  // came before.
  ScratchFiles = ScratchTurn{};

  ProgressLog = LogState{};

  // Undoes a limit lowered by a test, which would otherwise carry into the next case.
  WorkingFileLimit = kWorkingFileLimit;
}
