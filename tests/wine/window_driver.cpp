// window_driver: drives and reads velumor.exe's window from another Wine process of the same
// prefix, one action per run. An argument "hex:" followed by hexadecimal digits is the UTF-8
// text they spell (Wine decodes non-ASCII arguments wrongly under a Unix locale that is not
// installed, such as the zh_TW.UTF-8 the tests use); every text is printed as UTF-8, one item
// a line. Exit code 0 when the action was
// done, 1 when what it waited for did not come in time, 2 for bad usage.
//
//   wait-window MS          the main window exists and is visible
//   wait-no-window MS       the main window is gone
//   window                  the main window: placement, client area and its screen origin,
//                           styles, caption, class
//   controls                every child in Z order: class, id, styles, client rectangle,
//                           visible, enabled, text
//   fonts DLL FILE MS       the fonts the controls were given, read inside the program by
//                           font_probe.dll (loaded there by a message hook) into FILE
//   texts DLL FILE MS       every text the program's windows show, read back inside the
//                           program by text_probe.dll (hooked into the thread of the main
//                           window, or of the message box when there is no main window)
//                           into FILE: Unicode window or not, and the characters its font
//                           draws as missing glyphs
//   log                     the list box's entries (LB_GETTEXT through SendMessageW: the A
//                           form is broken across processes in Wine)
//   wait-log TEXT MS        some entry contains TEXT
//   wait-idle MS            the run is over: Exit enabled and the log not empty
//   click NAME [send]       BM_CLICK on exit, apply or browse (posted; "send" waits until the
//                           click has been handled, at most 60 s)
//   click-answering NAME ID MS
//                           BM_CLICK on that button, waiting (at most MS) until the click has
//                           been handled and pressing button ID of every message box that
//                           comes up meanwhile; prints each box's caption, then their count
//   command NAME [send]     WM_COMMAND from that button to the main window, whatever the
//                           button's state
//   syschar CHAR [send]     WM_SYSCHAR to the main window
//   lbutton X Y [send]      WM_LBUTTONDOWN at client coordinates
//   close                   WM_CLOSE to the main window (posted)
//   type TEXT               replaces the target box's text by typing it (WM_CHAR)
//   box MS                  waits for a message box and prints caption, text, owner, buttons
//                           and whether it has an icon
//   answer ID MS            presses button ID of the message box (1 OK, 6 Yes, 7 No)
//   no-box MS               no message box appears within MS
//   file-dialog MS          waits for the file dialog: title, owner, the name box's text
//   file-dialog-pick PATH   puts PATH in the file dialog's name box and presses Open
//   file-dialog-cancel      presses Cancel in the file dialog
//   extent TEXT             width of TEXT as the program measures its target label: the
//                           ANSI form in the screen's default font under code page 950; the
//                           UTF-16 form in the label font (Big5 set) elsewhere
//   metrics                 SM_CXFULLSCREEN and SM_CYFULLSCREEN
//   syscolor N              GetSysColor(N) as "red green blue"
//   popup-menu MS           a menu (the system menu, say) comes up within MS
//   acp                     the ANSI code page
//   icon EXE                the icon group PATCHICON in EXE's resources
//   icon-pixels EXE         the pixels of the icon LoadIconA gives for PATCHICON in EXE, as
//                           "pixels WxH DIGEST"
//   class-icon DLL FILE MS  the pixels of the main window's class icon, the same way, read
//                           inside the program by font_probe.dll's icon hook into FILE
//   launch SHOW EXE ARGS    starts EXE with STARTUPINFO show state SHOW (a number) and prints
//                           its process id; does not wait
//
// Several actions separated by "+" arguments run one after the other in one driver process.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "icon_pixels.h"

