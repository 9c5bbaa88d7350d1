// Windows keeps the registry, names the Windows and System folders and folds the letter case
// of names itself: what the posix layer stands in for is the system's own here, and the tools'
// settings for it change nothing.
#include "platform/stand_ins.h"

void SetRegistryStorePath(const std::string&) {}

const std::string& RegistryStorePath() {
  static const std::string none;
  return none;
}

void SetWindowsFolderPath(const std::string&) {}
void SetSystemFolderPath(const std::string&) {}

void SetCaseFolding(bool) {}
bool CaseFolding() { return true; }

void StartKeepingFolderNames() {}
void StopKeepingFolderNames() {}
