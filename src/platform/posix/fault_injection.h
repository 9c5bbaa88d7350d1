// Fault injection for tests (posix layer only): make the Nth call of one kind of operation
// fail, or every call from the Nth on. Counting starts when a fault is armed. A faulted call
// fails exactly as the system call would (nothing is changed on disk), so a test can walk
// N = 1, 2, ... over a whole run until it completes without the fault firing.
#pragma once

#include <cstdint>

enum class FaultKind {
  Read,          // ReadBlock
  Write,         // WriteBlock
  Create,        // CreateNewFile, CreateTempFile
  Open,          // OpenFileRead, OpenFileReadWrite (and so FileExists)
  Move,          // MoveFileTo
  Delete,        // ForceDeleteFile
  CreateFolder,  // CreateFolder
  RemoveFolder,  // RemoveFolder
  SetTime,       // SetFileDosTime
  Memory,        // AllocateMemory
  RegistryOpen,  // OpenRegistryKey
  RegistryQuery, // QueryRegistryValue
  RegistrySet,   // SetRegistryValue
  Lock,          // LockFolder (fails as a lock file that cannot be made does: not busy)
  Count
};

// Fail the nth call (1-based) of `kind` from now on; with `persistent`, that call and every
// later one. Arming a kind replaces its earlier setting.
void ArmFault(FaultKind kind, std::uint32_t nth, bool persistent = false);
// Forget every armed fault and every count.
void DisarmFaults();
// Whether an armed fault of this kind (or of any kind) has fired since it was armed.
bool FaultFired(FaultKind kind);
bool AnyFaultFired();
// Calls of this kind since the last DisarmFaults.
std::uint32_t FaultCallCount(FaultKind kind);
// Called whenever an injected fault fires: a place for a debugger breakpoint.
void OnInjectedFault(FaultKind kind);
