// What Windows provides itself and the posix layer stands in for: the registry, the Windows
// and System folders, names found as Windows finds them. The tools (velumor-make,
// velumor-apply) and the fuzz targets set these up through this header on either system; the
// win32 layer has the system's own, and there the calls do what is said for win32 below.
#pragma once

#include <string>

// The registry store: a text file in the ".reg" format that regedit exports (REGEDIT4: keys as
// [HKEY_LOCAL_MACHINE\Software\Acme], values as "name"="text", dword:0000002a, hex:..,
// hex(N):.. for other types, @ for the default value). It is read at every registry call and
// written back atomically (temporary file and rename) after every change, so that a user or a
// test prepares and inspects it with a text editor. Empty: no registry (every key is missing).
// win32: the system's registry; the path is not used and RegistryStorePath stays empty.
void SetRegistryStorePath(const std::string& path);
const std::string& RegistryStorePath();

// What WindowsFolderPath and SystemFolderPath give (on Windows GetWindowsDirectoryA and
// GetSystemDirectoryA). win32: the system's folders; the paths are not used.
void SetWindowsFolderPath(const std::string& path);
void SetSystemFolderPath(const std::string& path);

// Case-folding mode: names are looked up as Windows looks them up, so that the engine on Linux
// meets what it meets on Windows (off by default; the maker's verification and velumor-apply
// turn it on). A path is resolved component by component, and a component that is not there
// exactly is the entry of its folder whose name folds alike (FoldedPath: ASCII letters, the
// full-width and Greek letters of Big5, never the second byte of a two-byte character).
// So a file or folder created under a name that an existing entry folds alike is that entry
// (the create fails, as CREATE_NEW and CreateDirectoryA fail there); a new entry keeps the
// spelling it is created with; a move onto a name that another entry folds alike fails, while
// a move of a file onto another spelling of its own name renames it (App.exe to app.exe).
// Switching the mode forgets the folder names kept for it (below). win32: the file system
// always folds letter case itself; SetCaseFolding does nothing and CaseFolding is true.
void SetCaseFolding(bool on);
bool CaseFolding();

// The span of a run, in which the case-folding mode keeps the names of the folders it lists
// (posix/folder_names.h): a folder lock is one; the maker's check, which runs the engine on
// copies without locking them, marks its own. Both calls forget every folder; names are kept
// while at least one start has not been stopped. win32: nothing to keep; the calls do nothing.
void StartKeepingFolderNames();
void StopKeepingFolderNames();
