// The command-line tools' part of the win32 layer: the UTF-16 command line and file names,
// their ANSI forms for the engine, and the console's control events.
#include "platform/tool_platform.h"

#include <windows.h>

#include "platform/library_search.h"
#include "platform/utf8_text.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

// The engine's form of a name: the ANSI code page, or UTF-8 for a patch with UTF-8 names.
UINT EngineCodePage() { return Utf8Names() ? CP_UTF8 : CP_ACP; }

// Converts in two passes, one to measure and one to write, with an explicit length and so no NUL
// in the count. An empty name succeeds as an empty string. On false the text in `*ansi` means
// nothing, so callers must test the result first.
bool WideToAnsi(const std::wstring& wide, std::string* ansi) {
  ansi->clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(wide.size());
  // CP_UTF8 needs calls of its own: WideCharToMultiByte fails for it when given a pointer for the
  // default-character report, which the ANSI calls below depend on.
  if (Utf8Names()) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    ansi->resize(static_cast<std::size_t>(needed));
    return WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &(*ansi)[0], needed, nullptr, nullptr) == needed;
  }
  // A "best fit" look-alike or the default character would name another file.
  BOOL usedDefault = FALSE;
  const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                         nullptr, &usedDefault);
  if (needed <= 0 || usedDefault) return false;
  ansi->resize(static_cast<std::size_t>(needed));
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &(*ansi)[0], needed,
                             nullptr, &usedDefault) == needed &&
         !usedDefault;
}

// The length -1 makes the system count the terminating NUL: "ab" measures 3, and the text is cut
// back to 2 at the end. A measure of 0 (failure) and of 1 (empty text) both give an empty string.
std::string WideToUtf8(const wchar_t* wide) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return std::string();
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], needed, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(needed - 1));
  return text;
}

// The code page to put back at exit; 0 as long as PrepareToolConsole has changed nothing.
UINT consoleOutputBefore = 0;

void RestoreConsoleOutput() {
  if (consoleOutputBefore != 0) SetConsoleOutputCP(consoleOutputBefore);
}

void (*interruptCleaner)() = nullptr;

// Events other than these three get FALSE and go on to the next handler. For the three the process
// ends here, and the cleaner runs while the program's other threads are still running, so it must
// cope with work in progress.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  // Runs on a thread the system starts for the event; a second event while the first is
  // being cleaned up waits here until the process ends.
  static LONG taken = 0;
  // The exchange returns the former value: the first event gets 0 and goes on, each later one gets
  // 1 and stays in the Sleep.
  if (InterlockedExchange(&taken, 1) != 0) {
    Sleep(INFINITE);
    return TRUE;
  }
  if (interruptCleaner != nullptr) interruptCleaner();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

std::vector<std::string> ToolArguments(int argc, char** argv) {
  // shell32 from the system folder, not as an import (see platform/library_search.h).
  using CommandLineToArgvCall = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const auto commandLineToArgv =
      reinterpret_cast<CommandLineToArgvCall>(SystemLibraryFunction("shell32.dll", "CommandLineToArgvW"));
  if (commandLineToArgv == nullptr) return std::vector<std::string>(argv, argv + argc);
  int count = 0;
  wchar_t** wide = commandLineToArgv(GetCommandLineW(), &count);
  // The split can fail too; the runtime's own arguments then serve, as when the function is not
  // found.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  // The array and its strings are one block, so a single LocalFree releases them, after the last
  // string is converted.
  LocalFree(wide);
  return arguments;
}

void PrepareToolConsole() {
  // Progress lines are redrawn with "\r" and an erase-line sequence, as on a Linux terminal.
  for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(stream);
    DWORD mode = 0;
    // GetConsoleMode fails for a stream redirected to a file or pipe, which is thus left alone.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
      SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  const UINT before = GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  // Stored only once the change has succeeded, so that the exit handler restores nothing that was
  // not changed.
  consoleOutputBefore = before;
  std::atexit(RestoreConsoleOutput);
}

unsigned AnsiCodePage() { return GetACP(); }

// A path the engine's form cannot hold is tried again by its short (8.3) name. That needs an
// existing file, and a volume that keeps no short names gives the long one back, so the second
// conversion can fail as well.
bool EnginePathOf(const std::filesystem::path& path, std::string* ansi) {
  if (WideToAnsi(path.native(), ansi)) return true;
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return false;
  std::wstring shortPath(needed, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], needed);
  // The measuring call counts the NUL and this one does not, so success is always below `needed`;
  // a length at or above it means the path grew between the calls.
  if (length == 0 || length >= needed) return false;
  shortPath.resize(length);
  return WideToAnsi(shortPath, ansi);
}

