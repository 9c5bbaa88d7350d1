// Folder locks: the lock file is held open shared with nobody, so every other open of it
// fails with a sharing violation for as long as it is held, and a process that ends, however
// it ends, lets it go with its handles.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace {

std::string LockFilePath(const char* folder) { return std::string(folder) + "\\" + kFolderLockName; }

// Whether the folder lists an entry of that name (also one that is pending deletion, which
// no longer opens).
bool IsListed(const std::string& path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

FileHandle LockFolder(const char* folder, bool* busy) {
  const std::string path = LockFilePath(folder);
  const HANDLE lock =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock != INVALID_HANDLE_VALUE) {
    *busy = false;
    return reinterpret_cast<FileHandle>(lock);
  }
  // Held by another process; or just let go by one: on the NT family the file is then
  // pending deletion for a moment, and opening it is refused as access denied. A folder that
  // refuses to take the file gives access denied too, but lists no such file.
  const DWORD error = GetLastError();
  *busy = error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && IsListed(path));
  SetLastError(error);  // the cause of the failure, not the listing's
  return 0;
}

void UnlockFolder(FileHandle lock, const char* folder) {
  if (lock == 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(lock));
  // The 9x family does not delete on close. On the NT family the file is gone already, and a
  // lock file that another process has made since is held shared with nobody, so this cannot
  // remove it.
  DeleteFileA(LockFilePath(folder).c_str());
}

std::string FolderIdentity(const char* folder) {
  if (!FolderExists(folder)) return "";
  char full[MAX_PATH];
  char* namePart = nullptr;
  const DWORD fullLength = GetFullPathNameA(folder, sizeof full, full, &namePart);
  if (fullLength == 0 || fullLength >= sizeof full) return "";
  // The short form makes "C:\Program Files" and "C:\PROGRA~1" one text.
  char shortPath[MAX_PATH];
  const DWORD shortLength = GetShortPathNameA(full, shortPath, sizeof shortPath);
  std::string identity = shortLength > 0 && shortLength < sizeof shortPath ? shortPath : full;
  // Without trailing separators, but a drive's root keeps its own ("C:\"); a separator is a
  // one-byte character, never the second byte of a two-byte one.
  std::size_t end = 0;
  for (std::size_t i = 0; i < identity.size();) {
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(identity[i])) && i + 1 < identity.size();
    const bool separator = !lead && (identity[i] == '\\' || identity[i] == '/');
    i += lead ? 2 : 1;
    if (!separator) end = i;
  }
  if (end > 0 && end < identity.size() && identity[end - 1] == ':') ++end;
  identity.resize(end);
  if (!identity.empty()) CharUpperBuffA(&identity[0], static_cast<DWORD>(identity.size()));
  return identity;
}

void Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }
