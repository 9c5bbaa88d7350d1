// Inside the Win32 layer: the guard of GuardFolder. The layer's changing operations ask it
// first, with the path they are about to change.
#pragma once

#include <windows.h>

// Whether a change at `path` may go ahead: true for a path below no guarded root; below one,
// true once every folder on the way below the root (the last component excluded) is a real
// folder, held open without delete sharing from now until the guard ends, so that it can no
// longer be renamed or replaced. False (and RefusedLinkPath set where a link is the reason)
// when one is a reparse point, is "..", or cannot be held.
bool MayChangeBelowRoot(const char* path);
// Whether the path lies below a guarded root (on the NT family: the 9x family knows no
// reparse points).
bool IsGuardedPath(const char* path);
// Whether the path's last component is a reparse point itself: below a guarded root it is
// removed or moved as itself, never opened for writing or given attributes.
bool IsLinkAt(const char* path);
// CreateFileA's flag for a guarded path: FILE_FLAG_OPEN_REPARSE_POINT, so that a link at the
// file's own name is opened (and refused) as itself; 0 for any other path.
DWORD OwnNameFlag(const char* path);
// After such an open: whether the handle is a reparse point's; then it is closed.
bool ClosedAsLink(HANDLE file, const char* path);
// Lets go of the folder held at `path` and of those held below it, before it is removed.
void LetGoOfFolder(const char* path);
// Whether the system is of the NT family (the 9x family knows no reparse points).
bool IsNtFamily();
