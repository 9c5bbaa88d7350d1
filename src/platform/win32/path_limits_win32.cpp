// The limits of the ANSI file calls, which take no "\\?\" paths: the full path, in UTF-16
// characters as the system converts it, within MAX_PATH with its NUL; a folder to be made
// within 248 (CreateDirectoryA keeps room for an 8.3 name in it); a component within the 255
// characters a volume takes.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/names_win32.h"

namespace {

constexpr std::uint32_t kFolderLimit = MAX_PATH - 12;  // 248
constexpr std::uint32_t kComponentLimit = 255;

// The path as the system makes it full; the path as it is when that fails.
std::string FullPath(const char* path) {
  std::string full;
  const DWORD needed = QueryPathN(PathQuery::Full, path, 1, &full);
  if (needed == 0) return path;
  const DWORD length = QueryPathN(PathQuery::Full, path, needed + 1, &full);
  return length == 0 || length >= needed + 1 ? std::string(path) : full;
}

// The characters the text takes in UTF-16 (from the ANSI code page, or from UTF-8 for a
// patch with UTF-8 names); its byte count when it does not convert.
std::uint32_t Characters(const std::string& text) { return PathCharacters(text); }

}  // namespace

bool PathWithinLimits(const char* path, bool folder, PathLimit* over) {
  const std::string full = FullPath(path);
  const std::uint32_t length = Characters(full);
  const std::uint32_t limit = folder ? kFolderLimit : MAX_PATH;
  if (length >= limit) {
    *over = PathLimit{length, limit - 1, false, folder ? "MAX_PATH less 12, for CreateDirectoryA" : "MAX_PATH"};
    return false;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= full.size();) {
    const bool atEnd = i == full.size();
    if (atEnd || full[i] == '\\' || full[i] == '/') {
      const std::uint32_t n = Characters(full.substr(start, i - start));
      if (n > kComponentLimit) {
        *over = PathLimit{n, kComponentLimit, true, "the volume's component length"};
        return false;
      }
      if (atEnd) break;
      start = ++i;
      continue;
    }
    i += IsLeadByte(static_cast<unsigned char>(full[i])) && i + 1 < full.size() ? 2 : 1;
  }
  return true;
}
