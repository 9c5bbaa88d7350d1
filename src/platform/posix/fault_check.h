// Inside the posix layer: asks the fault injector whether this call is to fail.
#pragma once

#include <string>

#include "platform/posix/fault_injection.h"

bool ShouldFail(FaultKind kind);

// Tells the observer (if any) that `nativePath` is about to change (nullptr: a handle's file);
// `makesFolder` for a folder's creation, which changes nothing where the folder exists.
void NoteDiskChange(const char* nativePath, bool makesFolder = false);

// A native path as the case-folding mode resolves it (unchanged with the mode off).
std::string CaseResolvedPath(const std::string& nativePath);
