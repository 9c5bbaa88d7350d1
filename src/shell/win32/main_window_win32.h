// The main window on Win32: its class, its creation with the controls and fonts, and its
// window procedure, which hands each message to a small handler (the behaviour itself is in
// shell/main_window.h).
#pragma once

#include <windows.h>

// The program's module handle, set once at entry.
extern HINSTANCE ProgramInstance;

// Fonts made while the window is created; a font that could not be made is null and unused.
extern HFONT PaintFont;
extern HFONT LinkFont;
extern HFONT ButtonFont;
extern HFONT LogFont;
extern HFONT DescriptionFont;

// Registers the class "Velumor GUI" with the icon "PATCHICON", the arrow cursor and no
// background brush (the window paints its own). False when the system refuses.
bool RegisterMainWindowClass();

// Creates the still hidden main window, centred, with all its controls; null on failure.
HWND CreateMainWindow();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Installs the window's front end: the progress log in the list box, the question box, the
// message pump and the control texts (messages/front_end.h).
void InstallWindowFrontEnd();
