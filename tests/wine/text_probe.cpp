// text_probe.dll: loaded into velumor.exe by a message hook that the window driver sets on the
// thread of its windows (the main window, or a box shown before it), it reads back every text
// the thread's visible windows show and writes them to text_probe.txt beside the DLL, a line
// each: the window's class and id, whether it is a Unicode window, how many of the text's
// characters its font draws as the missing glyph, and the text (GetWindowTextW, and each entry
// of a list box), as UTF-8. A caption is measured in the system's caption font, which draws
// it; a control in the font it was given. A character counts as missing when it draws as
// nothing or exactly as a private-use character that no font has (U+E000, the font's
// missing-glyph box); the font linking of the system takes part, as in the real drawing.
// The file is written at the first hooked message after the driver removed it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

HMODULE Self = nullptr;
std::wstring OutPath;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = '|';
  return out;
}

constexpr int kCell = 40;

// The pixels of `c` drawn in `font`, black on white.
std::vector<std::uint32_t> Drawn(HDC dc, HFONT font, wchar_t c) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kCell;
  info.bmiHeader.biHeight = -kCell;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  RECT all = {0, 0, kCell, kCell};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 2, 2, &c, 1);
  GdiFlush();
  const std::uint32_t* p = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(p, p + kCell * kCell);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  return pixels;
}

bool Blank(const std::vector<std::uint32_t>& pixels) {
  for (const std::uint32_t p : pixels)
    if ((p & 0xFFFFFF) != 0xFFFFFF) return false;
  return true;
}

int Missing(HFONT font, const std::wstring& text) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const std::vector<std::uint32_t> box = Drawn(dc, font, 0xE000);
  int missing = 0;
  for (const wchar_t c : text) {
    if (c <= L' ' || c == L'&' || c == 0x3000) continue;
    const std::vector<std::uint32_t> drawn = Drawn(dc, font, c);
    if (Blank(drawn) || drawn == box) ++missing;
  }
  DeleteDC(dc);
  return missing;
}

std::wstring TextOf(HWND window) {
  const int n = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(window, &text[0], n + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string Line(HWND window, const char* what, HFONT font, const std::wstring& text) {
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  return std::string(what) + " class=" + cls + " id=" + std::to_string(GetDlgCtrlID(window)) +
         " unicode=" + (IsWindowUnicode(window) ? "1" : "0") + " missing=" + std::to_string(Missing(font, text)) +
         " text=" + Utf8(text) + "\n";
}

BOOL CALLBACK Child(HWND child, LPARAM data) {
  std::string& out = *reinterpret_cast<std::string*>(data);
  if (!IsWindowVisible(child)) return TRUE;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
  if (font == nullptr) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  char cls[64] = {};
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, "ListBox") == 0) {
    const LRESULT count = SendMessageW(child, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring item(static_cast<std::size_t>(SendMessageW(child, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
      item.resize(static_cast<std::size_t>(SendMessageW(child, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&item[0]))));
      out += Line(child, "item", font, item);
    }
  } else {
    out += Line(child, "control", font, TextOf(child));
  }
  return TRUE;
}

BOOL CALLBACK TopLevel(HWND window, LPARAM data) {
  std::string& out = *reinterpret_cast<std::string*>(data);
  if (!IsWindowVisible(window) || (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return TRUE;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const HFONT caption = CreateFontIndirectW(&metrics.lfCaptionFont);
  out += Line(window, "caption", caption, TextOf(window));
  DeleteObject(caption);
  EnumChildWindows(window, Child, data);
  return TRUE;
}

void WriteTexts() {
  std::string text;
  EnumThreadWindows(GetCurrentThreadId(), TopLevel, reinterpret_cast<LPARAM>(&text));
  const std::wstring partial = OutPath + L".partial";
  if (FILE* f = _wfopen(partial.c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExW(partial.c_str(), OutPath.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TextProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  if (GetFileAttributesW(OutPath.c_str()) == INVALID_FILE_ATTRIBUTES) WriteTexts();
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Self = instance;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(Self, path, MAX_PATH);
    OutPath = path;
    OutPath = OutPath.substr(0, OutPath.find_last_of(L'\\') + 1) + L"text_probe.txt";
  }
  return TRUE;
}
