// Where the texts meet the screen. Every text is shown through the W functions, converted
// from the encoding it is stored in (WideFromText): the catalogue's and the shell's texts in
// the shown language's (messages/language.h: Big5 or UTF-8), the paths the system gave in the
// ANSI code page. So the texts read correctly on a Windows of any language. Formatting and
// the log keep working on the stored bytes; only these functions convert.
//
// The one exception is the Windows 9x family under code page 950, whose windows cannot be
// Unicode ones: there the Big5 bytes go to the A functions unchanged, which shows them as
// they are meant (UnicodeWindows).
//
// Paths are not Big5 but bytes of the system's ANSI code page (the engine opens files with
// the A functions): the target box's text goes in and out as ANSI in both modes.
#pragma once

#include <windows.h>

#include <string>

#include "format/text_encoding.h"

// True when windows are Unicode windows and texts go to the W functions: always on the NT
// family, and on 9x where the ANSI code page is not 950.
bool UnicodeWindows();

// The conversion every shown text goes through: `text` in `encoding` as UTF-16. A byte
// sequence the encoding does not define becomes the code page's default character.
std::wstring WideFromText(const std::string& text, TextEncoding encoding);
// A text the core made (messages/message_text.h) as UTF-16: in the shown language's encoding,
// with the parts marked as system texts (paths) converted from the ANSI code page.
// `inSystemText` carries the state of a log from line to line; null for a text of its own.
std::wstring WideFromShownText(const std::string& text, bool* inSystemText = nullptr);
// ANSI bytes as UTF-16, and back (a character the ANSI code page lacks becomes '?').
std::wstring WideFromAnsi(const std::string& ansi);
std::string AnsiFromWide(const std::wstring& wide);

// Shows a shown-language text as a window's text (WM_SETTEXT).
void SetShownWindowText(HWND window, const std::string& text);
// Shows an ANSI text as a window's text.
void SetAnsiWindowText(HWND window, const std::string& ansi);
// The window's text in the ANSI code page, at most capacity - 1 bytes (WM_GETTEXT A).
std::string AnsiWindowText(HWND window, int capacity);

// A window or control with a shown-language caption; the class name is ASCII.
HWND CreateShownWindow(DWORD exStyle, const char* className, const std::string& text, DWORD style, int x,
                       int y, int width, int height, HWND parent, HINSTANCE instance);

// A font of the shown language's face (ShellTexts::fontFace), `height` high, in the character
// set that makes the system pick a face holding the language's script.
HFONT CreateShownFont(int height, DWORD pitchAndFamily);

// A message box with a shown-language text and caption: the system's box where the ANSI code
// page is the language's own (Big5 under 950); elsewhere the system's message font need not
// hold the language's script (Chinese on a Western Windows) and its buttons are in the
// system's language, so the box is one of the program's own (text_box.h) with the same parts,
// in the language's font and with the language's buttons.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// TextOut of a whole shown-language text, and its width in the device context's current font.
void DrawShownText(HDC dc, int x, int y, const std::string& text);
int ShownTextWidth(HDC dc, const std::string& text);
// DrawShownText within `width` pixels, what does not fit elided with an ellipsis (always
// through the W calls: for a UTF-8 patch's credit line).
void DrawShownTextWithin(HDC dc, int x, int y, int width, const std::string& text);

// The list box operations that carry a text; `inSystemText` as for WideFromShownText.
void AddListBoxLine(HWND listBox, const std::string& text, bool* inSystemText);

// The message functions of the mode: a Unicode window gets its messages unconverted.
BOOL GetMessageAny(MSG* message);
BOOL PeekMessageAny(MSG* message);
LRESULT DispatchMessageAny(const MSG* message);
LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageAny(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
