#include "shell/win32/display_text.h"

#include <algorithm>
#include <vector>

#include "messages/message_text.h"
#include "platform/utf8_text.h"

namespace {

constexpr UINT kBig5CodePage = 950;

std::wstring Widen(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int length = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, &wide[0], count);
  return wide;
}

}  // namespace

bool WideDisplay() {
  static const bool wide = GetACP() != kBig5CodePage;
  return wide;
}

bool WideTexts() { return WideDisplay() || Utf8Names(); }

std::wstring WideFromBig5(const std::string& big5) { return Widen(kBig5CodePage, big5); }

std::wstring WideFromAnsi(const std::string& ansi) { return Widen(CP_ACP, ansi); }

std::wstring WideFromShownText(const std::string& text, bool* inSystemText) {
  bool own = false;
  std::wstring wide;
  for (const TextPart& part : SplitSystemTexts(text, inSystemText != nullptr ? inSystemText : &own))
    wide += Widen(part.systemText ? (Utf8Names() ? CP_UTF8 : CP_ACP) : kBig5CodePage, part.bytes);
  return wide;
}

std::string AnsiFromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return std::string();
  std::string ansi(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &ansi[0], count, nullptr, nullptr);
  return ansi;
}

void SetBig5WindowText(HWND window, const std::string& big5) {
  if (WideTexts()) {
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideFromShownText(big5).c_str()));
  } else {
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(big5.c_str()));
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
  return std::string(buffer.data(), std::min(length, buffer.size() - 1));
}

HWND CreateWindowBig5(DWORD exStyle, const char* className, const std::string& big5Text,
                      DWORD style, int x, int y, int width, int height, HWND parent,
                      HINSTANCE instance) {
  if (WideDisplay()) {
    const std::wstring wideClass = WideFromAnsi(className);
    return CreateWindowExW(exStyle, wideClass.c_str(), WideFromBig5(big5Text).c_str(), style, x,
                           y, width, height, parent, nullptr, instance, nullptr);
  }
  return CreateWindowExA(exStyle, className, big5Text.c_str(), style, x, y, width, height, parent,
                         nullptr, instance, nullptr);
}

int MessageBoxBig5(HWND owner, const std::string& big5Text, const std::string& big5Caption,
                   UINT type) {
  if (WideTexts()) {
    return MessageBoxW(owner, WideFromShownText(big5Text).c_str(), WideFromBig5(big5Caption).c_str(),
                       type);
  }
  return MessageBoxA(owner, big5Text.c_str(), big5Caption.c_str(), type);
}

HFONT CreateFontBig5(int height, int weight, DWORD charSet, DWORD quality, DWORD pitchAndFamily,
                     const char* big5Face) {
  if (WideDisplay()) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, 0, 0, quality,
                       pitchAndFamily, WideFromBig5(big5Face).c_str());
  }
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, 0, 0, quality,
                     pitchAndFamily, big5Face);
}

void DrawBig5Text(HDC dc, int x, int y, const std::string& big5) {
  if (WideTexts()) {
    const std::wstring wide = WideFromShownText(big5);
    TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
  } else {
    TextOutA(dc, x, y, big5.c_str(), static_cast<int>(big5.size()));
  }
}

void DrawBig5TextWithin(HDC dc, int x, int y, int width, const std::string& text) {
  std::wstring wide = WideFromShownText(text);
  RECT area = {x, y, x + width, y + 32};
  DrawTextW(dc, &wide[0], static_cast<int>(wide.size()), &area,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

int Big5TextWidth(HDC dc, const std::string& big5) {
  SIZE size = {0, 0};
  if (WideTexts()) {
    // The label is drawn as UTF-16, so that is what is measured.
    const std::wstring wide = WideFromShownText(big5);
    GetTextExtentPointW(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  } else {
    GetTextExtentPointA(dc, big5.c_str(), static_cast<int>(big5.size()), &size);
  }
  return size.cx;
}

void AddListBoxLine(HWND listBox, const std::string& big5, bool* inSystemText) {
  if (WideTexts()) {
    SendMessageW(listBox, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(WideFromShownText(big5, inSystemText).c_str()));
  } else {
    SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(big5.c_str()));
  }
}

BOOL GetMessageAny(MSG* message) {
  return WideDisplay() ? GetMessageW(message, nullptr, 0, 0) : GetMessageA(message, nullptr, 0, 0);
}

BOOL PeekMessageAny(MSG* message) {
  return WideDisplay() ? PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)
                       : PeekMessageA(message, nullptr, 0, 0, PM_REMOVE);
}

LRESULT DispatchMessageAny(const MSG* message) {
  return WideDisplay() ? DispatchMessageW(message) : DispatchMessageA(message);
}

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WideDisplay() ? DefWindowProcW(window, message, wParam, lParam)
                       : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT SendMessageAny(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WideDisplay() ? SendMessageW(window, message, wParam, lParam)
                       : SendMessageA(window, message, wParam, lParam);
}
