// The window services of shell/window_system.h on Win32.
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>

#include "messages/language.h"
#include "platform/library_search.h"
#include "shell/target_browsing.h"
#include "shell/win32/display_text.h"
#include "shell/win32/main_window_win32.h"
#include "shell/window_system.h"

namespace {

HWND Window(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

// The dialog's structure as Windows 95 and NT 4 defined it: 76 bytes, without the fields that
// later versions appended.
constexpr DWORD kOpenFileNameSize = 76;
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == kOpenFileNameSize,
              "OPENFILENAMEA of 76 bytes");
static_assert(offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR) == kOpenFileNameSize,
              "OPENFILENAMEW of 76 bytes");
constexpr DWORD kOpenFileFlags =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
static_assert(kOpenFileFlags == 0x180C, "file dialog flags");

// comdlg32 comes from the system folder when the dialog is wanted, not as an import: the loader
// would look for the DLLs it imports (comctl32 among them, never a KnownDLL) in the program's
// folder before the program could limit the search. A dialog that cannot be loaded is one that
// was cancelled.
template <typename Dialog>
BOOL ShowOpenDialog(Dialog* dialog, const char* name) {
  using Call = BOOL(WINAPI*)(Dialog*);
  const Call call = reinterpret_cast<Call>(SystemLibraryFunction("comdlg32.dll", name));
  return call != nullptr ? call(dialog) : FALSE;
}

// The dialog's fields, the same in its ANSI and its wide form.
template <typename Dialog, typename Char>
Dialog DialogFor(Char* name, const Char* title) {
  Dialog dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = kOpenFileNameSize;
  dialog.hwndOwner = Window(MainWindow);
  dialog.hInstance = ProgramInstance;
  dialog.lpstrFile = name;
  dialog.nMaxFile = kFileNameCapacity;
  dialog.lpstrTitle = title;
  dialog.Flags = kOpenFileFlags;
  return dialog;
}

bool PickWithAnsiDialog(std::string* path, const std::string& title) {
  char name[kFileNameCapacity] = {};
  std::strncpy(name, path->c_str(), kFileNameCapacity - 1);
  OPENFILENAMEA dialog = DialogFor<OPENFILENAMEA>(name, title.c_str());
  if (!ShowOpenDialog(&dialog, "GetOpenFileNameA")) return false;
  *path = name;
  return true;
}

// The title goes to the W dialog as every shown text does; the path goes in and comes back as ANSI
// bytes, which is what the engine opens files with.
bool PickWithWideDialog(std::string* path, const std::string& title) {
  wchar_t name[kFileNameCapacity] = {};
  const std::wstring prefill = WideFromAnsi(*path);
  if (prefill.size() < kFileNameCapacity) std::wcscpy(name, prefill.c_str());
  const std::wstring wideTitle = WideFromShownText(title);
  OPENFILENAMEW dialog = DialogFor<OPENFILENAMEW>(name, wideTitle.c_str());
  if (!ShowOpenDialog(&dialog, "GetOpenFileNameW")) return false;
  *path = AnsiFromWide(name);
  return true;
}

}  // namespace

void MoveControl(WindowHandle control, const ControlRect& rect) {
  MoveWindow(Window(control), rect.left, rect.top, rect.width, rect.height, TRUE);
}

void EnableControl(WindowHandle control, bool enabled) {
  EnableWindow(Window(control), enabled ? TRUE : FALSE);
}

void ShowControl(WindowHandle control, bool shown) {
  ShowWindow(Window(control), shown ? SW_SHOWNORMAL : SW_HIDE);
}

int MeasureLabelText(const char* text) {
  // GetDC of a null window is the screen's: the layout made while the window is created.
  const HWND window = Window(MainWindow);
  const HDC dc = GetDC(window);
  if (dc == nullptr) return 0;
  // Under the language's own code page the label is measured in the device context's default
  // font, as it always was. Elsewhere that font need not hold the script (Chinese on a Western
  // Windows) and measures the label narrower than it is painted: the target box would cover
  // its end. There it is measured in the font it is painted in.
  const bool ownCodePage = ShownLanguage().codePage == GetACP();
  const HGDIOBJ previous = !ownCodePage && PaintFont != nullptr ? SelectObject(dc, PaintFont) : nullptr;
  const int width = ShownTextWidth(dc, text);
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return width;
}

void ShowCursorShape(CursorShape shape) {
  SetCursor(LoadCursorA(nullptr, shape == CursorShape::Wait ? IDC_WAIT : IDC_ARROW));
}

void SendCommandToMainWindow(WindowHandle control) {
  SendMessageA(Window(MainWindow), WM_COMMAND, 0, static_cast<LPARAM>(control));
}

void DestroyMainWindow() { DestroyWindow(Window(MainWindow)); }

bool AskStopQuestion(const std::string& text, const std::string& caption) {
  return ShowMessageBox(Window(MainWindow), text, caption, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

void ShowNoticeBox(const std::string& text, const std::string& caption) {
  ShowMessageBox(nullptr, text, caption, MB_OK);
}

bool PickExistingFile(std::string* path, const std::string& title) {
  return UnicodeWindows() ? PickWithWideDialog(path, title) : PickWithAnsiDialog(path, title);
}

bool StartCommandLine(const std::string& commandLine) {
  return WinExec(commandLine.c_str(), SW_SHOW) > 31;
}
