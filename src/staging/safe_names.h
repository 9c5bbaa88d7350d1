// Which names may stand for a file or folder inside a target root, as Windows reads them. A
// patch's names and a journal's names are checked alike: both come from outside the run (a
// journal is whatever lies on the disk), and either, when it leaves the root or names the
// engine's own files, would move files outside the root or among the staged ones.
#pragma once

#include <string>

// Whether a name names something of its own inside the folder it is resolved against, as
// Windows reads it: it must not begin with '\' or '/', must not name a drive (second byte
// ':'), every component must read as a name (not one made only of dots and blanks, nor an
// empty one: Windows drops trailing dots and blanks, so these read as ".", ".." or nothing),
// and the first component must not be a name the engine gives its own files and folders (a
// work folder PATCH<decimal digits>.TMP, the lock file VELUMOR.LCK, the journal VELUMOR.JNL,
// the scratch files BINTMP1.TMP and BINTMP2.TMP; in any letter case). Walked by character, so
// the trail byte of a double-byte character is never taken for a separator. The empty name
// passes; callers that need a name test for it themselves.
bool IsSafeRelativeName(const std::string& name);

// The same for a group's backupFolderName, which must also not be empty: a backup folder that
// reads as the target root or as a work folder would make a file's backup path its own path
// or a staged file's.
bool IsSafeBackupFolderName(const std::string& name);