namespace {

constexpr UINT kBig5CodePage = 950;
constexpr DWORD kSendTimeoutMs = 60000;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

std::string Bytes(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

// Control characters would break the one-item-a-line output.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::wstring TextOf(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(),
                                      reinterpret_cast<LPARAM>(&text[0]));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND MainWindow() { return FindWindowA("Velumor GUI", nullptr); }

// The children of the main window in Z order, the first created first.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

// The buttons by their texts' access keys: &Cancel/&Exit/離開(&E), 套用(&A), 瀏覽(&B).
HWND Button(const std::string& name) {
  const HWND main = MainWindow();
  if (main == nullptr) return nullptr;
  std::vector<HWND> buttons;
  for (HWND child : Children(main))
    if (ClassOf(child) == "Button") buttons.push_back(child);
  if (buttons.size() != 3) return nullptr;
  // Created Exit, Apply, Browse.
  if (name == "exit") return buttons[0];
  if (name == "apply") return buttons[1];
  if (name == "browse") return buttons[2];
  return nullptr;
}

HWND ChildOfClass(HWND parent, const char* className, int index) {
  int seen = 0;
  for (HWND child : Children(parent))
    if (ClassOf(child) == className && seen++ == index) return child;
  return nullptr;
}

template <typename Test>
bool WaitFor(DWORD ms, Test test) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (test()) return true;
    if (GetTickCount() - start > ms) return false;
    // Each look at the window is served between the program's steps: do not crowd them.
    Sleep(50);
  }
}

struct BoxSearch {
  HWND found = nullptr;
  bool fileDialog = false;
};

// A visible dialog-class window of the program: a message box has the static text 0xFFFF,
// the file dialog has not.
BOOL CALLBACK FindBox(HWND window, LPARAM data) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(data);
  if (ClassOf(window) != "#32770" || !IsWindowVisible(window)) return TRUE;
  const bool isMessageBox = GetDlgItem(window, 0xFFFF) != nullptr;
  if (isMessageBox == search->fileDialog) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindDialog(bool fileDialog) {
  BoxSearch search;
  search.fileDialog = fileDialog;
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string OwnerName(HWND window) {
  const HWND owner = GetWindow(window, GW_OWNER);
  if (owner == nullptr) return "none";
  return owner == MainWindow() ? "main" : "other";
}

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::wstring Decoded(const std::wstring& argument) {
  if (argument.compare(0, 4, L"hex:") != 0) return argument;
  std::string utf8;
  for (std::size_t i = 4; i + 1 < argument.size(); i += 2) {
    const wchar_t pair[3] = {argument[i], argument[i + 1], L'\0'};
    utf8 += static_cast<char>(std::wcstoul(pair, nullptr, 16));
  }
  return Widen(utf8);
}

std::vector<std::wstring> Arguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Decoded(list[i]));
  LocalFree(list);
  return arguments;
}

DWORD Number(const std::wstring& text) { return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 0)); }

bool Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool send) {
  if (window == nullptr) return false;
  if (!send) return PostMessageW(window, message, wParam, lParam) != 0;
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs,
                             &result) != 0;
}

int CmdWindow() {
  const HWND main = MainWindow();
  if (main == nullptr) return 1;
  RECT r;
  GetWindowRect(main, &r);
  Print("rect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
        std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
  RECT c;
  GetClientRect(main, &c);
  Print("client " + std::to_string(c.right) + " " + std::to_string(c.bottom));
  POINT origin = {0, 0};
  ClientToScreen(main, &origin);
  Print("client-origin " + std::to_string(origin.x) + " " + std::to_string(origin.y));
  Print("style " + Hex(static_cast<unsigned long>(GetWindowLongW(main, GWL_STYLE))));
  Print("exstyle " + Hex(static_cast<unsigned long>(GetWindowLongW(main, GWL_EXSTYLE))));
  Print("caption " + Utf8(TextOf(main)));
  Print("class-style " + Hex(static_cast<unsigned long>(GetClassLongW(main, GCL_STYLE))));
  Print("class-extra " + std::to_string(GetClassLongW(main, GCL_CBCLSEXTRA)) + " " +
        std::to_string(GetClassLongW(main, GCL_CBWNDEXTRA)));
  Print(std::string("menu ") + (GetMenu(main) != nullptr ? "yes" : "no"));
  Print(std::string("unicode ") + (IsWindowUnicode(main) ? "yes" : "no"));
  Print(std::string("iconic ") + (IsIconic(main) ? "yes" : "no"));
  Print(std::string("zoomed ") + (IsZoomed(main) ? "yes" : "no"));
  Print(std::string("visible ") + (IsWindowVisible(main) ? "yes" : "no"));
  return 0;
}

int CmdControls() {
  const HWND main = MainWindow();
  if (main == nullptr) return 1;
  for (HWND child : Children(main)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    Print(ClassOf(child) + " id=" + std::to_string(GetDlgCtrlID(child)) +
          " style=" + Hex(static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE))) +
          " exstyle=" + Hex(static_cast<unsigned long>(GetWindowLongW(child, GWL_EXSTYLE))) +
          " rect=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
          std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) +
          " visible=" + (IsWindowVisible(child) ? "1" : "0") +
          " enabled=" + (IsWindowEnabled(child) ? "1" : "0") +
          (ClassOf(child) == "ListBox"
               ? " item-height=" + std::to_string(SendMessageW(child, LB_GETITEMHEIGHT, 0, 0))
               : std::string()) +
          " text=" + Escaped(Utf8(TextOf(child))));
  }
  return 0;
}

