// Win32 calls behind the deferred moves: each function is the one system call, ANSI entry
// points so that paths stay in the code page.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/names_win32.h"

namespace {

// The calls that fill a buffer return the length without the NUL when it fits, the size they
// need (NUL included) when it does not, and 0 on failure.
bool Fits(DWORD length, std::uint32_t capacity) { return length > 0 && length < capacity; }

}  // namespace

std::uint32_t SystemVersion() { return GetVersion(); }

bool ScheduleDelayedMove(const char* from, const char* to) {
  return MoveFileExN(from, to, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool CurrentFolderPath(std::uint32_t capacity, std::string* folder) {
  std::string buffer;
  const DWORD length = QueryPathN(PathQuery::CurrentFolder, nullptr, capacity, &buffer);
  if (!Fits(length, capacity) || buffer.size() >= capacity) return false;
  *folder = buffer;
  return true;
}

bool ShortPathName(const char* path, std::uint32_t capacity, std::string* shortPath) {
  std::string buffer;
  const DWORD length = QueryPathN(PathQuery::Short, path, capacity, &buffer);
  if (!Fits(length, capacity) || buffer.size() >= capacity) return false;
  *shortPath = buffer;
  return true;
}

bool WriteProfileEntry(const char* section, const char* key, const char* value, const char* file) {
  return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}