std::filesystem::path PathOfEngineName(const std::string& ansi) {
  if (ansi.empty() || ansi.size() > static_cast<std::size_t>(INT_MAX)) return std::filesystem::path();
  const int length = static_cast<int>(ansi.size());
  const int needed = MultiByteToWideChar(EngineCodePage(), 0, ansi.data(), length, nullptr, 0);
  if (needed <= 0) return std::filesystem::path();
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(EngineCodePage(), 0, ansi.data(), length, &wide[0], needed);
  return std::filesystem::path(wide);
}

// Unlike EnginePathOf, takes no short name instead: the name converts as it is or the call fails.
bool EngineNameOf(const std::filesystem::path& name, std::string* ansi) {
  return WideToAnsi(name.native(), ansi);
}

bool ListToolFolder(const std::filesystem::path& folder, std::vector<ToolFolderEntry>* entries,
                    std::string* reason) {
  entries->clear();
  std::wstring pattern = folder.native();
  // "C:\a" and "C:\a\" both become "C:\a\*"; an empty folder becomes "*", the current folder.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    *reason = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  // FindFirstFileW has already filled in the first entry, hence the test at the end; `continue`
  // goes to that test and so still moves on.
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    ToolFolderEntry entry;
    entry.name = name;
    const DWORD attributes = data.dwFileAttributes;
    // The link test comes first because a link to a folder carries the directory attribute too.
    entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ToolFolderEntry::kLink
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? ToolFolderEntry::kFolder
                 : (attributes & FILE_ATTRIBUTE_DEVICE) != 0      ? ToolFolderEntry::kOther
                                                                  : ToolFolderEntry::kFile;
    entries->push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which may overwrite it. FindNextFileW returns false both at the end and
  // on an error, and only this code tells them apart; after an error the entries listed so far
  // remain.
  const DWORD last = GetLastError();
  FindClose(find);
  if (last != ERROR_NO_MORE_FILES) {
    *reason = std::system_category().message(static_cast<int>(last));
    return false;
  }
  return true;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* reason) {
  // Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails instead of becoming a
  // copy.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  *reason = std::system_category().message(static_cast<int>(GetLastError()));
  return false;
}

void TakeInterrupts(void (*clean)()) {
  // Set before the handler is registered, so that the first event already finds it.
  interruptCleaner = clean;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Closes this process's own handles to files at or below the path, whoever opened them; the
// objects that hold them must not use them afterwards.
void ReleaseOpenFilesBelow(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return;
  // The names GetFinalPathNameByHandleW gives, without their "\\?\" prefix, compared in upper case.
  std::wstring below = absolute.lexically_normal().native();
  // The handles' names are long names; a temporary folder may be given in its short form.
  const DWORD longLength = GetLongPathNameW(below.c_str(), nullptr, 0);
  // A path that does not exist gives 0 here and is compared as it stands.
  if (longLength > 0) {
    std::wstring longName(longLength, L'\0');
    const DWORD written = GetLongPathNameW(below.c_str(), &longName[0], longLength);
    if (written > 0 && written < longLength) below.assign(longName.c_str(), written);
  }
  if (below.compare(0, 4, L"\\\\?\\") == 0) below.erase(0, 4);
  CharUpperW(&below[0]);
  // Handle values are small multiples of 4; a process of this kind holds a few hundred.
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    // Values that are no open handle, and pipes or consoles, do not report a disk file and are
    // passed over.
    if (GetFileType(handle) != FILE_TYPE_DISK) continue;
    wchar_t name[4096];
    const DWORD length = GetFinalPathNameByHandleW(handle, name, 4096, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 4096) continue;
    std::wstring held(name, length);
    if (held.compare(0, 4, L"\\\\?\\") == 0) held.erase(0, 4);
    CharUpperW(&held[0]);
    // The prefix must end at a separator: for C:\T\AB, C:\T\AB\X is inside and C:\T\ABC is not. A
    // path that itself ends in a backslash needs no further check.
    const bool inside = held.compare(0, below.size(), below) == 0 &&
                        (held.size() == below.size() || held[below.size()] == L'\\' || below.back() == L'\\');
    if (inside) CloseHandle(handle);
  }
}

void StopChildProcess(int pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  // TerminateProcess returns before the process is gone; the wait, which needs the SYNCHRONIZE
  // right, holds the caller until it has ended.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}
