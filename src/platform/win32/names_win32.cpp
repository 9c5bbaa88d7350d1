#include "platform/win32/names_win32.h"

#include <climits>

#include "platform/utf8_text.h"

namespace {

// UTF-8 (a NUL-terminated name, or `size` bytes with NULs inside) as UTF-16, with its NUL.
// False when it is not well-formed.
bool WideOf(const char* utf8, int size, std::wstring* wide) {
  wide->clear();
  const int needed = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, size, nullptr, 0);
  if (size != 0 && needed <= 0) return false;
  wide->resize(static_cast<std::size_t>(needed));
  if (needed > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, size, &(*wide)[0], needed) != needed)
    return false;
  if (size < 0) wide->resize(static_cast<std::size_t>(needed - 1));  // without the counted NUL
  return true;
}

std::string Utf8Of(const wchar_t* wide, int length) {
  std::string text;
  const int needed = length == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return text;
  text.resize(static_cast<std::size_t>(needed));
  WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], needed, nullptr, nullptr);
  return text;
}

// A name for a wide call: its UTF-16 form, or the failure the call gives a name it refuses.
struct WideName {
  explicit WideName(const char* utf8) : ok(utf8 == nullptr || WideOf(utf8, -1, &text)) {
    if (!ok) SetLastError(ERROR_INVALID_NAME);
  }
  const wchar_t* get() const { return text.c_str(); }
  std::wstring text;
  bool ok;
};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

bool WideNameOf(const char* utf8, std::wstring* wide) { return WideOf(utf8, -1, wide); }

HANDLE CreateFileN(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!Utf8Names()) return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  const WideName name(path);
  return name.ok ? CreateFileW(name.get(), access, share, nullptr, disposition, flags, nullptr) : INVALID_HANDLE_VALUE;
}

DWORD GetFileAttributesN(const char* path) {
  if (!Utf8Names()) return GetFileAttributesA(path);
  const WideName name(path);
  return name.ok ? GetFileAttributesW(name.get()) : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExN(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (!Utf8Names()) return GetFileAttributesExA(path, GetFileExInfoStandard, data);
  const WideName name(path);
  return name.ok && GetFileAttributesExW(name.get(), GetFileExInfoStandard, data);
}

BOOL DeleteFileN(const char* path) {
  if (!Utf8Names()) return DeleteFileA(path);
  const WideName name(path);
  return name.ok && DeleteFileW(name.get());
}

BOOL SetFileAttributesN(const char* path, DWORD attributes) {
  if (!Utf8Names()) return SetFileAttributesA(path, attributes);
  const WideName name(path);
  return name.ok && SetFileAttributesW(name.get(), attributes);
}

BOOL RemoveDirectoryN(const char* path) {
  if (!Utf8Names()) return RemoveDirectoryA(path);
  const WideName name(path);
  return name.ok && RemoveDirectoryW(name.get());
}

BOOL CreateDirectoryN(const char* path) {
  if (!Utf8Names()) return CreateDirectoryA(path, nullptr);
  const WideName name(path);
  return name.ok && CreateDirectoryW(name.get(), nullptr);
}

BOOL MoveFileExN(const char* from, const char* to, DWORD flags) {
  if (!Utf8Names()) return MoveFileExA(from, to, flags);
  const WideName source(from), target(to);
  return source.ok && target.ok && MoveFileExW(source.get(), target.get(), flags);
}

HANDLE FindFirstFileN(const char* pattern, FoundEntry* found) {
  if (!Utf8Names()) {
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA(pattern, &data);
    if (search != INVALID_HANDLE_VALUE) *found = FoundEntry{data.cFileName, data.dwFileAttributes};
    return search;
  }
  const WideName name(pattern);
  WIN32_FIND_DATAW data;
  const HANDLE search = name.ok ? FindFirstFileW(name.get(), &data) : INVALID_HANDLE_VALUE;
  if (search != INVALID_HANDLE_VALUE)
    *found = FoundEntry{Utf8Of(data.cFileName, lstrlenW(data.cFileName)), data.dwFileAttributes};
  return search;
}

BOOL FindNextFileN(HANDLE search, FoundEntry* found) {
  if (!Utf8Names()) {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(search, &data)) return FALSE;
    *found = FoundEntry{data.cFileName, data.dwFileAttributes};
    return TRUE;
  }
  WIN32_FIND_DATAW data;
  if (!FindNextFileW(search, &data)) return FALSE;
  *found = FoundEntry{Utf8Of(data.cFileName, lstrlenW(data.cFileName)), data.dwFileAttributes};
  return TRUE;
}

