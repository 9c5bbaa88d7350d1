#include "staging/backup_path.h"

std::string BackupPathBelowRoot(const std::string& backupFolderName, const std::string& fileName) {
  return backupFolderName + "\\" + fileName;
}

std::string BackupPathIn(const std::string& targetRoot, const std::string& backupFolderName,
                         const std::string& fileName) {
  return targetRoot + "\\" + BackupPathBelowRoot(backupFolderName, fileName);
}
