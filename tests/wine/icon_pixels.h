// The pixels of an icon as one line, for the tests that compare icons: "pixels WxH DIGEST",
// its colour and mask bitmaps read as 32-bit top-down rows and hashed (FNV-1a), so that two
// icons drawn alike give one line. Used by window_driver and, inside velumor.exe, by
// font_probe.dll (an icon handle means nothing in another process).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string IconPixels(HICON icon) {
  ICONINFO info;
  if (icon == nullptr || !GetIconInfo(icon, &info)) return "pixels none";
  BITMAP bitmap;
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  std::uint32_t hash = 2166136261u;
  const HDC dc = GetDC(nullptr);
  for (HBITMAP part : {info.hbmColor, info.hbmMask}) {
    if (part == nullptr) continue;
    BITMAPINFO want = {};
    want.bmiHeader.biSize = sizeof want.bmiHeader;
    want.bmiHeader.biWidth = bitmap.bmWidth;
    want.bmiHeader.biHeight = -bitmap.bmHeight;
    want.bmiHeader.biPlanes = 1;
    want.bmiHeader.biBitCount = 32;
    std::vector<BYTE> rows(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
    GetDIBits(dc, part, 0, static_cast<UINT>(bitmap.bmHeight), rows.data(), &want, DIB_RGB_COLORS);
    for (BYTE b : rows) hash = (hash ^ b) * 16777619u;
    DeleteObject(part);
  }
  ReleaseDC(nullptr, dc);
  char digest[16];
  std::snprintf(digest, sizeof digest, "%08X", static_cast<unsigned>(hash));
  return "pixels " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + " " + digest;
}

