// The system DLLs from the system folder only: see platform/library_search.h.
#include "platform/library_search.h"

#include <windows.h>

#include <cstring>

namespace {

// SetDefaultDllDirectories took effect: every search of the process is the system folder's.
bool searchLimited = false;

SystemFunction KernelFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<SystemFunction>(GetProcAddress(kernel, name));
}

}  // namespace

void RestrictLibrarySearch() {
  // Looked up, not imported: the 9x family, NT 4, 2000, XP and Vista and 7 without the
  // update that added them lack one or both, and an import would keep the program from
  // starting there.
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const auto setDefault =
      reinterpret_cast<SetDefaultDllDirectoriesCall>(KernelFunction("SetDefaultDllDirectories"));
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    searchLimited = true;
    return;
  }
  using SetDllDirectoryCall = BOOL(WINAPI*)(LPCSTR);
  const auto setDllDirectory = reinterpret_cast<SetDllDirectoryCall>(KernelFunction("SetDllDirectoryA"));
  if (setDllDirectory != nullptr) setDllDirectory("");
}

SystemFunction SystemLibraryFunction(const char* library, const char* function) {
  char path[MAX_PATH];
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  const std::size_t nameLength = std::strlen(library);
  if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
  path[length] = '\\';
  std::memcpy(path + length + 1, library, nameLength + 1);
  // With the search limited, a full path needs no flag: the DLL's own imports follow the
  // limit. Without it, the altered order looks for them in the DLL's folder (the system
  // folder) first and never in the program's.
  const HMODULE module = LoadLibraryExA(path, nullptr, searchLimited ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<SystemFunction>(GetProcAddress(module, function));
}
