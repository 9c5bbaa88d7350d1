#include "staging/file_walks.h"

#include <string>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int CharacterLength(const char* text) {
  return IsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

bool FileExists(const char* path) {
  const FileHandle file = OpenFileRead(path);
  if (file == 0) return false;
  CloseFile(file);
  return true;
}

void ForceFolders(const char* path) {
  std::string prefix;
  for (const char* p = path; *p != '\0';) {
    if (IsSeparator(*p)) {
      if (!prefix.empty()) CreateFolder(prefix.c_str());
      prefix += *p++;
      continue;
    }
    const int n = CharacterLength(p);
    prefix.append(p, n);
    p += n;
  }
}

void RemoveEmptyParents(const char* path) {
  std::string current(path);
  for (;;) {
    std::size_t lastSeparator = std::string::npos;
    for (std::size_t i = 0; i < current.size(); i += CharacterLength(current.c_str() + i))
      if (IsSeparator(current[i])) lastSeparator = i;
    if (lastSeparator == std::string::npos || lastSeparator == 0) return;
    std::string parent = current.substr(0, lastSeparator);
    for (std::size_t i = 0; i < parent.size(); i += CharacterLength(parent.c_str() + i))
      if (parent[i] == '/') parent[i] = '\\';
    RemoveFolder(parent.c_str());
    current = parent;
  }
}
