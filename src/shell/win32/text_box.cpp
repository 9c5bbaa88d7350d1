#include "shell/win32/text_box.h"

#include "messages/language.h"
#include "shell/shell_texts.h"
#include "shell/win32/display_text.h"

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kTextWidthLimit = 420;
constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0x14;

struct BoxContent {
  const std::wstring* text;
  const std::wstring* caption;
  UINT type;
  HFONT font;
};

LPCWSTR IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return MAKEINTRESOURCEW(32513);         // IDI_HAND
    case MB_ICONQUESTION: return MAKEINTRESOURCEW(32514);     // IDI_QUESTION
    case MB_ICONEXCLAMATION: return MAKEINTRESOURCEW(32515);  // IDI_EXCLAMATION
    case MB_ICONASTERISK: return MAKEINTRESOURCEW(32516);     // IDI_ASTERISK
    default: return nullptr;
  }
}

bool YesNo(UINT type) { return (type & MB_TYPEMASK) == MB_YESNO; }

HWND Child(HWND box, const wchar_t* cls, const std::wstring& text, DWORD style, int id, const RECT& r, HFONT font) {
  const HWND child = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, box,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (child != nullptr && font != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

// The text's size in the box's font, broken at the width limit as the static control breaks it.
SIZE TextSize(HWND box, const BoxContent& content) {
  RECT r = {0, 0, kTextWidthLimit, 0};
  const HDC dc = GetDC(box);
  const HGDIOBJ previous = content.font != nullptr ? SelectObject(dc, content.font) : nullptr;
  DrawTextW(dc, content.text->c_str(), static_cast<int>(content.text->size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(box, dc);
  return {r.right, r.bottom};
}

// Places the icon, the text and the buttons, and sizes and centres the box over its owner
// (the screen without one).
void LayOut(HWND box, const BoxContent& content) {
  const SIZE text = TextSize(box, content);
  const LPCWSTR icon = IconFor(content.type);
  const int textLeft = icon != nullptr ? kMargin * 2 + kIconSize : kMargin;
  const int bodyHeight = text.cy > kIconSize || icon == nullptr ? text.cy : kIconSize;
  const int buttons = YesNo(content.type) ? 2 : 1;
  const int buttonsWidth = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
  int width = textLeft + text.cx + kMargin;
  if (width < buttonsWidth + 2 * kMargin) width = buttonsWidth + 2 * kMargin;
  const int height = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;
  if (icon != nullptr) {
    const HWND iconControl = Child(box, L"STATIC", L"", SS_ICON, kIconId, {kMargin, kMargin, kMargin + kIconSize,
                                                                         kMargin + kIconSize}, nullptr);
    SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
  }
  const int textTop = kMargin + (bodyHeight - text.cy) / 2;
  Child(box, L"STATIC", *content.text, SS_LEFT | SS_NOPREFIX, kTextId,
        {textLeft, textTop, textLeft + text.cx, textTop + text.cy}, content.font);
  const ShellTexts& texts = ShownShellTexts();
  const TextEncoding encoding = ShownLanguage().encoding;
  const int top = height - kMargin - kButtonHeight;
  int left = (width - buttonsWidth) / 2;
  const int ids[2] = {YesNo(content.type) ? IDYES : IDOK, IDNO};
  const char* labels[2] = {YesNo(content.type) ? texts.yesButton : texts.okButton, texts.noButton};
  for (int i = 0; i < buttons; ++i, left += kButtonWidth + kButtonGap)
    Child(box, L"BUTTON", WideFromText(labels[i], encoding), WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : 0), ids[i],
          {left, top, left + kButtonWidth, top + kButtonHeight}, content.font);
  RECT frame = {0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const HWND owner = GetWindow(box, GW_OWNER);
  if (owner != nullptr) GetWindowRect(owner, &area);
  SetWindowPos(box, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
               w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  SetFocus(GetDlgItem(box, ids[0]));
}

INT_PTR CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const BoxContent& content = *reinterpret_cast<const BoxContent*>(lParam);
    SetWindowTextW(box, content.caption->c_str());
    LayOut(box, content);
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  // Escape and the close box: OK where that is the only answer; a Yes/No question needs one.
  const bool yesNo = GetDlgItem(box, IDYES) != nullptr;
  if (id == IDOK || id == IDYES || id == IDNO) EndDialog(box, id);
  if (id == IDCANCEL && !yesNo) EndDialog(box, IDOK);
  return TRUE;
}

}  // namespace

int ShowOwnTextBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  // An empty dialog template: no menu, the system's dialog class, the caption set afterwards.
  struct {
    DLGTEMPLATE dialog;
    WORD menu, windowClass, title;
  } blank = {};
  blank.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  blank.dialog.dwExtendedStyle = WS_EX_DLGMODALFRAME;
  BoxContent content = {&text, &caption, type, CreateShownFont(-12, VARIABLE_PITCH | FF_SWISS)};
  const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &blank.dialog, owner, BoxProc,
                                                 reinterpret_cast<LPARAM>(&content));
  if (content.font != nullptr) DeleteObject(content.font);
  return answer > 0 ? static_cast<int>(answer) : 0;
}
