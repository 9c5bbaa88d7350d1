#include "shell/win32/main_window_win32.h"

#include <windowsx.h>

#include "messages/progress_log.h"
#include "shell/main_window.h"
#include "shell/shell_texts.h"
#include "shell/win32/display_text.h"
#include "shell/window_rules.h"
#include "shell/window_system.h"
#include "state/engine_state.h"

HINSTANCE ProgramInstance = nullptr;
HFONT PaintFont = nullptr;
HFONT LinkFont = nullptr;
HFONT ButtonFont = nullptr;
HFONT LogFont = nullptr;
HFONT DescriptionFont = nullptr;

namespace {

constexpr DWORD kMainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_CENTER;
constexpr DWORD kTargetBoxStyle = WS_CHILD | WS_VISIBLE;
// WS_VISIBLE is left out, unlike in the other controls: the box stays hidden until it is shown
// explicitly.
constexpr DWORD kDescriptionBoxStyle = WS_CHILD | WS_VSCROLL | ES_READONLY | ES_MULTILINE;
constexpr DWORD kLogBoxStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL;
// The asserts pin the exact bits, so a changed flag stops the build: here WS_CAPTION 0x00C00000
// plus WS_SYSMENU 0x00080000, and no WS_VISIBLE, which keeps the new window hidden.
static_assert(kMainWindowStyle == 0x00C80000, "main window style");
static_assert(kButtonStyle == 0x50000300, "button style");
static_assert(kTargetBoxStyle == 0x50000000, "target box style");
static_assert(kDescriptionBoxStyle == 0x40200804, "description box style");
static_assert(kLogBoxStyle == 0x50304000, "log box style");

// Pitch-and-family values of the five fonts.
constexpr DWORD kSwissVariable = VARIABLE_PITCH | FF_SWISS;
constexpr DWORD kModernVariable = VARIABLE_PITCH | FF_MODERN;
constexpr DWORD kModernFixed = FIXED_PITCH | FF_MODERN;
static_assert(kSwissVariable == 0x22 && kModernVariable == 0x32 && kModernFixed == 0x31,
              "font pitch and family");

WindowHandle Handle(HWND window) { return reinterpret_cast<WindowHandle>(window); }
HWND Window(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

HFONT MakeFont(DWORD pitchAndFamily) { return CreateShownFont(-12, pitchAndFamily); }

WindowHandle MakeControl(HWND parent, DWORD exStyle, const char* className, const char* text,
                         DWORD style, const ControlRect& rect) {
  return Handle(CreateShownWindow(exStyle, className, text, style, rect.left, rect.top, rect.width,
                                  rect.height, parent, ProgramInstance));
}

// A null font leaves the control with the system's default. The control does not own the font it
// is given, so the font must outlive it.
void GiveFont(WindowHandle control, HFONT font) {
  if (font != nullptr) {
    SendMessageA(Window(control), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

LRESULT OnCreate(HWND window) {
  const ControlRect placedLater = {0, 0, 0, 0};
  const ShellTexts& texts = ShownShellTexts();
  PaintFont = MakeFont(kSwissVariable);
  LinkFont = MakeFont(kSwissVariable);
  ButtonFont = MakeFont(kSwissVariable);
  ExitButton = MakeControl(window, 0, "BUTTON", texts.exitButtonInitial, kButtonStyle, kExitButtonRect);
  ApplyButton = MakeControl(window, 0, "BUTTON", texts.applyButton, kButtonStyle, kApplyButtonRect);
  BrowseButton = MakeControl(window, 0, "BUTTON", texts.browseButton, kButtonStyle, placedLater);
  GiveFont(BrowseButton, ButtonFont);
  GiveFont(ApplyButton, ButtonFont);
  GiveFont(ExitButton, ButtonFont);
  TargetBox = MakeControl(window, WS_EX_CLIENTEDGE, "EDIT", "", kTargetBoxStyle, placedLater);
  DescriptionBox = MakeControl(window, WS_EX_CLIENTEDGE, "EDIT", "", kDescriptionBoxStyle,
                               kDescriptionBoxRect);
  ProgressLogBox = MakeControl(window, WS_EX_CLIENTEDGE, "LISTBOX", "", kLogBoxStyle, placedLater);
  LogFont = MakeFont(kModernVariable);
  GiveFont(ProgressLogBox, LogFont);
  DescriptionFont = MakeFont(kModernFixed);
  GiveFont(DescriptionBox, DescriptionFont);
  LayoutControls(false);
  return 0;
}

void DrawTexts(HDC dc, const std::vector<PlacedText>& texts) {
  for (const PlacedText& placed : texts) {
    if (placed.width > 0)
      DrawShownTextWithin(dc, placed.x, placed.y, placed.width, placed.text);
    else
      DrawShownText(dc, placed.x, placed.y, placed.text);
  }
}

LRESULT OnPaint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint marks the area as painted, without which WM_PAINT would keep coming. It also sends
  // WM_ERASEBKGND; with no class brush the default processing erases nothing and fErase stays set.
  const HDC dc = BeginPaint(window, &paint);
  if (paint.fErase) {
    // The class has no brush: this is the window's background.
    FillRect(dc, &paint.rcPaint, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  }
  // The device context's own font is kept so that it can be put back before EndPaint.
  const HGDIOBJ previousFont = PaintFont != nullptr ? SelectObject(dc, PaintFont) : nullptr;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // Keeps the text from painting boxes in the background colour over the fill above.
  SetBkMode(dc, TRANSPARENT);
  // The description box's content decides whether the labels are shifted down, so a change to its
  // text needs a repaint to move them.
  const bool described = !GetControlText(DescriptionBox).empty();
  DrawTexts(dc, WindowLabels(described));
  // Without a link font the credit line is drawn in the font already selected, still in the link
  // colour.
  if (LinkFont != nullptr) SelectObject(dc, LinkFont);
  SetTextColor(dc, kLinkColour);
  DrawTexts(dc, CreditLineTexts());
  if (previousFont != nullptr) SelectObject(dc, previousFont);
  EndPaint(window, &paint);
  return 0;
}

LRESULT OnSetCursor() {
  // One cursor over the whole window, the controls included, whatever the hit-test says.
  ShowCursorShape(Busy ? CursorShape::Wait : CursorShape::Arrow);
  // TRUE ends the processing; otherwise the class's arrow or a control's own cursor would replace
  // the shape just set.
  return TRUE;
}

// lParam is the handle of the control that notifies. The notification code in wParam is dropped,
// so notices from the edit boxes arrive here just like button clicks. SendCommandToMainWindow
// takes the same route with wParam 0.
LRESULT OnCommand(LPARAM control) {
  OnWindowCommand(static_cast<WindowHandle>(control));
  return 0;
}

LRESULT OnSysChar(WPARAM character) {
  // Nothing goes on to the default processing, so no other Alt combination (Alt+Space
  // included) does anything.
  OnShortcut(static_cast<unsigned>(character));
  return 0;
}

// The macros keep the sign of the coordinates. They are client coordinates, the same ones the
// credit line is painted in.
LRESULT OnLeftButtonDown(LPARAM position) {
  OnCreditLineClick(GET_X_LPARAM(position), GET_Y_LPARAM(position));
  return 0;
}

// Default processing would destroy the window at once; returning 0 leaves that decision to
// OnCloseRequest.
LRESULT OnClose() {
  OnCloseRequest();
  return 0;
}

LRESULT OnDestroy() {
  // The 0 becomes RunMessageLoop's result, and the exit code when no switch was given.
  PostQuitMessage(0);
  return 0;
}

}  // namespace

bool RegisterMainWindowClass() {
  if (UnicodeWindows()) {
    const std::wstring className = WideFromAnsi(kWindowClassName);
    const std::wstring iconName = WideFromAnsi(kPatchIconName);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = ProgramInstance;
    windowClass.hIcon = LoadIconW(ProgramInstance, iconName.c_str());
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = className.c_str();
    return RegisterClassExW(&windowClass) != 0;
  }
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = ProgramInstance;
  windowClass.hIcon = LoadIconA(ProgramInstance, kPatchIconName);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClassName;
  return RegisterClassExA(&windowClass) != 0;
}

HWND CreateMainWindow() {
  const ControlRect placement = MainWindowRect(GetSystemMetrics(SM_CXFULLSCREEN),
                                               GetSystemMetrics(SM_CYFULLSCREEN));
  return CreateShownWindow(0, kWindowClassName, ShownShellTexts().windowCaption, kMainWindowStyle,
                           placement.left, placement.top, placement.width, placement.height, nullptr,
                           ProgramInstance);
}

// Handlers can be entered again while another is still running: PumpMessages dispatches to this
// procedure too, and SendCommandToMainWindow calls it directly.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_PAINT:
      return OnPaint(window);
    case WM_SETCURSOR:
      return OnSetCursor();
    case WM_COMMAND:
      return OnCommand(lParam);
    case WM_SYSCHAR:
      return OnSysChar(wParam);
    case WM_LBUTTONDOWN:
      return OnLeftButtonDown(lParam);
    case WM_CLOSE:
      return OnClose();
    case WM_DESTROY:
      return OnDestroy();
    default:
      return DefaultWindowProc(window, message, wParam, lParam);
  }
}
