#include <windows.h>

#include "platform/platform.h"

namespace {

// The NT family refuses a restart to a process that has not enabled the shutdown privilege
// in its token; the 9x family has no tokens. A failure here is not final: ExitWindowsEx then
// refuses, and the caller takes that as No.
void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges = {};
  if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

}  // namespace

bool RequestSystemRestart() {
  if ((GetVersion() & 0x80000000u) == 0) EnableShutdownPrivilege();
  return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}
