// Where a replaced or obsolete file goes: its name below the group's backup folder in the
// target root. The commit moves files there, the rollback and the recovery of an interrupted
// run bring them back, the deferral schedules moves there, and the test pass looks there for
// an old version's copy; all of them build the path here.
#pragma once

#include <string>

// backupFolderName + "\" + fileName: the backup path below the target root.
std::string BackupPathBelowRoot(const std::string& backupFolderName, const std::string& fileName);

// targetRoot + "\" + backupFolderName + "\" + fileName.
std::string BackupPathIn(const std::string& targetRoot, const std::string& backupFolderName,
                         const std::string& fileName);
