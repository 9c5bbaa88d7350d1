/*
 * Decides which calls of the layer fail, by counting them per kind. ArmFault sets a kind's
 * countdown, and ShouldFail steps it at each call; a writing kind also steps the DiskFull
 * countdown that all writing kinds share. A countdown that fires marks itself, notes its failure
 * cause and then calls OnInjectedFault. The state is global and unlocked, and DisarmFaults resets
 * all of it except the disk-change observer.
 */
#include "platform/posix/fault_injection.h"

#include "platform/posix/fault_check.h"

namespace {

struct FaultCountdown {
  std::uint32_t calls = 0;  // calls of this kind since the last DisarmFaults
  std::uint32_t nth = 0;    // 0: not armed; otherwise the 1-based call that fails
  std::uint32_t seen = 0;   // calls since arming
  bool persistent = false;
  bool fired = false;
  FailureCause cause = FailureCause::Other;
};

FaultCountdown countdowns[static_cast<int>(FaultKind::Count)];
DiskChangeObserver diskChangeObserver = nullptr;

}  // namespace

void ArmFault(FaultKind kind, std::uint32_t nth, bool persistent, FailureCause cause) {
  FaultCountdown& c = countdowns[static_cast<int>(kind)];
  c.nth = nth;
  c.cause = cause;
  // Restarts the count for nth but leaves `calls` running: armed with nth = 2 after five calls,
  // the seventh fails.
  c.seen = 0;
  c.persistent = persistent;
  c.fired = false;
}

void DisarmFaults() {
  for (FaultCountdown& c : countdowns) c = FaultCountdown{};
}

bool FaultFired(FaultKind kind) { return countdowns[static_cast<int>(kind)].fired; }

bool AnyFaultFired() {
  for (const FaultCountdown& c : countdowns)
    if (c.fired) return true;
  return false;
}

std::uint32_t FaultCallCount(FaultKind kind) { return countdowns[static_cast<int>(kind)].calls; }

void OnInjectedFault(FaultKind) {}

bool IsWritingKind(FaultKind kind) {
  switch (kind) {
    case FaultKind::Write:
    case FaultKind::Create:
    case FaultKind::Move:
    case FaultKind::Delete:
    case FaultKind::CreateFolder:
    case FaultKind::RemoveFolder:
    case FaultKind::SetTime:
    case FaultKind::RegistrySet:
    case FaultKind::Flush:
    case FaultKind::Lock:
      return true;
    default:
      return false;
  }
}

namespace {

bool CountDown(FaultKind kind) {
  FaultCountdown& c = countdowns[static_cast<int>(kind)];
  ++c.calls;
  if (c.nth == 0) return false;
  ++c.seen;
  // With nth = 3 the third call fails and the fourth passes, unless persistent is set.
  if (c.seen == c.nth || (c.persistent && c.seen > c.nth)) {
    c.fired = true;
    NoteFailureCause(c.cause);
    OnInjectedFault(kind);
    return true;
  }
  return false;
}

}  // namespace

bool ShouldFail(FaultKind kind) {
  // Both count: the kind's own fault and a full disk.
  const bool own = CountDown(kind);
  // The kind's own countdown has already been stepped, so short-circuiting here cannot skip it. If
  // both fire, DiskFull's cause is noted last.
  return (IsWritingKind(kind) && CountDown(FaultKind::DiskFull)) || own;
}

void SetDiskChangeObserver(DiskChangeObserver observer) { diskChangeObserver = observer; }

void NoteDiskChange(const char* nativePath, bool makesFolder) {
  if (diskChangeObserver != nullptr) diskChangeObserver(nativePath, makesFolder);
}
