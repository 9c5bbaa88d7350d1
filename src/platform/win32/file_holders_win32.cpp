// The Restart Manager's answers, looked up at run time: rstrtmgr.dll exists from Vista on, and
// an import would keep the program from starting before it.
#include "platform/file_holders.h"

#include <windows.h>
#include <restartmanager.h>

#include "platform/library_search.h"

namespace {

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
using EndSession = DWORD(WINAPI*)(DWORD);

struct RestartManager {
  StartSession start = nullptr;
  RegisterResources registerResources = nullptr;
  GetList getList = nullptr;
  EndSession end = nullptr;
};

bool Load(RestartManager* rm) {
  const auto find = [](const char* name) { return SystemLibraryFunction("rstrtmgr.dll", name); };
  rm->start = reinterpret_cast<StartSession>(find("RmStartSession"));
  rm->registerResources = reinterpret_cast<RegisterResources>(find("RmRegisterResources"));
  rm->getList = reinterpret_cast<GetList>(find("RmGetList"));
  rm->end = reinterpret_cast<EndSession>(find("RmEndSession"));
  return rm->start != nullptr && rm->registerResources != nullptr && rm->getList != nullptr && rm->end != nullptr;
}

std::wstring Wide(const std::string& ansi) {
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

std::string Ansi(const WCHAR* wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string ansi(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, &ansi[0], n, nullptr, nullptr);
  ansi.resize(static_cast<std::size_t>(n - 1));
  return ansi;
}

// The list of a session, in a buffer of room for this many programs (zero-filled storage,
// no bytes in the file). With more holders than that the list is not filled in
// (ERROR_MORE_DATA), and none is named.
constexpr UINT kListRoom = 16;
RM_PROCESS_INFO ListBuffer[kListRoom];

std::vector<FileHolder> ListOf(const RestartManager& rm, DWORD session) {
  std::vector<FileHolder> holders;
  UINT needed = 0, count = kListRoom;
  DWORD reasons = 0;
  const DWORD r = rm.getList(session, &needed, &count, ListBuffer, &reasons);
  if (r != ERROR_SUCCESS) return holders;
  for (UINT i = 0; i < count && i < kListRoom; ++i)
    holders.push_back({ListBuffer[i].Process.dwProcessId, Ansi(ListBuffer[i].strAppName)});
  return holders;
}

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId) && IsWindowVisible(window)) PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

std::vector<FileHolder> ProgramsHolding(const std::vector<std::string>& paths) {
  RestartManager rm;
  if (paths.empty() || !Load(&rm)) return {};
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm.start(&session, 0, key) != ERROR_SUCCESS) return {};
  // A file at a time: no table of the wide names is needed.
  bool registered = true;
  for (const std::string& path : paths) {
    const std::wstring wide = Wide(path);
    LPCWSTR file = wide.c_str();
    registered = registered && rm.registerResources(session, 1, &file, 0, nullptr, 0, nullptr) == ERROR_SUCCESS;
  }
  std::vector<FileHolder> holders;
  if (registered) holders = ListOf(rm, session);
  rm.end(session);
  return holders;
}

int AskHoldersToClose(const std::vector<FileHolder>& holders) {
  int asked = 0;
  for (const FileHolder& holder : holders) {
    if (holder.processId == GetCurrentProcessId() || holder.processId == 0) continue;
    EnumWindows(CloseWindowOf, static_cast<LPARAM>(holder.processId));
    ++asked;
  }
  return asked;
}
