#include "engine/run_lock.h"

#include <string>
#include <vector>

#include "messages/diagnostics.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "staging/file_walks.h"
#include "state/engine_state.h"

namespace {

// Makes a missing root as the work folder creation does, and notes the folders this created
// (outermost first), so that they can go again.
void MakeRoot(const std::string& root, std::vector<std::string>* made) {
  if (FolderExists(root.c_str())) return;
  std::vector<std::string> missing;  // the root and its missing parents, innermost first
  for (std::string folder = ParentFolder(root + "\\x");
       !folder.empty() && !FolderExists(folder.c_str()); folder = ParentFolder(folder))
    missing.push_back(folder);
  ForceFolders((root + "\\x").c_str());
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
    if (FolderExists(folder->c_str())) made->push_back(*folder);
}

// Enters a root in identity order, unless a root of that identity is there already.
void AddRoot(const std::string& folder, const std::string& identity) {
  int at = 0;
  while (at < RootLocks.count && RootLocks.roots[at].identity < identity) ++at;
  if (at < RootLocks.count && RootLocks.roots[at].identity == identity) return;
  for (int i = RootLocks.count; i > at; --i) RootLocks.roots[i] = RootLocks.roots[i - 1];
  RootLocks.roots[at] = RootLock{folder, identity, 0};
  ++RootLocks.count;
}

// A lock that no other run holds and that still cannot be taken: waiting would not help.
MessageNumber LockRefused(const std::string& folder, FailureCause cause) {
  if (DiagnosticsWanted()) {
    const std::string path = folder + "\\" + kFolderLockName;
    std::string link;
    const bool linked = FindLinkBelow(folder.c_str(), kFolderLockName, &link) == LinkCheck::Link;
    Diagnose("the lock file " + path + (linked ? " is a symbolic link or junction, which the run never follows"
                                               : cause == FailureCause::DiskFull
                                                     ? " cannot be made: the disk is full"
                                                     : " cannot be made or opened (a folder or other non-file of that "
                                                       "name, a medium that cannot be written, or no right to create "
                                                       "files in the folder)") +
             "; remove what lies there or choose another folder");
  }
  return kResultFolderLockRefused;
}

// Takes one lock, waiting while another process holds it; `waited` counts the whole run's
// waiting.
MessageNumber TakeLock(RootLock* root, std::uint32_t* waited) {
  for (;;) {
    bool busy = false;
    root->lock = LockFolder(root->folder.c_str(), &busy);
    if (root->lock != 0) return 0;
    if (!busy) return LockRefused(root->folder, LastFailureCause());
    if (*waited >= kLockWaitMilliseconds) {
      RootLocks.waitedOut = true;
      return kResultFolderLockBusy;
    }
    Pause(kLockRetryMilliseconds);
    *waited += kLockRetryMilliseconds;
    PumpMessages();  // the window stays alive, and may ask to stop
    if (AbortRequested) return kMsgStoppedByUser;
  }
}

}  // namespace

MessageNumber LockTargetRoots() {
  UnlockTargetRoots();
  RootLocks.waitedOut = false;
  std::vector<std::string> made;
  MessageNumber r = 0;
  for (int g = 0; g <= Groups.lastGroup && r == 0; ++g) {
    const std::string& root = Groups.targetRoot[g];
    MakeRoot(root, &made);
    const std::string identity = FolderIdentity(root.c_str());
    if (identity.empty()) r = FolderExists(root.c_str()) ? kResultRootIdentityUnread : kResultFolderLockRefused;
    else AddRoot(root, identity);
  }
  std::uint32_t waited = 0;
  for (int i = 0; i < RootLocks.count && r == 0; ++i) r = TakeLock(&RootLocks.roots[i], &waited);
  RootLocks.madeForLock = made;
  // From here on nothing of the run goes through a link below its roots, however a group
  // names its root.
  for (int g = 0; g <= Groups.lastGroup && r == 0; ++g) GuardFolder(Groups.targetRoot[g].c_str());
  if (r != 0) {
    UnlockTargetRoots();
    RemoveRootsMadeForLock();
  }
  return r;
}

std::vector<std::string> LockedRoots() {
  std::vector<std::string> roots;
  for (int i = 0; i < RootLocks.count; ++i)
    if (RootLocks.roots[i].lock != 0) roots.push_back(RootLocks.roots[i].folder);
  return roots;
}

void UnlockTargetRoots() {
  ReleaseGuardedFolders();
  for (int i = RootLocks.count - 1; i >= 0; --i) {
    UnlockFolder(RootLocks.roots[i].lock, RootLocks.roots[i].folder.c_str());
    RootLocks.roots[i] = RootLock{};
  }
  RootLocks.count = 0;
}

void RemoveRootsMadeForLock() {
  for (auto folder = RootLocks.madeForLock.rbegin(); folder != RootLocks.madeForLock.rend(); ++folder)
    RemoveFolder(folder->c_str());
  RootLocks.madeForLock.clear();
}

void KeepRootsMadeForLock() { RootLocks.madeForLock.clear(); }
