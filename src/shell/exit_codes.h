// The exit codes of velumor.exe, and what /exitcodes:msi makes of them: the codes that
// deployment tools know from installer runs. Without the switch the codes stay the run's
// result (0, 7, 10 or the number of the message that says why it failed) and the program's own
// codes below; docs/administrators.md has both tables side by side.
#pragma once

#include "state/process_state.h"

constexpr int kExitUsage = 1;
// A /log file that cannot be opened: nothing ran.
constexpr int kExitLogFileFailure = 253;
// The patch program cannot be opened, holds no patch or its patch is damaged: nothing ran.
constexpr int kExitStartupFailure = 255;

// The codes of /exitcodes:msi.
constexpr int kMsiSuccess = 0;
constexpr int kMsiRestartRequired = 3010;  // applied; files in use wait for the next start
constexpr int kMsiRestartStarted = 1641;   // the same, and the restart was started
constexpr int kMsiUserExit = 1602;         // stopped or declined by the user; nothing changed
constexpr int kMsiAlreadyRunning = 1618;   // another run kept the folder locked all through the wait
constexpr int kMsiFatal = 1603;            // any other failure; the old version is in place
constexpr int kMsiLogFailure = 1622;       // the /log file could not be opened
constexpr int kMsiPackageInvalid = 1620;   // the patch cannot be opened or is damaged
constexpr int kMsiBadCommandLine = 1639;   // the usage or help box
constexpr int kMsiTargetNotFound = 1642;   // no installation that the patch can update

// What /exitcodes:msi makes of `code`, an exit code of the program without the switch (a run's
// result, kExitLogFileFailure or kExitStartupFailure; not kExitUsage, which is message 1's
// number too: the usage box is kMsiBadCommandLine). `lockWaitedOut` tells that a result of 8
// came from a lock that another run held all through the wait, not from a file in use.
int MsiExitCode(int code, bool lockWaitedOut);
