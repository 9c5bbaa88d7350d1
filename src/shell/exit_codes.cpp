#include "shell/exit_codes.h"

#include "format/message_numbers.h"

int MsiExitCode(int code, bool lockWaitedOut) {
  switch (code) {
    case 0:
      return kMsiSuccess;
    case kMsgRestartPending:
      return kMsiRestartRequired;
    case kResultRestartAccepted:
      return kMsiRestartStarted;
    case kMsgStoppedByUser:
    case kMsgApplyDeclined:
      return kMsiUserExit;
    case kResultFolderLockBusy:
      return lockWaitedOut ? kMsiAlreadyRunning : kMsiFatal;
    // The patch itself: it cannot be opened or read, or what it carries fails its checks.
    case kExitStartupFailure:
    case kMsgPatchBroken:
    case kMsgCrcMismatch:
    case kMsgNoPatchInside:
    case kMsgCannotOpenPatchProgram:
    case kMsgNotAPatchProgram:
      return kMsiPackageInvalid;
    // No installation the patch updates: a file of no known version (or none at all), or an
    // install path the registry does not hold. 1638 (another version of the product is
    // installed) is never given: an unknown file may be newer, older or changed by hand, and
    // the patch cannot tell which.
    case kMsgRequiredFileFailed:
    case kMsgInstallPathNotFound:
      return kMsiTargetNotFound;
    case kExitLogFileFailure:
      return kMsiLogFailure;
    default:
      return kMsiFatal;
  }
}
