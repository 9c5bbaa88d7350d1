// Settings of the posix platform layer, which stand in for what Windows itself provides.
#pragma once

#include <string>

// The registry store: a text file in the ".reg" format that regedit exports (REGEDIT4: keys as
// [HKEY_LOCAL_MACHINE\Software\Acme], values as "name"="text", dword:0000002a, hex:..,
// hex(N):.. for other types, @ for the default value). It is read at every registry call and
// written back atomically (temporary file and rename) after every change, so that a user or a
// test prepares and inspects it with a text editor. Empty: no registry (every key is missing).
void SetRegistryStorePath(const std::string& path);
const std::string& RegistryStorePath();

// What GetWindowsDirectoryA and GetSystemDirectoryA give on Windows.
void SetWindowsFolderPath(const std::string& path);
void SetSystemFolderPath(const std::string& path);

// Pause returns at once instead of sleeping, so that a test walks a whole wait (a minute of
// retries) in no time.
void SetPausesSkipped(bool skipped);

// Case-folding mode: names are looked up as Windows looks them up, so that the engine on Linux
// meets what it meets on Windows (off by default; the maker's verification and velumor-apply
// turn it on). A path is resolved component by component, and a component that is not there
// exactly is the entry of its folder whose name folds alike (FoldedPath: ASCII letters, the
// full-width and Greek letters of Big5, never the second byte of a two-byte character).
// So a file or folder created under a name that an existing entry folds alike is that entry
// (the create fails, as CREATE_NEW and CreateDirectoryA fail there); a new entry keeps the
// spelling it is created with; a move onto a name that another entry folds alike fails, while
// a move of a file onto another spelling of its own name renames it (App.exe to app.exe).
// Switching the mode forgets the folder names kept for it (below).
void SetCaseFolding(bool on);
bool CaseFolding();

// The span of a run, in which the case-folding mode keeps the names of the folders it lists
// (folder_names.h): a folder lock is one; the maker's check, which runs the engine on copies
// without locking them, marks its own. Both calls forget every folder; names are kept while at
// least one start has not been stopped.
void StartKeepingFolderNames();
void StopKeepingFolderNames();

// Files that another program holds open, as the Windows sharing rules let it hold them: one
// held `exclusively` (open for writing, no sharing) opens for nobody; one held shared (for
// reading, read sharing only) still opens for reading. Neither can be written, moved or
// deleted while it is held (LastFailureCause: in use); its status can be read. A file is held
// by what it is (device and inode), whatever name reaches it. ReleaseHeldFiles lets all go.
void HoldFile(const std::string& path, bool exclusively);
void ReleaseHeldFiles();
