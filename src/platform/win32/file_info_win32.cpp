#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_platform.h"
#include "platform/win32/names_win32.h"

namespace {

// Local time by the time-zone rule of that date (daylight saving time or not, as localtime
// takes it on Linux), not by today's bias as FileTimeToLocalFileTime would: the same file
// gets the same stamp on both systems, whatever the season it is made in.
bool DosTimeOf(const WIN32_FILE_ATTRIBUTE_DATA& data, std::uint32_t* dosDateTime) {
  SYSTEMTIME utc, localTime;
  FILETIME local;
  // The date becomes the high word and the time the low one: 5 March 2024, 12:30:10 gives 0x5865
  // and 0x63C5, so 0x586563C5.
  WORD date = 0, time = 0;
  if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &localTime) ||
      !SystemTimeToFileTime(&localTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return false;
  *dosDateTime = (static_cast<std::uint32_t>(date) << 16) | time;
  return true;
}

}  // namespace

bool GetFileDosTime(const char* path, std::uint32_t* dosDateTime) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExN(path, &data) && DosTimeOf(data, dosDateTime);
}

bool GetPathDosTime(const std::filesystem::path& path, std::uint32_t* dosDateTime) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) && DosTimeOf(data, dosDateTime);
}

PathKind PathStatus(const char* path) {
  const DWORD attributes = GetFileAttributesN(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Absent : PathKind::Unknown;
}

bool ListFolder(const char* folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string pattern = std::string(folder) + "\\*";
  FoundEntry data;
  const HANDLE find = FindFirstFileN(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (data.name == "." || data.name == "..") continue;
    FolderEntry e;
    e.name = data.name;
    e.isLink = (data.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.isFolder = !e.isLink && (data.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries->push_back(e);
  } while (FindNextFileN(find, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}
