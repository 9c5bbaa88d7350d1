// Inside the Win32 layer: the file system and registry calls for names in either of the core's
// forms. Without Utf8Names each is the ANSI (A) call, exactly as the layer has always made it;
// with it (a patch that carries UTF-8 names), the wide (W) call with the names converted from
// UTF-8 to UTF-16 here and the names the system gives back converted to UTF-8, so that any
// name Windows can hold is reached whatever the ANSI code page. The A form stays for every
// other patch: the 9x family has no wide file calls, and an ANSI patch must reach exactly the
// files it reaches today. A name that does not convert fails the call with ERROR_INVALID_NAME.
#pragma once

#include <windows.h>

#include <string>

HANDLE CreateFileN(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
DWORD GetFileAttributesN(const char* path);
BOOL GetFileAttributesExN(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data);
BOOL DeleteFileN(const char* path);
BOOL SetFileAttributesN(const char* path, DWORD attributes);
BOOL RemoveDirectoryN(const char* path);
BOOL CreateDirectoryN(const char* path);
BOOL MoveFileExN(const char* from, const char* to, DWORD flags);

// A listed entry as FindFirstFile and FindNextFile give it, its name in the core's form.
struct FoundEntry {
  std::string name;
  DWORD attributes = 0;
};
HANDLE FindFirstFileN(const char* pattern, FoundEntry* found);
BOOL FindNextFileN(HANDLE search, FoundEntry* found);

// The UTF-16 form of a UTF-8 name, for a wide call made elsewhere; false when it is not
// well-formed.
bool WideNameOf(const char* utf8, std::wstring* wide);

// The calls that fill a buffer: `capacity` characters of room (bytes for the A call, UTF-16
// code units for the W call, so both stop at the same length of an ASCII path); the result in
// `*out`. They return what the call does: the length without the NUL when it fits, the room
// needed when it does not, 0 on failure.
enum class PathQuery { Full, Short, Long, CurrentFolder };
DWORD QueryPathN(PathQuery query, const char* path, DWORD capacity, std::string* out);
// The length in UTF-16 characters of a path in the core's form; its byte count when it does
// not convert.
DWORD PathCharacters(const std::string& path);

LONG RegOpenKeyExN(HKEY root, const char* subKey, REGSAM access, HKEY* key);
// The value's data as the core reads it: a string type's text in the core's form (UTF-8 from
// the wide call), with `*size` its length in bytes with its NULs.
LONG RegQueryValueExN(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExN(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size);
