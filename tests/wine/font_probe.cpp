// font_probe.dll: loaded into velumor.exe by a message hook that the window driver sets on the
// window's thread, it reads the fonts the controls were given (a font handle means nothing in
// another process) and writes them to font_probe.txt beside the DLL, one control a line:
// class, the character set and face asked for, and the character set and face the system
// picked. The file is written once, at the first hooked message. IconProbeHook writes the
// main window's class icon as icon_pixels.h prints it into icon_probe.txt the same way.
#include <windows.h>

#include <cstdio>
#include <string>

#include "icon_pixels.h"

namespace {

HMODULE Self = nullptr;
bool Written = false;

std::string Utf8(const wchar_t* wide) {
  char out[256] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out - 1, nullptr, nullptr);
  return out;
}

// `name` beside the DLL.
std::wstring BesideSelf(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(Self, path, MAX_PATH);
  std::wstring out(path);
  return out.substr(0, out.find_last_of(L'\\') + 1) + name;
}

// Written whole under a temporary name, then renamed: the driver never reads half a file.
void WriteWhole(const std::wstring& out, const std::string& text) {
  const std::wstring partial = out + L".partial";
  if (FILE* f = _wfopen(partial.c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

void WriteFonts() {
  const std::wstring out = BesideSelf(L"font_probe.txt");
  const HWND main = FindWindowA("Velumor GUI", nullptr);
  std::string text;
  const HDC dc = GetDC(nullptr);
  for (HWND child = GetWindow(main, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    LOGFONTW asked = {};
    if (font == nullptr || GetObjectW(font, sizeof asked, &asked) == 0) {
      text += std::string(cls) + " none\n";
      continue;
    }
    const HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    const int picked = GetTextCharset(dc);
    SelectObject(dc, previous);
    text += std::string(cls) + " asked-charset=" + std::to_string(asked.lfCharSet) + " asked-face=" +
            Utf8(asked.lfFaceName) + " charset=" + std::to_string(picked) + " face=" + Utf8(face) + "\n";
  }
  ReleaseDC(nullptr, dc);
  WriteWhole(out, text);
}

bool IconWritten = false;

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK FontProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  if (!Written) {
    Written = true;
    WriteFonts();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK IconProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  if (!IconWritten) {
    IconWritten = true;
    const HWND main = FindWindowA("Velumor GUI", nullptr);
    WriteWhole(BesideSelf(L"icon_probe.txt"),
               IconPixels(reinterpret_cast<HICON>(GetClassLongPtrW(main, GCLP_HICON))) + "\n");
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Self = instance;
  return TRUE;
}
