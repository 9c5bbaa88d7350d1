// The run's locks on its target roots. Two runs at once on one folder would each take the
// other's new files for old ones, and the second would replace the first one's backups of the
// old version by the new files; so a run works only on roots that it holds locked, and a
// second run (of any process) waits until the first has let go. A lock is a hidden file
// VELUMOR.LCK in the root, held for the run and removed at its end when the run made it (see
// LockFolder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/process_state.h"

// While another process holds a lock: a new try this often, for at most this long in all.
constexpr std::uint32_t kLockRetryMilliseconds = 100;
constexpr std::uint32_t kLockWaitMilliseconds = 60000;

// Takes the lock of the target root of every group (Groups.targetRoot[0] to
// [Groups.lastGroup]), each distinct folder once however its roots name it, and in one order
// for every process (so that two runs never hold one lock each and wait for the other's). A
// missing root is created first, as the work folder creation does. While another process
// holds a lock, pumps and tries again. Returns 0 with every lock held, and every group's root
// guarded against links below it (GuardFolder); kMsgStoppedByUser when AbortRequested is set
// while it waits; kResultFolderLockBusy after waiting a minute; kResultRootIdentityUnread at
// once when a root is there but its identity cannot be read; kResultFolderLockRefused at once
// when a root cannot be created or a lock cannot be taken for another reason than another run
// (the lock file's name is taken by a link or a folder, or nothing can be made in the root: no
// rights, a medium that cannot be written, no room), with a diagnostic. On failure it holds no
// lock and has removed the folders it created: nothing on disk has changed.
MessageNumber LockTargetRoots();

// The folders the run holds locked, each distinct folder once (as the first group that has it
// names it), in the order they were locked.
std::vector<std::string> LockedRoots();

// Releases every lock that LockTargetRoots took (and removes the lock files it made) and ends
// the guards; nothing when none is held.
void UnlockTargetRoots();

// Removes the target roots that the last LockTargetRoots had to create (and the parents it
// made for them), innermost first, as far as they are empty: after a dry run the disk is as
// it was. Call after UnlockTargetRoots.
void RemoveRootsMadeForLock();

// Forgets the target roots that the last LockTargetRoots created, which stay: they hold what
// the run installed (or waits for the restart).
void KeepRootsMadeForLock();

// Releases the locks when it goes out of scope: the run declares one as soon as it holds them,
// so that every way out of the run lets them go.
class TargetRootsUnlocker {
 public:
  TargetRootsUnlocker() = default;
  ~TargetRootsUnlocker() { UnlockTargetRoots(); }
  TargetRootsUnlocker(const TargetRootsUnlocker&) = delete;
  TargetRootsUnlocker& operator=(const TargetRootsUnlocker&) = delete;
};
