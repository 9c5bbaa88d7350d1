/*
 * Storage for the engine's shared state, with one reset that returns each variable to its starting
 * value, so a new variable needs a line there too.
 */
#include "state/engine_state.h"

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
std::string FailedRecordName;

void ResetEngineState() {
  CurrentRecord = ScriptRecord{};
  Groups = GroupTables{};
  // Forgets the paths only; folders already made stay on disk.
  for (WorkFolder& w : WorkFolders) w = WorkFolder{};
  CurrentTargetRoot.clear();
  CurrentBackupFolderName.clear();
  TargetFolder = ".";
  Busy = 0;
  AbortRequested = 0;
  CheckMode = false;
  CheckFailure = 0;
  FailedRecordName.clear();
}
