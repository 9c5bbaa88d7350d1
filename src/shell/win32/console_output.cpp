#include "shell/win32/console_output.h"

#include <windows.h>

#include "messages/language.h"
#include "platform/library_search.h"
#include "shell/win32/display_text.h"

namespace {

bool WriteUtf8(HANDLE out, const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return false;
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  DWORD written = 0;
  return WriteFile(out, utf8.data(), static_cast<DWORD>(n), &written, nullptr) && written == static_cast<DWORD>(n);
}

}  // namespace

bool WriteToStartingConsole(const std::string& shown) {
  const std::wstring wide = WideFromText(shown, ShownLanguage().encoding);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A handle the starter gave (a redirection): the text as UTF-8, as the log file has it.
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_CHAR &&
      GetFileType(out) != FILE_TYPE_UNKNOWN)
    return WriteUtf8(out, wide);
  using AttachConsoleCall = BOOL(WINAPI*)(DWORD);
  const auto attach = reinterpret_cast<AttachConsoleCall>(SystemLibraryFunction("kernel32.dll", "AttachConsole"));
  if (attach == nullptr || !attach(ATTACH_PARENT_PROCESS)) return false;
  out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A blank line first: the prompt the shell printed when the program started stands there.
  const std::wstring text = L"\r\n" + wide;
  const bool ok = WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  CloseHandle(out);
  return ok;
}
