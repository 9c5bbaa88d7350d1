// Fault injection for tests (posix layer only): make the Nth call of one kind of operation
// fail, or every call from the Nth on. Counting starts when a fault is armed. A faulted call
// fails exactly as the system call would (nothing is changed on disk), so a test can walk
// N = 1, 2, ... over a whole run until it completes without the fault firing.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum class FaultKind {
  Read,          // ReadBlock, ReadBlockAt
  Write,         // WriteBlock
  Create,        // CreateNewFile, CreateTempFile
  Open,          // OpenFileRead, OpenFileReadWrite (and so FileOpensForReading)
  Move,          // MoveFileTo
  Delete,        // ForceDeleteFile
  CreateFolder,  // CreateFolder
  RemoveFolder,  // RemoveFolder
  SetTime,       // SetFileDosTime
  Memory,        // AllocateMemory
  RegistryOpen,  // OpenRegistryKey
  RegistryQuery, // QueryRegistryValue
  RegistrySet,   // SetRegistryValue
  Status,        // PathStatus (and so FileIsPresent, FolderExists): the status is Unknown
  Flush,         // FlushFile
  List,          // ListFolder
  Lock,          // LockFolder (fails as a lock file that cannot be made does: not busy)
  DiskFull,      // every call that writes (the kinds IsWritingKind names), counted together:
                 // the nth and every later one fail, as on a disk that has filled up
  Count
};

// Fail the nth call (1-based) of `kind` from now on; with `persistent`, that call and every
// later one; LastFailureCause then tells `cause`. Arming a kind replaces its earlier setting.
void ArmFault(FaultKind kind, std::uint32_t nth, bool persistent = false, FailureCause cause = FailureCause::Other);
// Forget every armed fault and every count.
void DisarmFaults();
// The kinds a full disk fails: every call that writes to the disk or changes a folder.
bool IsWritingKind(FaultKind kind);
// Whether an armed fault of this kind (or of any kind) has fired since it was armed.
bool FaultFired(FaultKind kind);
bool AnyFaultFired();
// Calls of this kind since the last DisarmFaults.
std::uint32_t FaultCallCount(FaultKind kind);
// Folders that the case-folding mode has listed to find a name that is not there exactly,
// since the process started (a count that only grows).
std::uint32_t FoldedListingCount();
// Called whenever an injected fault fires: a place for a debugger breakpoint.
void OnInjectedFault(FaultKind kind);

// Called before every operation of the posix layer that may change the disk (a file created,
// opened for writing, written, flushed, deleted, moved or given a time; a folder created or
// removed; a delayed move, profile entry or registry value recorded), with the native path it
// changes: once per path, twice for a move, nullptr where the operation takes a handle. A
// guard can fail the process on a path outside its scratch folder; an interruption test can
// end the process at the Nth change. `makesFolder` is set for a folder's creation, which
// changes nothing where the folder is there already (ForceFolders tries every folder on the
// way). nullptr: none.
using DiskChangeObserver = void (*)(const char* nativePath, bool makesFolder);
void SetDiskChangeObserver(DiskChangeObserver observer);
