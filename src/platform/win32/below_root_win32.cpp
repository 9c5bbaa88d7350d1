#include "platform/win32/below_root_win32.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "platform/win32/names_win32.h"

namespace {

// A path's components, split at '\' and '/' (never at the second byte of a two-byte character).
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
      parts.back() += c;
      parts.back() += path[++i];
    } else if (c == '\\' || c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i > 0 ? "\\" : "") + parts[i];
  return path;
}

// Upper case as the file system compares names (FoldedPath one code unit at a time for a UTF-8
// name; the system's ANSI mapping for any other, as before).
std::string Upper(std::string text) {
  if (Utf8Names()) return FoldedPath(text);
  if (!text.empty()) CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

std::vector<std::vector<std::string>> roots;  // each guarded root's components, in upper case
std::map<std::string, HANDLE> held;          // folders held below them, by upper-case path
std::string refused;

// How many leading components of the path are its guarded root's (the innermost one); 0 when
// it lies below none.
std::size_t RootLength(const std::vector<std::string>& parts) {
  std::size_t found = 0;
  for (const std::vector<std::string>& root : roots) {
    const std::size_t n = root.size();
    if (n >= parts.size() || n <= found) continue;
    bool prefix = true;
    for (std::size_t i = 0; i < n && prefix; ++i) prefix = Upper(parts[i]) == root[i];
    if (prefix) found = n;
  }
  return found;
}

bool IsReparsePoint(const std::string& path) {
  const DWORD attributes = GetFileAttributesN(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool Refuse(const std::string& link) {
  refused = link;
  return false;
}

}  // namespace

bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

bool MayChangeBelowRoot(const char* path) {
  if (roots.empty() || !IsNtFamily()) return true;
  const std::vector<std::string> parts = Components(path);
  const std::size_t first = RootLength(parts);
  if (first == 0) return true;
  for (std::size_t i = first; i + 1 < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    const std::string folder = Joined(parts, i + 1);
    if (parts[i] == "..") return Refuse(folder);
    const std::string key = Upper(folder);
    if (held.count(key) != 0) continue;
    // Held without delete sharing, a folder can be neither renamed nor removed by anyone; its
    // attributes are read once it is held, so that they are the ones of what stays there.
    // (Wine follows a link even with FILE_FLAG_OPEN_REPARSE_POINT, but its attributes still
    // tell the link.)
    const HANDLE folderHandle =
        CreateFileN(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (folderHandle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (IsReparsePoint(folder)) return Refuse(folder);
      // Nothing there: the change fails, or makes this folder (the next change holds it).
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
      return false;  // held by another without sharing: it could be swapped
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(folderHandle, &info) != 0;
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || IsReparsePoint(folder)) {
      CloseHandle(folderHandle);
      return known ? Refuse(folder) : false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(folderHandle);
      return true;  // a file on the way: the change fails by itself
    }
    held[key] = folderHandle;
  }
  return true;
}

bool IsGuardedPath(const char* path) {
  return !roots.empty() && IsNtFamily() && RootLength(Components(path)) != 0;
}

bool IsLinkAt(const char* path) { return IsReparsePoint(path); }

DWORD OwnNameFlag(const char* path) { return IsGuardedPath(path) ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

bool ClosedAsLink(HANDLE file, const char* path) {
  if (file == INVALID_HANDLE_VALUE || OwnNameFlag(path) == 0) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      !IsReparsePoint(path))
    return false;
  CloseHandle(file);
  refused = path;
  return true;
}

void LetGoOfFolder(const char* path) {
  std::vector<std::string> parts = Components(path);
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string key = Upper(Joined(parts, parts.size()));
  for (auto it = held.begin(); it != held.end();) {
    const bool below = it->first.size() > key.size() && it->first.compare(0, key.size(), key) == 0 &&
                       it->first[key.size()] == '\\';
    if (it->first == key || below) {
      CloseHandle(it->second);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
}

void GuardFolder(const char* root) {
  std::vector<std::string> parts = Components(root);
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  for (std::string& part : parts) part = Upper(part);
  roots.push_back(parts);
}

void ReleaseGuardedFolders() {
  for (const auto& folder : held) CloseHandle(folder.second);
  held.clear();
  roots.clear();
  refused.clear();
}

std::string RefusedLinkPath() { return refused; }

LinkCheck FindLinkBelow(const char* root, const char* relative, std::string* link) {
  link->clear();
  const std::string rootText(root);
  std::vector<std::string> rootParts = Components(rootText);
  while (rootParts.size() > 1 && rootParts.back().empty()) rootParts.pop_back();
  const std::vector<std::string> parts = Components(rootText + "\\" + relative);
  for (std::size_t i = rootParts.size(); i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    const std::string path = Joined(parts, i + 1);
    const DWORD attributes = GetFileAttributesN(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LinkCheck::None : LinkCheck::Unknown;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *link = path;
      return LinkCheck::Link;
    }
  }
  return LinkCheck::None;
}
