// The few window-system services that the main window's logic (main_window.h), the target
// browsing and the web page launcher ask for. Like the platform layer, the implementation is
// chosen at link time: shell/win32 makes the Win32 calls; the native unit tests link a
// recording one. Texts are Big5 unless a comment says otherwise; converting them for display
// is the implementation's business.
#pragma once

#include <string>

#include "messages/front_end.h"
#include "shell/window_rules.h"

// MoveWindow with repainting, in the main window's client coordinates.
void MoveControl(WindowHandle control, const ControlRect& rect);
// EnableWindow.
void EnableControl(WindowHandle control, bool enabled);
// ShowWindow with SW_SHOWNORMAL or SW_HIDE.
void ShowControl(WindowHandle control, bool shown);
// Width in pixels of `text` in the default font of a display device context: of MainWindow's,
// or the screen's while MainWindow is still 0.
int MeasureLabelText(const char* text);
// Sets the cursor at once (IDC_ARROW or IDC_WAIT).
void ShowCursorShape(CursorShape shape);
// Sends MainWindow a WM_COMMAND from `control`, exactly as a click on it would, and returns
// when it has been handled.
void SendCommandToMainWindow(WindowHandle control);
// DestroyWindow on MainWindow.
void DestroyMainWindow();

// The Yes/No question with the exclamation icon, owned by MainWindow; true for Yes.
bool AskStopQuestion(const std::string& text, const std::string& caption);
// A box with a single OK button and no icon, without owner.
void ShowNoticeBox(const std::string& text, const std::string& caption);

// The system's file-open dialog, owned by MainWindow and titled `title`: `path` holds the
// pre-filled name (ANSI code page) and receives the full path of the existing file the user
// picked. False when the user cancelled or the dialog failed; `path` is then unchanged.
bool PickExistingFile(std::string* path, const std::string& title);
// Starts a program from a command line (ANSI code page), shown normally; true when the system
// accepted it.
bool StartCommandLine(const std::string& commandLine);
