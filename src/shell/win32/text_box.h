// The program's own message box, for texts the system's box cannot draw: its message font is
// the ANSI code page's, which has no glyphs for another script (Chinese on a Western Windows
// shows as squares). The box has the parts of the system's, where the window driver of the
// tests and accessibility tools look for them: a dialog of the system's dialog class, the text
// in a static control with the id 0xFFFF, the icon, and the buttons with the ids IDOK, IDYES
// and IDNO; only its text is drawn in the shown language's font (display_text.h,
// CreateShownFont), and its buttons say the shown language's Yes, No and OK.
#pragma once

#include <windows.h>

#include <string>

// As MessageBoxW with the MB_OK or MB_YESNO buttons and the icons of `type`; returns IDOK, IDYES
// or IDNO, or 0 when the box cannot be shown.
int ShowOwnTextBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