// GetLongPathName is looked up, not imported: the 9x family has it only from Windows 98 on, the
// NT family from Windows 2000 on, and a missing import would keep the program from starting.
// Zero where it is missing, as for any failure.
DWORD QueryPathN(PathQuery query, const char* path, DWORD capacity, std::string* out) {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!Utf8Names()) {
    std::string buffer(capacity + 1, '\0');
    DWORD length = 0;
    if (query == PathQuery::Full) length = GetFullPathNameA(path, capacity, &buffer[0], nullptr);
    if (query == PathQuery::Short) length = GetShortPathNameA(path, &buffer[0], capacity);
    if (query == PathQuery::CurrentFolder) length = GetCurrentDirectoryA(capacity, &buffer[0]);
    using LongCall = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
    const auto call = reinterpret_cast<LongCall>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLongPathNameA")));
    if (query == PathQuery::Long && call != nullptr) length = call(path, &buffer[0], capacity);
    if (length > 0 && length < capacity) out->assign(buffer.data(), length);
    return length;
  }
  const WideName name(path);
  if (!name.ok) return 0;
  std::wstring buffer(capacity + 1, L'\0');
  DWORD length = 0;
  if (query == PathQuery::Full) length = GetFullPathNameW(name.get(), capacity, &buffer[0], nullptr);
  if (query == PathQuery::Short) length = GetShortPathNameW(name.get(), &buffer[0], capacity);
  if (query == PathQuery::CurrentFolder) length = GetCurrentDirectoryW(capacity, &buffer[0]);
  using LongCall = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
  const auto call = reinterpret_cast<LongCall>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLongPathNameW")));
  if (query == PathQuery::Long && call != nullptr) length = call(name.get(), &buffer[0], capacity);
  if (length > 0 && length < capacity) *out = Utf8Of(buffer.c_str(), static_cast<int>(length));
  return length;
}

DWORD PathCharacters(const std::string& path) {
  if (path.empty()) return 0;
  const UINT codePage = Utf8Names() ? CP_UTF8 : CP_ACP;
  const int n = MultiByteToWideChar(codePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  return n > 0 ? static_cast<DWORD>(n) : static_cast<DWORD>(path.size());
}

LONG RegOpenKeyExN(HKEY root, const char* subKey, REGSAM access, HKEY* key) {
  if (!Utf8Names()) return RegOpenKeyExA(root, subKey, 0, access, key);
  const WideName name(subKey);
  return name.ok ? RegOpenKeyExW(root, name.get(), 0, access, key) : ERROR_INVALID_NAME;
}

// A string type's UTF-16 data is read whole and handed on in UTF-8; more than `*size` bytes
// of it is ERROR_MORE_DATA, as the A call says of a value that does not fit.
LONG RegQueryValueExN(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size) {
  if (!Utf8Names()) return RegQueryValueExA(key, valueName, nullptr, type, data, size);
  const WideName name(valueName);
  if (!name.ok) return ERROR_INVALID_NAME;
  DWORD wideSize = 0;
  LONG result = RegQueryValueExW(key, name.get(), nullptr, type, nullptr, &wideSize);
  if (result != ERROR_SUCCESS || !IsStringType(*type))
    return RegQueryValueExW(key, name.get(), nullptr, type, data, size);
  std::wstring wide(wideSize / sizeof(wchar_t) + 1, L'\0');
  result = RegQueryValueExW(key, name.get(), nullptr, type, reinterpret_cast<BYTE*>(&wide[0]), &wideSize);
  if (result != ERROR_SUCCESS) return result;
  const std::string text = Utf8Of(wide.data(), static_cast<int>(wideSize / sizeof(wchar_t)));
  if (size == nullptr) return ERROR_SUCCESS;
  const DWORD room = *size;
  *size = static_cast<DWORD>(text.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (text.size() > room) return ERROR_MORE_DATA;
  for (std::size_t i = 0; i < text.size(); ++i) data[i] = static_cast<BYTE>(text[i]);
  return ERROR_SUCCESS;
}

// A string type's data goes in as UTF-16, NULs and all: the patch's UTF-8 text converted.
LONG RegSetValueExN(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size) {
  if (!Utf8Names()) return RegSetValueExA(key, valueName, 0, type, data, size);
  const WideName name(valueName);
  if (!name.ok) return ERROR_INVALID_NAME;
  if (!IsStringType(type)) return RegSetValueExW(key, name.get(), 0, type, data, size);
  std::wstring wide;
  if (size > static_cast<DWORD>(INT_MAX) || !WideOf(reinterpret_cast<const char*>(data), static_cast<int>(size), &wide))
    return ERROR_INVALID_DATA;
  return RegSetValueExW(key, name.get(), 0, type, reinterpret_cast<const BYTE*>(wide.data()),
                        static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
}

// The system's own mapping, the one its file systems compare names with (ntdll's
// RtlUpcaseUnicodeChar, looked up: the 9x family lacks it, and there a unit keeps its case).
std::uint16_t UpperCodeUnit(std::uint16_t unit) {
  using UpcaseCall = WCHAR(WINAPI*)(WCHAR);
  static UpcaseCall call = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    if (const HMODULE ntdll = GetModuleHandleA("ntdll.dll"))
      call = reinterpret_cast<UpcaseCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlUpcaseUnicodeChar")));
  }
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  if (call != nullptr) return call(unit);
  return unit >= 'a' && unit <= 'z' ? static_cast<std::uint16_t>(unit - 'a' + 'A') : unit;
}
