// Where the Big5 texts meet the screen. On a Windows whose ANSI code page is 950 the Big5
// bytes go to the A functions unchanged. Elsewhere the window is a Unicode window and every
// built-in text is converted from code page 950 to UTF-16 for the W functions, so the Chinese
// reads correctly on a Windows of any language. Formatting and the log keep working on Big5
// bytes; only these functions convert.
//
// Paths are not Big5 but bytes of the system's ANSI code page (the engine opens files with
// the A functions): the target box's text goes in and out as ANSI in both modes.
#pragma once

#include <windows.h>

#include <string>

// True when texts are shown through the W functions (the ANSI code page is not 950).
bool WideDisplay();
// Whether texts are handed to the windows through the W calls: with WideDisplay, and for a
// patch with UTF-8 names (Utf8Names), whose names and texts the A calls would lose. The
// windows themselves, their classes and the message loop keep WideDisplay's form, which may
// not change while they live.
bool WideTexts();

// Big5 bytes as UTF-16; a byte sequence that code page 950 does not define becomes the code
// page's default character.
std::wstring WideFromBig5(const std::string& big5);
// A text the core made (messages/message_text.h) as UTF-16: Big5, with the parts marked as
// system texts (paths) converted from the ANSI code page. `inSystemText` carries the state of
// a log from line to line; null for a text of its own.
std::wstring WideFromShownText(const std::string& text, bool* inSystemText = nullptr);
// ANSI bytes as UTF-16, and back (a character the ANSI code page lacks becomes '?').
std::wstring WideFromAnsi(const std::string& ansi);
std::string AnsiFromWide(const std::wstring& wide);

// Shows a Big5 text as a window's text (WM_SETTEXT).
void SetBig5WindowText(HWND window, const std::string& big5);
// Shows an ANSI text as a window's text.
void SetAnsiWindowText(HWND window, const std::string& ansi);
// The window's text in the ANSI code page, at most capacity - 1 bytes (WM_GETTEXT A).
std::string AnsiWindowText(HWND window, int capacity);

// A window or control with a Big5 caption; the class name is ASCII.
HWND CreateWindowBig5(DWORD exStyle, const char* className, const std::string& big5Text,
                      DWORD style, int x, int y, int width, int height, HWND parent,
                      HINSTANCE instance);

// MessageBox with Big5 text and caption.
int MessageBoxBig5(HWND owner, const std::string& big5Text, const std::string& big5Caption,
                   UINT type);

// CreateFont with a Big5 face name.
HFONT CreateFontBig5(int height, int weight, DWORD charSet, DWORD quality, DWORD pitchAndFamily,
                     const char* big5Face);

// TextOut of a whole Big5 text, and its width in the device context's current font.
void DrawBig5Text(HDC dc, int x, int y, const std::string& big5);
int Big5TextWidth(HDC dc, const std::string& big5);
// DrawBig5Text within `width` pixels, what does not fit elided with an ellipsis (always
// through the W calls: for a UTF-8 patch's credit line).
void DrawBig5TextWithin(HDC dc, int x, int y, int width, const std::string& text);

// The list box operations that carry a text; `inSystemText` as for WideFromShownText.
void AddListBoxLine(HWND listBox, const std::string& big5, bool* inSystemText);

// The message functions of the mode: a Unicode window gets its messages unconverted.
BOOL GetMessageAny(MSG* message);
BOOL PeekMessageAny(MSG* message);
LRESULT DispatchMessageAny(const MSG* message);
LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageAny(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