// Sets a message hook from DLL (font_probe.dll) on the main window's thread, so that the
// system loads it into the program, wakes the thread and waits for the DLL's FILE.
// Runs `hook` of the probe DLL inside the program (fonts, or with "IconProbeHook" the class
// icon) and prints the FILE it writes.
int CmdFonts(const std::wstring& dll, const std::wstring& file, DWORD ms, const char* hookName = "FontProbeHook") {
  const HWND main = MainWindow();
  if (main == nullptr) return 1;
  const HMODULE module = LoadLibraryW(dll.c_str());
  const HOOKPROC proc =
      module != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, hookName))) : nullptr;
  if (proc == nullptr) return 2;
  DeleteFileW(file.c_str());
  const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, proc, module, GetWindowThreadProcessId(main, nullptr));
  if (hook == nullptr) return 1;
  const bool written = WaitFor(ms, [&] {
    PostMessageW(main, WM_NULL, 0, 0);
    return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  UnhookWindowsHookEx(hook);
  if (!written) return 1;
  char buffer[4096] = {};
  if (FILE* f = _wfopen(file.c_str(), L"rb")) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    std::fwrite(buffer, 1, n, stdout);
    std::fflush(stdout);
  }
  return 0;
}

// As CmdFonts, with text_probe.dll, on the thread of the main window or, before there is one,
// of the message box.
int CmdTexts(const std::wstring& dll, const std::wstring& file, DWORD ms) {
  HWND target = MainWindow();
  if (target == nullptr) target = FindDialog(false);
  if (target == nullptr) return 1;
  const HMODULE module = LoadLibraryW(dll.c_str());
  const HOOKPROC proc =
      module != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "TextProbeHook"))) : nullptr;
  if (proc == nullptr) return 2;
  DeleteFileW(file.c_str());
  const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, proc, module, GetWindowThreadProcessId(target, nullptr));
  if (hook == nullptr) return 1;
  const bool written = WaitFor(ms, [&] {
    PostMessageW(target, WM_NULL, 0, 0);
    return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  UnhookWindowsHookEx(hook);
  if (!written) return 1;
  std::string text;
  if (FILE* f = _wfopen(file.c_str(), L"rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

std::vector<std::wstring> LogLines() {
  std::vector<std::wstring> lines;
  const HWND main = MainWindow();
  const HWND list = main != nullptr ? ChildOfClass(main, "ListBox", 0) : nullptr;
  if (list == nullptr) return lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
    std::wstring line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const LRESULT copied = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&line[0]));
    line.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    lines.push_back(line);
  }
  return lines;
}

int CmdLog() {
  for (const std::wstring& line : LogLines()) Print("line " + Escaped(Utf8(line)));
  return 0;
}

int CmdBox(DWORD ms) {
  HWND box = nullptr;
  if (!WaitFor(ms, [&] { return (box = FindDialog(false)) != nullptr; })) return 1;
  Print("caption " + Utf8(TextOf(box)));
  Print("text " + Escaped(Utf8(TextOf(GetDlgItem(box, 0xFFFF)))));
  Print("owner " + OwnerName(box));
  std::string buttons = "buttons";
  bool icon = false;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string cls = ClassOf(child);
    if (cls == "Button" && IsWindowVisible(child))
      buttons += " " + std::to_string(GetDlgCtrlID(child));
    if (cls == "Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0)
      icon = true;
  }
  Print(buttons);
  Print(std::string("icon ") + (icon ? "yes" : "no"));
  return 0;
}

int CmdAnswer(int id, DWORD ms) {
  HWND box = nullptr;
  if (!WaitFor(ms, [&] { return (box = FindDialog(false)) != nullptr; })) return 1;
  const HWND button = GetDlgItem(box, id);
  if (button == nullptr) return 1;
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  // Gone once the program has taken the answer.
  return WaitFor(5000, [&] { return !IsWindow(box) || !IsWindowVisible(box); }) ? 0 : 1;
}

struct SentClick {
  HWND button;
  DWORD ms;
  bool handled;
};

DWORD WINAPI SendClick(LPVOID data) {
  SentClick* click = static_cast<SentClick*>(data);
  DWORD_PTR result = 0;
  click->handled = SendMessageTimeoutW(click->button, BM_CLICK, 0, 0, SMTO_NORMAL, click->ms,
                                       &result) != 0;
  return 0;
}

// The send returns only once the program's command handler has, and that handler waits for
// every box it puts up: so the send goes on its own thread while this one answers the boxes.
int CmdClickAnswering(const std::string& name, int id, DWORD ms) {
  SentClick click = {Button(name), ms, false};
  if (click.button == nullptr) return 1;
  const HANDLE thread = CreateThread(nullptr, 0, SendClick, &click, 0, nullptr);
  if (thread == nullptr) return 1;
  int answered = 0;
  bool answers = true;
  while (WaitForSingleObject(thread, 50) == WAIT_TIMEOUT) {
    const HWND box = FindDialog(false);
    if (box == nullptr) continue;
    Print("box " + Utf8(TextOf(box)));
    if (CmdAnswer(id, 0) == 0) ++answered;
    else answers = false;
  }
  CloseHandle(thread);
  Print("boxes " + std::to_string(answered));
  return click.handled && answers ? 0 : 1;
}

// The name box of the file dialog: the combo box (explorer style) or the edit of the old one.
HWND FileNameBox(HWND dialog) {
  HWND combo = GetDlgItem(dialog, 0x47C);  // cmb13
  if (combo != nullptr) {
    HWND edit = FindWindowExA(combo, nullptr, "Edit", nullptr);
    return edit != nullptr ? edit : combo;
  }
  return GetDlgItem(dialog, 0x480);  // edt1
}

int CmdFileDialog(DWORD ms) {
  HWND dialog = nullptr;
  if (!WaitFor(ms, [&] { return (dialog = FindDialog(true)) != nullptr; })) return 1;
  Print("title " + Utf8(TextOf(dialog)));
  Print("owner " + OwnerName(dialog));
  const HWND name = FileNameBox(dialog);
  Print("name " + (name != nullptr ? Escaped(Utf8(TextOf(name))) : std::string("<none>")));
  return 0;
}

int CmdFileDialogPress(int id, const std::wstring* path) {
  HWND dialog = nullptr;
  if (!WaitFor(10000, [&] { return (dialog = FindDialog(true)) != nullptr; })) return 1;
  if (path != nullptr) {
    const HWND name = FileNameBox(dialog);
    if (name == nullptr) return 1;
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path->c_str()));
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  return WaitFor(10000, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }) ? 0 : 1;
}

