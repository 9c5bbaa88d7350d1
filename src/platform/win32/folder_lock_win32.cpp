// Folder locks: the lock file is held open shared with nobody, so every other open of it
// fails with a sharing violation for as long as it is held, and a process that ends, however
// it ends, lets it go with its handles.
#include <windows.h>

#include <set>
#include <string>

#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "platform/win32/below_root_win32.h"
#include "platform/win32/names_win32.h"

namespace {

// The held locks whose files LockFolder made (only those go).
std::set<HANDLE> madeLocks;

std::string LockFilePath(const char* folder) { return std::string(folder) + "\\" + kFolderLockName; }

// Whether the folder lists an entry of that name (also one that is pending deletion, which
// no longer opens).
bool IsListed(const std::string& path) {
  FoundEntry found;
  const HANDLE search = FindFirstFileN(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

FileHandle LockFolder(const char* folder, bool* busy) {
  *busy = false;
  const std::string path = LockFilePath(folder);
  const DWORD ownName = IsNtFamily() ? FILE_FLAG_OPEN_REPARSE_POINT : 0;  // a link of that name is not followed
  // A lock file this run makes goes with its handle, however the process ends.
  HANDLE lock = CreateFileN(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | ownName);
  if (lock != INVALID_HANDLE_VALUE) {
    madeLocks.insert(lock);
    return reinterpret_cast<FileHandle>(lock);
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    // Another run's (held, or just let go of), a 9x run's that was killed, or a file of the
    // user's: held as it is, for reading only (a read-only one too), and never deleted.
    const DWORD attributes = GetFileAttributesN(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      return 0;
    lock = CreateFileN(path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | ownName);
    if (lock != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(lock, &info) &&
          (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
        return reinterpret_cast<FileHandle>(lock);
      CloseHandle(lock);
      return 0;
    }
    error = GetLastError();
  }
  // Held by another process; or just let go of by one: on the NT family the file is then
  // pending deletion for a moment, and opening or making it is refused as access denied, while
  // its attributes cannot be read either. A folder that refuses to take the file gives access
  // denied too, but lists no such file; a file that denies us gives it, but shows its attributes.
  *busy = error == ERROR_SHARING_VIOLATION ||
          (error == ERROR_ACCESS_DENIED && IsListed(path) && GetFileAttributesN(path.c_str()) == INVALID_FILE_ATTRIBUTES);
  SetLastError(error);  // the cause of the failure, not the listing's
  return 0;
}

void UnlockFolder(FileHandle lock, const char* folder) {
  if (lock == 0) return;
  const HANDLE handle = reinterpret_cast<HANDLE>(lock);
  const bool made = madeLocks.erase(handle) != 0;
  CloseHandle(handle);
  // The 9x family does not delete on close. On the NT family the file is gone already, and a
  // lock file that another process has made since is held shared with nobody, so this cannot
  // remove it. A file this lock did not make stays.
  if (made && !IsNtFamily()) DeleteFileN(LockFilePath(folder).c_str());
}

std::string FolderIdentity(const char* folder) {
  if (PathStatus(folder) != PathKind::Folder) return "";
  std::string full, shortPath;
  const DWORD fullLength = QueryPathN(PathQuery::Full, folder, MAX_PATH, &full);
  if (fullLength == 0 || fullLength >= MAX_PATH) return "";
  // The short form makes "C:\Program Files" and "C:\PROGRA~1" one text.
  const DWORD shortLength = QueryPathN(PathQuery::Short, full.c_str(), MAX_PATH, &shortPath);
  std::string identity = shortLength > 0 && shortLength < MAX_PATH ? shortPath : full;
  // Without trailing separators, but a drive's root keeps its own ("C:\"); a separator is a
  // one-byte character, never the second byte of a two-byte one.
  std::size_t end = 0;
  for (std::size_t i = 0; i < identity.size();) {
    const bool lead = IsLeadByte(static_cast<BYTE>(identity[i])) && i + 1 < identity.size();
    const bool separator = !lead && (identity[i] == '\\' || identity[i] == '/');
    i += lead ? 2 : 1;
    if (!separator) end = i;
  }
  if (end > 0 && end < identity.size() && identity[end - 1] == ':') ++end;
  identity.resize(end);
  // A UTF-8 path is upper-cased as the file system compares names, one code unit at a time.
  if (Utf8Names()) return FoldedPath(identity);
  if (!identity.empty()) CharUpperBuffA(&identity[0], static_cast<DWORD>(identity.size()));
  return identity;
}

void Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }
