#include <windows.h>

#include "platform/platform.h"

bool RequestSystemRestart() { return ExitWindowsEx(EWX_REBOOT, 0) != FALSE; }
