// Win32 registry and system folder calls of the platform layer: each function is the one
// system call, with the ANSI entry points so that names and texts stay in the code page (the
// wide ones for a patch with UTF-8 names: names_win32.h).
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "platform/win32/names_win32.h"

#include <windows.h>

namespace {

// The predefined root keys are negative handle values; sign-extending keeps them right on
// any pointer width.
HKEY RootHandle(std::uint32_t rootKey) {
  return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(rootKey)));
}

HKEY ToKey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

RegistryKey OpenRegistryKey(std::uint32_t rootKey, const char* subKey, std::uint32_t access) {
  HKEY key = nullptr;
  if (RegOpenKeyExN(RootHandle(rootKey), subKey, access, &key) != ERROR_SUCCESS) return 0;
  return reinterpret_cast<RegistryKey>(key);
}

bool QueryRegistryValue(RegistryKey key, const char* valueName, std::uint32_t* type,
                        void* buffer, std::uint32_t* size) {
  DWORD valueType = 0;
  DWORD length = size != nullptr ? *size : 0;
  const LONG result = RegQueryValueExN(ToKey(key), valueName, &valueType, static_cast<BYTE*>(buffer),
                                       size != nullptr ? &length : nullptr);
  // ERROR_MORE_DATA still reports the value's type and length.
  if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
    if (type != nullptr) *type = valueType;
    if (size != nullptr) *size = length;
  }
  return result == ERROR_SUCCESS;
}

bool SetRegistryValue(RegistryKey key, const char* valueName, std::uint32_t type,
                      const void* data, std::uint32_t size) {
  return RegSetValueExN(ToKey(key), valueName, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

bool DeleteRegistryValue(RegistryKey key, const char* valueName) {
  const LONG result = RegDeleteValueA(ToKey(key), valueName);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

void CloseRegistryKey(RegistryKey key) {
  if (key != 0) RegCloseKey(ToKey(key));
}

std::string WindowsFolderPath() {
  char buffer[1024] = {};
  GetWindowsDirectoryA(buffer, sizeof buffer);
  return NameFormOfAnsi(buffer);
}

std::string SystemFolderPath() {
  char buffer[1024] = {};
  GetSystemDirectoryA(buffer, sizeof buffer);
  return NameFormOfAnsi(buffer);
}
