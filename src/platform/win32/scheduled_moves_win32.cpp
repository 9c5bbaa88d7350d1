// Whether a delayed move is still waiting for the next start: read back from where the system
// keeps them, so that a later run can tell a restart that has happened from one still to come.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "platform/win32/names_win32.h"

namespace {

constexpr DWORD kNineXFamily = 0x80000000u;  // GetVersion's high-order bit

std::string FullPath(const char* path) {
  std::string full;
  const DWORD length = QueryPathN(PathQuery::Full, path, MAX_PATH * 4, &full);
  return length > 0 && length < MAX_PATH * 4 ? full : std::string(path);
}

bool SameName(const std::string& a, const std::string& b) {
  if (Utf8Names()) return FoldedPath(a) == FoldedPath(b);
  return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The NT family: PendingFileRenameOperations holds source and destination by turns, each
// "\??\" + the full path (the destination "!\??\..." or empty for a delete).
bool ScheduledOnNt(const std::string& source) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  bool found = false;
  if (RegQueryValueExN(key, "PendingFileRenameOperations", &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && size > 0) {
    std::vector<char> data(size + 2, '\0');
    if (RegQueryValueExN(key, "PendingFileRenameOperations", &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS) {
      bool isSource = true;
      for (std::size_t at = 0; at < size;) {
        const std::string entry(data.data() + at);
        at += entry.size() + 1;
        if (isSource && !entry.empty()) {
          const std::string path = entry.compare(0, 4, "\\??\\") == 0 ? entry.substr(4) : entry;
          if (SameName(path, source)) found = true;
        }
        isSource = !isSource;
      }
    }
  }
  RegCloseKey(key);
  return found;
}

// The 9x family: lines destination=short source in WININIT.INI's "rename" section, which the
// start carries out and renames away.
bool ScheduledOnNineX(const std::string& source) {
  char shortSource[MAX_PATH * 2];
  const DWORD length = GetShortPathNameA(source.c_str(), shortSource, sizeof shortSource);
  if (length == 0 || length >= sizeof shortSource) return false;
  std::vector<char> section(32 * 1024, '\0');
  const DWORD used = GetPrivateProfileSectionA("rename", section.data(), static_cast<DWORD>(section.size()),
                                               "WININIT.INI");
  for (std::size_t at = 0; at < used;) {
    const std::string line(section.data() + at);
    at += line.size() + 1;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && SameName(line.substr(equals + 1), std::string(shortSource, length)))
      return true;
  }
  return false;
}

}  // namespace

bool MoveStillScheduled(const char* source) {
  const std::string full = FullPath(source);
  return (GetVersion() & kNineXFamily) != 0 ? ScheduledOnNineX(full) : ScheduledOnNt(full);
}
