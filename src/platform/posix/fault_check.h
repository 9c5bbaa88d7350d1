// Inside the posix layer: asks the fault injector whether this call is to fail.
#pragma once

#include <string>

#include "platform/posix/fault_injection.h"

bool ShouldFail(FaultKind kind);

// Tells the observer (if any) that `nativePath` is about to change (nullptr: a handle's file);
// `makesFolder` for a folder's creation, which changes nothing where the folder exists.
void NoteDiskChange(const char* nativePath, bool makesFolder = false);

// A path of the core as the file system is to be asked for it: in the native form, short
// names and (in the case-folding mode) letter case resolved as Windows resolves them.
std::string OnDisk(const char* path);

// A native path as the case-folding mode resolves it (unchanged with the mode off).
std::string CaseResolvedPath(const std::string& nativePath);

// A native path in which a component that is missing but is the short name (SetShortNames) of
// an entry of its folder names that entry, as Windows resolves 8.3 aliases; unchanged when no
// short names are set.
std::string ShortNamesResolved(const std::string& nativePath);

// What LastFailureCause reports from now on: noted where a call of the layer fails.
void NoteFailureCause(FailureCause cause);
void NoteFailedErrno(int error);

// Whether another program holds the entry at `nativePath` (HoldFile) so that an access fails:
// every access of a file held exclusively, one that writes, moves or deletes a file held
// shared. The cause (in use) is noted when it does.
bool HeldAgainst(const std::string& nativePath, bool writes);
