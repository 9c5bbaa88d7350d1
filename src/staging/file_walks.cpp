#include "staging/file_walks.h"

#include <string>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int CharacterLength(const char* text) {
  // A lead byte right before the NUL counts as one byte, so no walk steps over the terminator.
  return IsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

bool FileIsPresent(const char* path) { return PathStatus(path) == PathKind::File; }

bool FolderExists(const char* path) { return PathStatus(path) == PathKind::Folder; }

bool FileOpensForReading(const char* path) {
  const FileHandle file = OpenFileRead(path);
  if (file == 0) return false;
  CloseFile(file);
  return true;
}

void ForceFolders(const char* path) {
  std::string prefix;
  for (const char* p = path; *p != '\0';) {
    if (IsSeparator(*p)) {
      // For C:\a\b.txt this tries C: and then C:\a.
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

std::string ParentFolder(const std::string& path) {
  std::size_t cut = 0;  // where the last separator run starts
  bool afterSeparator = false;
  for (std::size_t i = 0; i < path.size();) {
    const int n = CharacterLength(path.c_str() + i);
    const bool separator = n == 1 && IsSeparator(path[i]);
    // Only the first separator of a run moves the cut: C:\a\\b gives 4, so the parent is C:\a.
    if (separator && !afterSeparator) cut = i;
    afterSeparator = separator;
    i += n;
  }
  return path.substr(0, cut);
}

// The length test stands in for a comparison of names, so it holds only while `path` begins with
// `root`. An empty parent also ends the loop.
void RemoveEmptyParentsBelow(const char* path, const std::string& root) {
  // A parent no longer than the root is the root or above it.
  for (std::string folder = ParentFolder(path); folder.size() > root.size(); folder = ParentFolder(folder))
    if (!RemoveFolder(folder.c_str())) return;
}
