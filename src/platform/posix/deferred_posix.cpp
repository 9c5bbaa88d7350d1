// Linux side of the deferred moves: the pending-moves file that stands in for the system's
// list of delayed moves, its completion (the stand-in for the restart), and the 9x family's
// calls as far as tests need them. The file format is in pending_moves.h.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/fault_check.h"
#include "platform/posix/folder_names.h"
#include "platform/posix/native_path.h"
#include "platform/posix/pending_moves.h"
#include "platform/posix/posix_settings.h"

namespace {

// The leading '#' makes ParsePendingMoves skip this line. ScheduleDelayedMove writes it when the
// file doesn't exist yet, so an existing empty file gets moves without it.
const char kHeader[] = "# velumor pending moves: SOURCE<TAB>DESTINATION per line, carried out in order\n";

// This and the settings below are function-local statics, built on first use, so a call made
// during static initialization still finds them constructed.
std::string& PendingPathSetting() {
  static std::string path;
  return path;
}
std::uint32_t& VersionSetting() {
  static std::uint32_t version = kPosixNtFamilyVersion;
  return version;
}
std::vector<std::pair<std::string, std::string>>& ShortNameSetting() {
  static std::vector<std::pair<std::string, std::string>> names;
  return names;
}

// What ScheduleDelayedMove could not record since the last ClearUnrecordedMoves: the count adds
// up, while the reason is that of the latest failure.
struct UnrecordedMoves {
  std::uint32_t count = 0;
  std::string reason;
};
UnrecordedMoves& UnrecordedSetting() {
  static UnrecordedMoves unrecorded;
  return unrecorded;
}

// ScheduleDelayedMove's failure, remembered for velumor-apply.
bool Unrecorded(const std::string& reason) {
  ++UnrecordedSetting().count;
  UnrecordedSetting().reason = reason;
  return false;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive in ASCII; the second byte of a two-byte character is compared as it is.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The second byte of a two-byte character can have the value of an ASCII letter, and folding
    // it would make two different characters equal. Both bytes must match exactly, so the two
    // strings also stay in step.
    if (IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// Doubles the buffer from 4096 bytes while getcwd reports ERANGE. A buffer of 1 MiB may still grow
// once, so the last attempt is made with 2 MiB; any other error ends the search at once.
bool CurrentFolder(std::string* folder) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      *folder = buffer.data();
      return true;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// As MoveFileExA does with a relative name: the current folder now, not at the restart. In
// the case-folding mode, the entries that are there now as the name finds them.
bool AbsoluteNative(const char* path, std::string* out) {
  const std::string native = PosixPath(path);
  if (native.empty()) return false;
  if (native[0] == '/') {
    *out = CaseResolvedPath(native);
    return true;
  }
  std::string folder;
  if (!CurrentFolder(&folder)) return false;
  *out = CaseResolvedPath(folder + (folder.back() == '/' ? "" : "/") + native);
  return true;
}

// Writes control bytes and '%' as %XX, so that no path can contain the tab or newline that
// separate fields and lines: a tab becomes %09, and '%' itself %25. Bytes from 0x80 up pass
// through unchanged.
std::string Escaped(const std::string& path) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    // Where char is signed, a byte from 0x80 up would be negative, count as below 0x20 and give a
    // wrong index into kDigits.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '%') {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Escaped: %41 gives 4 * 16 + 1 = 65, 'A'. A broken escape, an empty result or a relative
// path is refused, the last because the move may be carried out from another current folder. After
// a refusal *path may hold part of the text.
bool Unescaped(const std::string& text, std::string* path) {
  path->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *path += text[i];
      continue;
    }
    // Two digits must follow the '%': in "%4", i is 0 and the size 2, so it is refused before
    // text[i + 2] is read.
    if (i + 2 >= text.size()) return false;
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !path->empty() && (*path)[0] == '/';
}

// The whole file; a missing file reads as empty with `*exists` false.
bool LoadText(const std::string& path, std::string* text, bool* exists) {
  text->clear();
  *exists = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is a success with empty text; other errors fail, so that a caller doesn't take
  // an unreadable file for an absent one and write a new one over it.
  if (fd < 0) return errno == ENOENT;
  *exists = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// Accepts LF and CRLF endings, and a last line with no ending. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// One malformed line fails the whole text, though *moves then still holds the lines before it. A
// line needs exactly one tab. Skipping '#' lines hides no move, since a valid source starts with
// '/'.
bool ParsePendingMoves(const std::string& text, std::vector<PendingMove>* moves) {
  moves->clear();
  for (const std::string& line : SplitLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) return false;
    PendingMove move;
    if (!Unescaped(line.substr(0, tab), &move.from) || !Unescaped(line.substr(tab + 1), &move.to))
      return false;
    moves->push_back(move);
  }
  return true;
}

// Never replaces, as a delayed move does not.
bool MoveWithoutReplacing(const std::string& from, const std::string& to, std::string* reason) {
  // The flag makes the check for an existing destination and the rename a single step in the
  // kernel. A move to another file system fails with its errno as the reason; nothing is copied
  // instead.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without no-replace renames: check first (never replaces anything that
    // existed before the check).
    struct stat st;
    // lstat rather than stat, so that a symbolic link whose target is missing still counts as an
    // existing destination.
    if (lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
    } else if (errno == ENOENT && rename(from.c_str(), to.c_str()) == 0) {
      return true;
    }
  }
  *reason = std::strerror(errno);
  return false;
}

std::string TrimmedBlanks(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

bool IsSectionLine(const std::string& line) {
  const std::string t = TrimmedBlanks(line);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

}  // namespace

void SetPendingMovesPath(const std::string& path) { PendingPathSetting() = path; }
const std::string& PendingMovesPath() { return PendingPathSetting(); }
void SetSystemVersion(std::uint32_t version) { VersionSetting() = version; }
void SetShortNames(const std::vector<std::pair<std::string, std::string>>& longToShort) {
  ShortNameSetting() = longToShort;
}
const std::vector<std::pair<std::string, std::string>>& ShortNames() { return ShortNameSetting(); }

std::uint32_t SystemVersion() { return VersionSetting(); }

// Reads the whole list, checks it, appends one line and saves the result atomically, so a failed
// save doesn't leave half a list. Each failure goes through Unrecorded, which counts it and
// returns false.
bool ScheduleDelayedMove(const char* from, const char* to) {
  const std::string& path = PendingPathSetting();
  if (path.empty()) return Unrecorded("no pending-moves file is set");
  std::string source, destination, text;
  if (!AbsoluteNative(from, &source) || !AbsoluteNative(to, &destination))
    return Unrecorded(path + ": a path of the move cannot be made absolute");
  bool exists = false;
  // A file that cannot be read is never written over: the moves in it would be lost.
  if (!LoadText(path, &text, &exists)) return Unrecorded(path + ": " + std::strerror(errno));
  std::vector<PendingMove> earlier;
  // The parsed moves aren't used; parsing shows that the text is in this format before it is
  // rewritten.
  if (!ParsePendingMoves(text, &earlier)) return Unrecorded(path + ": not a pending-moves file");
  if (!exists) text = kHeader;
  // Without this, a last line that lacks its newline would run into the new move and make the file
  // unparsable.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += Escaped(source) + "\t" + Escaped(destination) + "\n";
  if (!SaveTextAtomically(path, text)) return Unrecorded(path + ": " + std::strerror(errno));
  return true;
}

// Resolves the name as ScheduleDelayedMove did and then compares bytes. False can also mean that
// the list could not be read.
bool MoveStillScheduled(const char* source) {
  std::string from;
  std::vector<PendingMove> moves;
  if (!AbsoluteNative(source, &from) || !ReadPendingMoves(PendingPathSetting(), &moves)) return false;
  for (const PendingMove& move : moves)
    if (move.from == from) return true;
  return false;
}

std::uint32_t UnrecordedMoveCount() { return UnrecordedSetting().count; }
const std::string& UnrecordedMoveReason() { return UnrecordedSetting().reason; }
void ClearUnrecordedMoves() { UnrecordedSetting() = UnrecordedMoves{}; }

// A missing file gives true and an empty list; false means unreadable or malformed.
bool ReadPendingMoves(const std::string& path, std::vector<PendingMove>* moves) {
  std::string text;
  bool exists = false;
  moves->clear();
  return LoadText(path, &text, &exists) && ParsePendingMoves(text, moves);
}

// Parses everything before the first move, so a malformed file changes nothing. File order
// matters: moving B away can free the name for a later move of A to B. A move that fails doesn't
// stop the others, and the list is removed all the same, so true means the list was worked
// through; each outcome tells whether its move succeeded.
bool CompletePendingMoves(const std::string& path, std::vector<PendingMoveOutcome>* outcomes,
                          std::string* error) {
  outcomes->clear();
  std::string text;
  bool exists = false;
  if (!LoadText(path, &text, &exists)) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!exists) return true;
  std::vector<PendingMove> moves;
  if (!ParsePendingMoves(text, &moves)) {
    *error = path + ": not a pending-moves file";
    return false;
  }
  for (const PendingMove& move : moves) {
    PendingMoveOutcome outcome;
    outcome.move = move;
    outcome.moved = MoveWithoutReplacing(move.from, move.to, &outcome.reason);
    outcomes->push_back(outcome);
  }
  // The moves went past the names the case-folding lookups keep.
  ForgetFolderNames();
  // If the list cannot be removed, the moves have already been made and *outcomes is filled
  // despite the false return.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool CurrentFolderPath(std::uint32_t capacity, std::string* folder) {
  std::string current;
  // The capacity includes the terminating null: a path of 10 bytes needs 11.
  if (!CurrentFolder(&current) || current.size() + 1 > capacity) return false;
  *folder = current;
  return true;
}

bool ShortPathName(const char* path, std::uint32_t capacity, std::string* shortPath) {
  struct stat st;
  if (path == nullptr || *path == '\0' || stat(PosixPath(path).c_str(), &st) != 0) return false;
  // Each component in turn, separators kept as they are written.
  std::string out, component;
  // Ends a component: the first pair whose long name matches supplies the short one, otherwise it
  // stays as written. With "Program Files" paired to "PROGRA~1", "C:\Program Files\x" becomes
  // "C:\PROGRA~1\x".
  auto flush = [&] {
    for (const auto& [longName, shortName] : ShortNameSetting())
      if (SameText(component, longName)) {
        component = shortName;
        break;
      }
    out += component;
    component.clear();
  };
  const std::string text(path);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Takes both bytes together, since the second may have the value of a backslash and would
    // split the component.
    if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      component.append(text, i, 2);
      ++i;
    } else if (IsSeparator(text[i])) {
      flush();
      out += text[i];
    } else {
      component += text[i];
    }
  }
  flush();
  if (out.size() + 1 > capacity) return false;
  *shortPath = out;
  return true;
}

