#include "staging/safe_names.h"

#include "platform/platform.h"
#include "staging/file_walks.h"
#include "staging/journal.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Windows drops the trailing dots and blanks of a path component, so one made only of them
// (the empty one included) reads as ".", ".." or nothing: the folder it stands in or the one
// above. Neither byte is ever the second byte of a Big5 character.
bool ReadsAsNoName(const std::string& component) {
  return component.find_first_not_of(". ") == std::string::npos;
}

// PATCH<decimal digits>.TMP, given as FoldedPath gives it: the name of a work folder.
bool IsWorkFolderName(const std::string& folded) {
  const std::size_t prefix = 5, suffix = 4;  // "PATCH", ".TMP"
  if (folded.size() < prefix + 1 + suffix) return false;
  if (folded.compare(0, prefix, "PATCH") != 0) return false;
  if (folded.compare(folded.size() - suffix, suffix, ".TMP") != 0) return false;
  for (std::size_t i = prefix; i < folded.size() - suffix; ++i)
    if (folded[i] < '0' || folded[i] > '9') return false;
  return true;
}

// The names the engine itself gives a work folder, or files in a target root or a work folder
// (the lock file, the journal, the two scratch files), as Windows reads the component: a file
// of the patch by that name would be taken for one of them, or overwrite it.
bool IsEnginesOwnName(const std::string& component) {
  const std::string folded = FoldedPath(component);
  return IsWorkFolderName(folded) || folded == kFolderLockName || folded == kJournalName ||
         folded == "BINTMP1.TMP" || folded == "BINTMP2.TMP";
}

}  // namespace

bool IsSafeRelativeName(const std::string& name) {
  if (name.empty()) return true;
  if (IsSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  const char* text = name.c_str();
  std::size_t componentStart = 0;
  for (std::size_t i = 0;;) {
    const bool atEnd = i == name.size();
    if (atEnd || IsSeparator(text[i])) {
      const std::string component = name.substr(componentStart, i - componentStart);
      if (ReadsAsNoName(component)) return false;
      if (componentStart == 0 && IsEnginesOwnName(component)) return false;
      if (atEnd) return true;
      componentStart = ++i;
      continue;
    }
    i += CharacterLength(text + i);
  }
}

bool IsSafeBackupFolderName(const std::string& name) { return !name.empty() && IsSafeRelativeName(name); }
