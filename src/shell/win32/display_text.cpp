#include "shell/win32/display_text.h"

#include <algorithm>
#include <vector>

#include "messages/language.h"
#include "messages/message_text.h"
#include "platform/utf8_text.h"
#include "shell/shell_texts.h"
#include "shell/win32/text_box.h"

namespace {

constexpr UINT kBig5CodePage = 950;

// Converts in two calls: the first, without a buffer, returns the count of UTF-16 units, the
// second fills a string of that size. The explicit length keeps a terminator out of the count: the
// 8 Big5 bytes of "離開(&E)" give 6 units. Empty input returns early because MultiByteToWideChar
// rejects a length of 0.
std::wstring Widen(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int length = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, &wide[0], count);
  return wide;
}

TextEncoding ShownEncoding() { return ShownLanguage().encoding; }

}  // namespace

bool UnicodeWindows() {
  // The high bit of GetVersion is set on the 9x family.
  static const bool unicode = (GetVersion() & 0x80000000u) == 0 || GetACP() != kBig5CodePage;
  return unicode;
}

std::wstring WideFromText(const std::string& text, TextEncoding encoding) {
  return Widen(encoding == TextEncoding::kUtf8 ? CP_UTF8 : kBig5CodePage, text);
}

std::wstring WideFromAnsi(const std::string& ansi) { return Widen(CP_ACP, ansi); }

std::wstring WideFromShownText(const std::string& text, bool* inSystemText) {
  bool own = false;
  std::wstring wide;
  for (const TextPart& part : SplitSystemTexts(text, inSystemText != nullptr ? inSystemText : &own))
    wide += !part.systemText ? WideFromText(part.bytes, ShownEncoding())
            : Utf8Names()    ? WideFromText(part.bytes, TextEncoding::kUtf8)  // a UTF-8 patch's names
                             : WideFromAnsi(part.bytes);
  return wide;
}

std::string AnsiFromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  // A failed conversion yields an empty string, the same result as empty input.
  if (count <= 0) return std::string();
  std::string ansi(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &ansi[0], count, nullptr, nullptr);
  return ansi;
}

void SetShownWindowText(HWND window, const std::string& text) {
  if (UnicodeWindows()) {
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideFromShownText(text).c_str()));
  } else {
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

void SetAnsiWindowText(HWND window, const std::string& ansi) {
  // Sent as A in both modes: the system converts from the ANSI code page for a Unicode window.
  SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
}

std::string AnsiWindowText(HWND window, int capacity) {
  // WM_GETTEXT A: for a Unicode window the system converts to the ANSI code page, which is
  // what the engine's A file functions take. A character that the code page lacks could not
  // name a file for them anyway.
  if (capacity <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(capacity), '\0');
  const LRESULT copied =
      SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(capacity),
                   reinterpret_cast<LPARAM>(buffer.data()));
  const std::size_t length = copied > 0 ? static_cast<std::size_t>(copied) : 0;
  // Room is kept for the terminator: with a capacity of 250 at most 249 bytes are returned.
  return std::string(buffer.data(), std::min(length, buffer.size() - 1));
}

HWND CreateShownWindow(DWORD exStyle, const char* className, const std::string& text, DWORD style, int x,
                       int y, int width, int height, HWND parent, HINSTANCE instance) {
  if (UnicodeWindows()) {
    const std::wstring wideClass = WideFromAnsi(className);
    return CreateWindowExW(exStyle, wideClass.c_str(), WideFromShownText(text).c_str(), style, x, y, width,
                           height, parent, nullptr, instance, nullptr);
  }
  return CreateWindowExA(exStyle, className, text.c_str(), style, x, y, width, height, parent, nullptr,
                         instance, nullptr);
}

HFONT CreateShownFont(int height, DWORD pitchAndFamily) {
  const ShellTexts& texts = ShownShellTexts();
  // Under the language's own code page the default character set is the system's own, whose
  // fonts hold the script; elsewhere the language's set makes the system pick one that does.
  const UINT codePage = ShownLanguage().codePage;
  const DWORD charSet = codePage == 0 || codePage == GetACP() ? DEFAULT_CHARSET : texts.fontCharSet;
  if (UnicodeWindows()) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charSet, 0, 0, PROOF_QUALITY,
                       pitchAndFamily, WideFromText(texts.fontFace, ShownEncoding()).c_str());
  }
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charSet, 0, 0, PROOF_QUALITY,
                     pitchAndFamily, texts.fontFace);
}

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  if (!UnicodeWindows()) return MessageBoxA(owner, text.c_str(), caption.c_str(), type);
  const std::wstring wideText = WideFromShownText(text);
  const std::wstring wideCaption = WideFromShownText(caption);
  // The system's box draws in the system's message font and labels its buttons in the
  // system's language: right for a language whose code page the system has. Elsewhere both
  // may be another script's (Chinese on a Western Windows, Japanese buttons beside English).
  if (ShownLanguage().codePage == GetACP()) return MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), type);
  return ShowOwnTextBox(owner, wideText, wideCaption, type);
}

void DrawShownText(HDC dc, int x, int y, const std::string& text) {
  if (UnicodeWindows()) {
    const std::wstring wide = WideFromShownText(text);
    TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
  } else {
    TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  }
}

void DrawShownTextWithin(HDC dc, int x, int y, int width, const std::string& text) {
  std::wstring wide = WideFromShownText(text);
  RECT area = {x, y, x + width, y + 32};
  DrawTextW(dc, &wide[0], static_cast<int>(wide.size()), &area,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

int ShownTextWidth(HDC dc, const std::string& text) {
  SIZE size = {0, 0};
  if (UnicodeWindows()) {
    // The label is drawn as UTF-16, so that is what is measured.
    const std::wstring wide = WideFromShownText(text);
    GetTextExtentPointW(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  } else {
    GetTextExtentPointA(dc, text.c_str(), static_cast<int>(text.size()), &size);
  }
  return size.cx;
}

void AddListBoxLine(HWND listBox, const std::string& text, bool* inSystemText) {
  if (UnicodeWindows()) {
    SendMessageW(listBox, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(WideFromShownText(text, inSystemText).c_str()));
  } else {
    SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

BOOL GetMessageAny(MSG* message) {
  return UnicodeWindows() ? GetMessageW(message, nullptr, 0, 0) : GetMessageA(message, nullptr, 0, 0);
}

BOOL PeekMessageAny(MSG* message) {
  return UnicodeWindows() ? PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)
                          : PeekMessageA(message, nullptr, 0, 0, PM_REMOVE);
}

LRESULT DispatchMessageAny(const MSG* message) {
  return UnicodeWindows() ? DispatchMessageW(message) : DispatchMessageA(message);
}

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return UnicodeWindows() ? DefWindowProcW(window, message, wParam, lParam)
                          : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT SendMessageAny(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return UnicodeWindows() ? SendMessageW(window, message, wParam, lParam)
                          : SendMessageA(window, message, wParam, lParam);
}