int CmdType(const std::wstring& text) {
  const HWND main = MainWindow();
  const HWND edit = main != nullptr ? ChildOfClass(main, "Edit", 0) : nullptr;
  if (edit == nullptr) return 1;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(edit, EM_SETSEL, 0, -1, SMTO_NORMAL, kSendTimeoutMs, &ignored);
  if (text.empty()) {
    SendMessageTimeoutW(edit, WM_CHAR, VK_BACK, 1, SMTO_NORMAL, kSendTimeoutMs, &ignored);
  }
  for (const wchar_t c : text)
    SendMessageTimeoutW(edit, WM_CHAR, c, 1, SMTO_NORMAL, kSendTimeoutMs, &ignored);
  return 0;
}

int CmdExtent(const std::wstring& text) {
  const HDC dc = GetDC(nullptr);
  SIZE size = {0, 0};
  if (GetACP() == kBig5CodePage) {
    const std::string big5 = Bytes(kBig5CodePage, text);
    GetTextExtentPointA(dc, big5.c_str(), static_cast<int>(big5.size()), &size);
  } else {
    // The program measures there in its label font (12 pixels, the Big5 set, "細明體").
    const HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, CHINESEBIG5_CHARSET, 0, 0,
                                   PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, L"\x7D30\x660E\x9AD4");
    const HGDIOBJ previous = SelectObject(dc, font);
    GetTextExtentPointW(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
  Print(std::to_string(size.cx));
  return 0;
}

int CmdLaunch(WORD show, const std::vector<std::wstring>& arguments, std::size_t first) {
  std::wstring commandLine;
  for (std::size_t i = first; i < arguments.size(); ++i) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += L'"' + arguments[i] + L'"';
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 1;
  Print("pid " + std::to_string(process.dwProcessId));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colourCount, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The icon group "PATCHICON" in a program file's resources: its images, and whether it loads.
int CmdIcon(const std::wstring& exe) {
  const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 1;
  const HRSRC found = FindResourceA(module, "PATCHICON", MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  if (found == nullptr) {
    Print("group none");
    return 0;
  }
  const BYTE* group = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const WORD count = *reinterpret_cast<const WORD*>(group + 4);
  Print("group images " + std::to_string(count));
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group + 6 + i * sizeof entry, sizeof entry);
    Print("image " + std::to_string(entry.width) + "x" + std::to_string(entry.height) +
          " colours " + std::to_string(entry.colourCount) + " bits " +
          std::to_string(entry.bitCount));
  }
  Print(std::string("loads ") + (LoadIconA(module, "PATCHICON") != nullptr ? "yes" : "no"));
  return 0;
}

int Usage() {
  Print("window_driver: bad arguments (see the comment at the top of window_driver.cpp)");
  return 2;
}

int RunAction(const std::vector<std::wstring>& a);

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Actions separated by "+" run one after the other in this one process (posting several
  // messages takes no longer than one), up to the first that fails.
  const std::vector<std::wstring> all = Arguments();
  std::vector<std::wstring> action = {all.empty() ? std::wstring() : all[0]};
  for (std::size_t i = 1; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != L"+") {
      action.push_back(all[i]);
      continue;
    }
    const int rc = RunAction(action);
    if (rc != 0) return rc;
    action.resize(1);
  }
  return 0;
}

