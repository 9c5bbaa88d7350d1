// The core's front end on the main window: the progress log is the list box, questions are
// message boxes owned by the main window, and the pump drains the thread's queue.
#include "messages/front_end.h"
#include "shell/win32/display_text.h"
#include "shell/win32/main_window_win32.h"

namespace {

HWND Window(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }
HWND LogBox() { return Window(ProgressLogBox); }

// Whether the log is inside a path (a system text) at its end, and where its last line began:
// a line may break at a blank inside a path, and the log's last line may be taken back and
// written again.
bool logInSystemText = false;
bool lastLineStartedInSystemText = false;

void ClearLines() {
  logInSystemText = lastLineStartedInSystemText = false;
  SendMessageA(LogBox(), LB_RESETCONTENT, 0, 0);
}

void AppendLine(const std::string& text) {
  lastLineStartedInSystemText = logInSystemText;
  AddListBoxLine(LogBox(), text, &logInSystemText);
}

void DeleteLastLine() {
  logInSystemText = lastLineStartedInSystemText;
  // The log only ever appends, so its last entry is the list box's last one.
  const LRESULT count = SendMessageA(LogBox(), LB_GETCOUNT, 0, 0);
  if (count > 0) SendMessageA(LogBox(), LB_DELETESTRING, static_cast<WPARAM>(count - 1), 0);
}

void ScrollTo(int index) {
  SendMessageA(LogBox(), LB_SETTOPINDEX, static_cast<WPARAM>(index), static_cast<LPARAM>(index));
}

void SetRedraw(bool on) { SendMessageA(LogBox(), WM_SETREDRAW, on ? TRUE : FALSE, 0); }

bool AskYesNo(const std::string& text, const std::string& caption) {
  return ShowMessageBox(Window(MainWindow), text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void PumpMessages() {
  MSG message;
  while (PeekMessageAny(&message)) {
    if (message.message == WM_QUIT) {
      // The window was destroyed inside a pump (Exit pressed right as a run ended): the quit
      // message belongs to the message loop, which would otherwise wait forever.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageAny(&message);
  }
}

void SetWindowText(WindowHandle control, const std::string& text) {
  // The target box shows paths, which are ANSI bytes; every other text is one of the shown
  // language.
  if (control == TargetBox) {
    SetAnsiWindowText(Window(control), text);
  } else {
    SetShownWindowText(Window(control), text);
  }
}

std::string GetWindowText(WindowHandle control, int capacity) {
  return AnsiWindowText(Window(control), capacity);
}

constexpr FrontEnd kWindowFrontEnd = {
    ClearLines, AppendLine,   DeleteLastLine, ScrollTo,      SetRedraw,
    AskYesNo,   PumpMessages, SetWindowText,  GetWindowText,
};

}  // namespace

void InstallWindowFrontEnd() { InstallFrontEnd(kWindowFrontEnd); }