// Rewrites the whole file with one entry set. A missing file starts empty, so it ends up with just
// the section and the entry.
bool WriteProfileEntry(const char* section, const char* key, const char* value, const char* file) {
  std::string path = file;
  bool bare = true;
  for (char c : path) bare = bare && !IsSeparator(c);
  if (bare) {
    const std::string windows = WindowsFolderPath();
    if (windows.empty()) return false;
    path = windows + "/" + path;
  }
  path = PosixPath(path);

  std::string text;
  bool exists = false;
  if (!LoadText(path, &text, &exists)) return false;
  std::vector<std::string> lines = SplitLines(text);
  const std::string header = std::string("[") + section + "]";
  std::size_t at = 0;
  while (at < lines.size() && !SameText(TrimmedBlanks(lines[at]), header)) ++at;
  if (at == lines.size()) {
    lines.push_back(header);
    lines.push_back(std::string(key) + "=" + value);
  } else {
    // lastEntry starts at the header, so an empty section gets its entry right below it. Blank
    // lines are passed over: in "[a]", "x=1", "", "[b]" a new key goes in at index 2, before the
    // blank line.
    std::size_t end = at + 1, lastEntry = at;
    bool replaced = false;
    for (; end < lines.size() && !IsSectionLine(lines[end]); ++end) {
      if (TrimmedBlanks(lines[end]).empty()) continue;
      lastEntry = end;
      const std::size_t equals = lines[end].find('=');
      // The first matching key is replaced; later duplicates stay as they are.
      if (!replaced && equals != std::string::npos &&
          SameText(TrimmedBlanks(lines[end].substr(0, equals)), key)) {
        // Keeps the text up to '=', with the key's own spelling and spacing: "Key =old" becomes
        // "Key =new".
        lines[end] = lines[end].substr(0, equals + 1) + value;
        replaced = true;
      }
    }
    if (!replaced)
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1),
                   std::string(key) + "=" + value);
  }
  std::string out;
  // Lines that ended in a bare LF come out with CRLF too.
  for (const std::string& line : lines) out += line + "\r\n";
  return SaveTextAtomically(path, out);
}