namespace {

int RunAction(const std::vector<std::wstring>& a) {
  if (a.size() < 2) return Usage();
  const std::wstring& c = a[1];
  const auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::wstring(); };
  const bool send = arg(a.size() - 1) == L"send";

  if (c == L"wait-window") {
    return WaitFor(Number(arg(2)), [] {
             const HWND main = MainWindow();
             return main != nullptr && IsWindowVisible(main);
           }) ? 0 : 1;
  }
  if (c == L"wait-no-window") {
    return WaitFor(Number(arg(2)), [] { return MainWindow() == nullptr; }) ? 0 : 1;
  }
  if (c == L"window") return CmdWindow();
  if (c == L"controls") return CmdControls();
  if (c == L"fonts" && a.size() >= 5) return CmdFonts(arg(2), arg(3), Number(arg(4)));
  if (c == L"log") return CmdLog();
  if (c == L"wait-log") {
    const std::wstring piece = arg(2);
    return WaitFor(Number(arg(3)), [&] {
             for (const std::wstring& line : LogLines())
               if (line.find(piece) != std::wstring::npos) return true;
             return false;
           }) ? 0 : 1;
  }
  if (c == L"wait-idle") {
    return WaitFor(Number(arg(2)), [] {
             const HWND exit = Button("exit");
             const HWND list = ChildOfClass(MainWindow(), "ListBox", 0);
             return exit != nullptr && IsWindowEnabled(exit) && list != nullptr &&
                    SendMessageW(list, LB_GETCOUNT, 0, 0) > 0;
           }) ? 0 : 1;
  }
  if (c == L"click") {
    const HWND button = Button(Utf8(arg(2)));
    return Deliver(button, BM_CLICK, 0, 0, send) ? 0 : 1;
  }
  if (c == L"click-answering") {
    return CmdClickAnswering(Utf8(arg(2)), static_cast<int>(Number(arg(3))), Number(arg(4)));
  }
  if (c == L"command") {
    const HWND button = Button(Utf8(arg(2)));
    if (button == nullptr) return 1;
    return Deliver(MainWindow(), WM_COMMAND, 0, reinterpret_cast<LPARAM>(button), send) ? 0 : 1;
  }
  if (c == L"syschar") {
    // Bit 29: the Alt key is down, as for a typed Alt shortcut.
    return Deliver(MainWindow(), WM_SYSCHAR, arg(2).empty() ? 0 : arg(2)[0], 0x20000001, send)
               ? 0 : 1;
  }
  if (c == L"lbutton") {
    const LPARAM position = MAKELPARAM(Number(arg(2)), Number(arg(3)));
    return Deliver(MainWindow(), WM_LBUTTONDOWN, MK_LBUTTON, position, send) ? 0 : 1;
  }
  if (c == L"close") return Deliver(MainWindow(), WM_CLOSE, 0, 0, false) ? 0 : 1;
  if (c == L"type") return CmdType(arg(2));
  if (c == L"box") return CmdBox(Number(arg(2)));
  if (c == L"texts") return CmdTexts(arg(2), arg(3), Number(arg(4)));
  if (c == L"answer") return CmdAnswer(static_cast<int>(Number(arg(2))), Number(arg(3)));
  if (c == L"no-box") {
    return WaitFor(Number(arg(2)), [] { return FindDialog(false) != nullptr; }) ? 1 : 0;
  }
  if (c == L"file-dialog") return CmdFileDialog(Number(arg(2)));
  if (c == L"file-dialog-pick") {
    const std::wstring path = arg(2);
    return CmdFileDialogPress(IDOK, &path);
  }
  if (c == L"file-dialog-cancel") return CmdFileDialogPress(IDCANCEL, nullptr);
  if (c == L"extent") return CmdExtent(arg(2));
  if (c == L"metrics") {
    Print(std::to_string(GetSystemMetrics(SM_CXFULLSCREEN)) + " " +
          std::to_string(GetSystemMetrics(SM_CYFULLSCREEN)));
    return 0;
  }
  if (c == L"syscolor") {
    const COLORREF colour = GetSysColor(static_cast<int>(Number(arg(2))));
    Print(std::to_string(GetRValue(colour)) + " " + std::to_string(GetGValue(colour)) + " " +
          std::to_string(GetBValue(colour)));
    return 0;
  }
  if (c == L"popup-menu") {
    return WaitFor(Number(arg(2)), [] {
             const HWND menu = FindWindowA("#32768", nullptr);
             return menu != nullptr && IsWindowVisible(menu);
           }) ? 0 : 1;
  }
  if (c == L"acp") {
    Print(std::to_string(GetACP()));
    return 0;
  }
  if (c == L"icon") return CmdIcon(arg(2));
  if (c == L"icon-pixels") {
    const HMODULE module = LoadLibraryExW(arg(2).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return 1;
    Print(IconPixels(LoadIconA(module, "PATCHICON")));
    return 0;
  }
  if (c == L"class-icon" && a.size() >= 5) return CmdFonts(arg(2), arg(3), Number(arg(4)), "IconProbeHook");
  if (c == L"launch" && a.size() >= 4) return CmdLaunch(static_cast<WORD>(Number(arg(2))), a, 3);
  return Usage();
}

}  // namespace
