// Win32 test helper for the platform layer under Wine.
//
//   platform_probe cases                 runs the primitive checks in the current folder,
//                                        one "PASS name" or "FAIL name: why" line each
//   platform_probe hold KIND PATH        opens PATH with OpenFileRead (read),
//                                        OpenFileReadWrite (readwrite) or CreateNewFile (new),
//                                        prints "ready" and sleeps until killed (60 s at most)
//   platform_probe try OP PATH [TO]      one platform call on a file that another process
//                                        may hold: open-read, open-readwrite, create-new,
//                                        force-delete, move; prints "ok" or "failed error N"
//   platform_probe raw-open PATH ACCESS SHARE
//                                        CreateFileA(OPEN_EXISTING) with ACCESS r, w or rw and
//                                        SHARE a subset of "rwd" or 0; prints "error N"
//   platform_probe guard-try ROOT OP PATH [TO]
//                                        the same with ROOT guarded (GuardFolder); then also
//                                        "refused LINK" when a link was refused
//   platform_probe guard-hold ROOT PATH  guards ROOT, creates PATH below it (so that the
//                                        folders on its way are held), prints "ready" and
//                                        sleeps until killed (60 s at most)
//   platform_probe set-time PATH STAMP   SetFileDosTime with a hexadecimal DOS date-time
//   platform_probe lock-hold FOLDER      takes the folder's lock (LockFolder), prints "ready"
//                                        and sleeps until killed (60 s at most)
//   platform_probe lock-try FOLDER       one LockFolder; prints "taken" (and lets go again),
//                                        "busy" or "failed"
//   platform_probe schedule FROM TO      ScheduleDelayedMove; prints "ok" or "failed"
//   platform_probe scheduled PATH...     "family nt" or "family 9x" (GetVersion's high bit),
//                                        then "scheduled" or "not scheduled" for each PATH
//                                        (MoveStillScheduled)
//   platform_probe lead-bytes           IsLeadByte over all bytes, as ranges ("lead 81-fe")
//   platform_probe u2b HEX | b2u HEX     Utf8ToBig5 / Big5ToUtf8; prints "ok HEX" or "bad N"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/platform.h"

namespace {

// ----- independent helpers: plain Win32 calls, so a fault in the layer cannot hide itself

bool PutFile(const char* path, const std::string& content) {
  // CREATE_ALWAYS empties a file left by an earlier run, so a fixture holds exactly the given
  // bytes. The share mode is 0, but the handle is closed before returning and cannot disturb the
  // opens that a case makes next.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written,
                            nullptr);
  CloseHandle(h);
  // A short write counts as a failure too, so a case never goes on with half a fixture.
  return ok && written == content.size();
}

// The file's bytes, or "<missing>" when it cannot be opened.
std::string GetFile(const char* path) {
  // Sharing both reading and writing lets this look at a file that another handle still has open
  // for writing, as long as that handle shares reading.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buffer[512];
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with zero bytes, so it is the count that ends the
  // loop. A read error ends it as well and leaves the bytes gathered so far.
  while (ReadFile(h, buffer, sizeof buffer, &read, nullptr) && read > 0)
    content.append(buffer, read);
  CloseHandle(h);
  return content;
}

// True for files and folders alike; any failure to get the attributes counts as absent.
bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Removes what a case left behind so that the next case starts clean.
void Scrub(const char* path) {
  // The attributes go first because DeleteFileA refuses a read-only file. Then both removals are
  // tried, since the path may be a file or a folder, and the one that does not fit simply fails.
  // Results are ignored, as a path that is already gone is normal here. A folder must be empty by
  // now, so callers scrub its contents before the folder itself.
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path);
  RemoveDirectoryA(path);
}

// The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes: 0xA4
// gives digits[10] and digits[4], "a4".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Empty input succeeds with no bytes and an odd number of digits fails. When a later pair is bad,
// the bytes decoded before it stay in the output, so callers must look at the result first.
bool FromHex(const char* hex, std::string* bytes) {
  bytes->clear();
  const std::size_t n = std::strlen(hex);
  if (n % 2 != 0) return false;
  for (std::size_t i = 0; i < n; i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    // The pair has to be used up to its terminator: "a4" is, while "4g" stops at the g and fails.
    if (*end != 0) return false;
    bytes->push_back(static_cast<char>(v));
  }
  return true;
}

// The format may hold at most two conversions, both for unsigned long (%lu or %lx). The fixed
// parameters convert whatever integer the caller has, such as a size or a bool, to that type,
// which a variadic call would not do. A format with one conversion ignores b. Text beyond 159
// characters is cut off.
std::string Format(const char* format, unsigned long a, unsigned long b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Packs a date and time the DOS way: year since 1980, month and day in the high word; hour, minute
// and seconds halved in the low word. 2001-02-03 04:05:06 gives 0x2A43 and 0x20A3, so 0x2A4320A3.
// An odd second loses its last bit and could not be compared after a round trip. Nothing is
// checked, and month 13 or hour 24 still fits its field, which lets the time case build invalid
// stamps.
std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  const int date = ((year - 1980) << 9) | (month << 5) | day;
  const int time = (hour << 11) | (minute << 5) | (second / 2);
  // The date is made unsigned before the shift: from 2044 on its top bit is set, and shifting it
  // as an int would overflow.
  return (static_cast<std::uint32_t>(date) << 16) | static_cast<std::uint32_t>(time);
}

// ----- the cases; each returns "" when it passes, otherwise what went wrong

std::string MoveOntoExistingFile() {
  // The two files differ in content, so the checks below can tell an untouched pair from an
  // overwritten or swapped one.
  if (!PutFile("move-a", "first") || !PutFile("move-b", "second")) return "fixture";
  std::string why;
  if (MoveFileTo("move-a", "move-b")) why = "MoveFileTo replaced an existing file";
  else if (GetFile("move-a") != "first") why = "source changed";
  else if (GetFile("move-b") != "second") why = "destination changed";
  Scrub("move-a");
  Scrub("move-b");
  return why;
}

std::string MoveToFreeName() {
  if (!PutFile("move-c", "payload")) return "fixture";
  std::string why;
  // The source is checked as well as the destination, so a copy that leaves the old name behind
  // does not pass as a move.
  if (!MoveFileTo("move-c", "move-d")) why = "MoveFileTo failed";
  else if (Exists("move-c")) why = "source still there";
  else if (GetFile("move-d") != "payload") why = "destination content";
  Scrub("move-c");
  Scrub("move-d");
  return why;
}

std::string ForceDeleteWithAttributes() {
  struct Case {
    const char* label;
    DWORD attributes;
  };
  const Case cases[] = {
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
      {"all three", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  for (const Case& c : cases) {
    // Reading the attributes back catches a file system that accepts the call but drops them; the
    // deletion would then prove nothing about that attribute.
    if (!PutFile("attr-file", "x") || !SetFileAttributesA("attr-file", c.attributes) ||
        (GetFileAttributesA("attr-file") & c.attributes) != c.attributes)
      return std::string(c.label) + ": fixture (attributes not kept)";
    // The read-only fixture must really resist a plain delete, or the case proves nothing.
    if ((c.attributes & FILE_ATTRIBUTE_READONLY) && DeleteFileA("attr-file"))
      return std::string(c.label) + ": plain DeleteFileA removed a read-only file";
    // Both results are taken before Scrub, which would itself remove a file that ForceDeleteFile
    // had left and so hide the failure. Scrub must still run before the result is judged, so that
    // an early return leaves nothing behind.
    const bool deleted = ForceDeleteFile("attr-file");
    const bool gone = !Exists("attr-file");
    Scrub("attr-file");
    if (!deleted || !gone) return std::string(c.label) + ": not deleted";
  }
  if (ForceDeleteFile("no-such-file")) return "a missing file reported as deleted";
  return "";
}

std::string OpenFailsOnFolderAndMissing() {
  if (!CreateDirectoryA("open-folder", nullptr)) return "fixture";
  std::string why;
  FileHandle h;
  // Each open is expected to give 0. The chain stops at the first one that does not, so h holds
  // either that one handle or 0, and the single CloseFile below covers both. It relies on
  // CloseFile accepting 0.
  if ((h = OpenFileRead("open-folder")) != 0) why = "OpenFileRead opened a folder";
  else if ((h = OpenFileReadWrite("open-folder")) != 0) why = "OpenFileReadWrite opened a folder";
  else if ((h = OpenFileRead("no-such-file")) != 0) why = "OpenFileRead opened a missing file";
  CloseFile(h);
  Scrub("open-folder");
  // The folder is already removed here, so this return leaves no fixture behind. Past it, why is
  // empty again for the second half.
  if (!why.empty()) return why;

  // A read-only file opens for reading, as FileOpensForReading relies on.
  if (!PutFile("open-ro", "x") || !SetFileAttributesA("open-ro", FILE_ATTRIBUTE_READONLY))
    return "fixture read-only";
  FileHandle r = OpenFileRead("open-ro");
  if (r == 0) why = "OpenFileRead failed on a read-only file";
  CloseFile(r);
  Scrub("open-ro");
  return why;
}

std::string CreateNewRefusesExisting() {
  if (!PutFile("new-empty", "") || !CreateDirectoryA("new-folder", nullptr)) return "fixture";
  std::string why;
  FileHandle h;
  // An empty file is the sharper fixture: opening it by mistake would look just like having
  // created a new one. As above, h ends up as the one unexpected handle or 0.
  if ((h = CreateNewFile("new-empty")) != 0) why = "opened an existing empty file";
  else if ((h = CreateNewFile("new-folder")) != 0) why = "opened over a folder";
  CloseFile(h);
  Scrub("new-empty");
  Scrub("new-folder");
  if (!why.empty()) return why;

  // A new file is shared with nobody while it is open.
  h = CreateNewFile("new-file");
  if (h == 0) return "could not create a new file";
  // This open offers all three kinds of sharing, so it can clash with nothing but the share mode
  // of the handle that CreateNewFile returned.
  HANDLE other = CreateFileA("new-file", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  // Read at once, before another call can replace the error code.
  const DWORD error = GetLastError();
  if (other != INVALID_HANDLE_VALUE) {
    why = "a second open of a new file succeeded";
    CloseHandle(other);
  } else if (error != ERROR_SHARING_VIOLATION) {
    // 32 is ERROR_SHARING_VIOLATION. Any other code means the open was refused for some other
    // reason, which says nothing about sharing.
    why = Format("second open failed with error %lu, not 32", error);
  }
  CloseFile(h);
  Scrub("new-file");
  return why;
}

std::string ReadWriteSeek() {
  FileHandle h = CreateNewFile("rw-file");
  if (h == 0) return "fixture";
  std::string why;
  char buffer[8] = {};
  const char data[] = "abcdefg";
  // The steps depend on their order, as each starts from the position the last one left. Writing 7
  // bytes leaves the position at 7; from 4, a read of 4 finds just "efg" and must report false yet
  // still deliver those 3 bytes; from 1, a read of 6 ends exactly at the end and must succeed; one
  // more byte must then fail.
  if (!WriteBlock(h, data, 7)) why = "WriteBlock of 7 failed";
  else if (FileLength(h) != 7) why = Format("FileLength %lu, not 7", FileLength(h));
  else if (FilePosition(h) != 7) why = Format("FilePosition %lu after the write", FilePosition(h));
  else if (SeekFromStart(h, 4) != 4) why = "SeekFromStart(4) did not return 4";
  else if (ReadBlock(h, buffer, 4)) why = "ReadBlock of 4 with 3 left returned true";
  else if (std::memcmp(buffer, "efg", 3) != 0) why = "the 3 bytes before the end were not read";
  else if (SeekFromStart(h, 1) != 1 || !ReadBlock(h, buffer, 6) ||
           std::memcmp(buffer, "bcdefg", 6) != 0)
    why = "exact read up to the end failed";
  else if (ReadBlock(h, buffer, 1)) why = "ReadBlock at the end returned true";
  CloseFile(h);
  Scrub("rw-file");
  return why;
}

std::string SeekBeyondTwoGigabytes() {
  // Positions past 2 GiB are unsigned 32-bit values; seeking there neither fails nor grows
  // the file.
  FileHandle h = CreateNewFile("seek-file");
  if (h == 0) return "fixture";
  std::string why;
  // The values stand on both sides of the sign bit: 0x7FFFFFFF is the largest signed 32-bit
  // number, and 0x80000000 would turn negative if it were treated as signed. The last stays one
  // below 0xFFFFFFFF, which SetFilePointer also uses to report failure.
  const std::uint32_t positions[] = {0x7FFFFFFFu, 0x80000000u, 0x90000000u, 0xFFFFFFFEu};
  for (std::uint32_t p : positions) {
    const std::uint32_t got = SeekFromStart(h, p);
    if (got != p) {
      why = Format("SeekFromStart(0x%lx) returned 0x%lx", p, got);
      break;
    }
    // Asking again checks where the file pointer really is, not just what the seek returned.
    if (FilePosition(h) != p) {
      why = Format("FilePosition after 0x%lx is 0x%lx", p, FilePosition(h));
      break;
    }
  }
  // Moving the pointer past the end allocates nothing until something is written there, so the new
  // file must still be empty.
  if (why.empty() && FileLength(h) != 0) why = "seeking changed the length";
  CloseFile(h);
  Scrub("seek-file");
  return why;
}

std::string SetDosTimeRoundTrip() {
  if (!PutFile("time-file", "t")) return "fixture";
  struct Case {
    std::uint32_t stamp;
    bool valid;
  };
  // The valid stamps take in both ends of the range, 1980 and 2107 (the year field has 7 bits,
  // 1980 + 127), and a leap day. Their seconds are even, so each can be read back exactly.
  const Case cases[] = {
      {DosStamp(1980, 1, 1, 0, 0, 0), true},
      {DosStamp(2001, 2, 3, 4, 5, 6), true},
      {DosStamp(2024, 2, 29, 12, 30, 58), true},
      {DosStamp(2107, 12, 31, 23, 59, 58), true},
      {DosStamp(2001, 13, 1, 0, 0, 0), false},  // month 13
      {DosStamp(2001, 2, 30, 0, 0, 0), false},  // 30 February
      {DosStamp(2001, 1, 1, 24, 0, 0), false},  // hour 24
  };
  FileHandle h = OpenFileReadWrite("time-file");
  if (h == 0) return "open";
  std::string why;
  for (const Case& c : cases) {
    FILETIME before;
    // Taken afresh for each stamp, so an invalid one is compared with the time that the stamp
    // before it left. The cast relies on FileHandle carrying the Win32 handle's value.
    GetFileTime(reinterpret_cast<HANDLE>(h), nullptr, nullptr, &before);
    const bool set = SetFileDosTime(h, c.stamp);
    FILETIME written;
    FILETIME local;
    WORD date = 0;
    WORD time = 0;
    GetFileTime(reinterpret_cast<HANDLE>(h), nullptr, nullptr, &written);
    // Catches both directions: a valid stamp refused and an invalid one accepted.
    if (set != c.valid) {
      why = Format("stamp 0x%08lx: SetFileDosTime returned %lu", c.stamp, set);
      break;
    }
    if (!c.valid) {
      if (CompareFileTime(&before, &written) != 0) {
        why = Format("stamp 0x%08lx: an invalid stamp changed the time", c.stamp);
        break;
      }
      continue;
    }
    // DOS stamps are in local time while the file system keeps UTC, so the time goes back through
    // the local conversion before it is packed and compared.
    if (!FileTimeToLocalFileTime(&written, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time) ||
        ((static_cast<std::uint32_t>(date) << 16) | time) != c.stamp) {
      why = Format("stamp 0x%08lx read back as 0x%08lx", c.stamp,
                   (static_cast<unsigned long>(date) << 16) | time);
      break;
    }
  }
  CloseFile(h);
  Scrub("time-file");
  return why;
}

// What PathStatus says of a folder, whatever its attributes.
bool FolderExists(const char* path) { return PathStatus(path) == PathKind::Folder; }

std::string FolderExistsCases() {
  // Wine keeps no read-only or hidden attribute on folders; Windows does.
  if (!CreateDirectoryA("dir-plain", nullptr) || !CreateDirectoryA("dir-marked", nullptr) ||
      !SetFileAttributesA("dir-marked", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                            FILE_ATTRIBUTE_ARCHIVE) ||
      !PutFile("dir-file", "x"))
    return "fixture";
  std::string why;
  // The marked folder may have other attribute bits beside the directory bit, so a check that
  // compares the whole value instead of testing that bit would miss it.
  if (!FolderExists("dir-plain")) why = "plain folder not found";
  else if (!FolderExists("dir-marked")) why = "folder with attributes not found";
  else if (FolderExists("dir-file")) why = "a file counted as a folder";
  else if (FolderExists("dir-missing")) why = "a missing path counted as a folder";
  Scrub("dir-plain");
  Scrub("dir-marked");
  Scrub("dir-file");
  return why;
}

std::string CreateAndRemoveFolder() {
  std::string why;
  // Each step builds on the one before: the folder must exist before a second creation can be
  // refused, and must hold a file before its removal can be refused. Once the file is deleted the
  // same removal has to succeed.
  if (!CreateFolder("made")) why = "CreateFolder failed";
  else if (!FolderExists("made")) why = "folder not there";
  else if (CreateFolder("made")) why = "CreateFolder succeeded on an existing folder";
  else if (CreateFolder("no-parent\\child")) why = "CreateFolder created a missing parent";
  else if (!PutFile("made\\inside", "x")) why = "fixture";
  else if (RemoveFolder("made")) why = "RemoveFolder removed a folder that is not empty";
  else if (!DeleteFileA("made\\inside") || !RemoveFolder("made")) why = "RemoveFolder failed";
  else if (Exists("made")) why = "folder still there";
  // Needed when the chain stopped early: the folder can go only after the file in it.
  Scrub("made\\inside");
  Scrub("made");
  return why;
}

std::set<std::string> TempFiles(const std::string& folder) {
  // The folder text must end in a backslash, because the pattern is appended directly. No match
  // gives an empty set, the same as a failed search.
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "kzq*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already delivered the first entry, so it is stored before the next one is
  // asked for.
  do names.insert(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool IsTempName(const std::string& name) {
  // "kzq", one to four hexadecimal digits, ".TMP"; file names compare without case, and
  // Wine writes the digits and the extension in lower case.
  if (name.size() < 8 || name.size() > 11 || lstrcmpiA(name.substr(0, 3).c_str(), "kzq") != 0)
    return false;
  // Three characters of prefix and four of extension leave size - 7 digits: "kzq1A2.tmp" has 10
  // characters, so 3 digits, "1A2". The length check above keeps this between 1 and 4 and must
  // come first.
  const std::string digits = name.substr(3, name.size() - 7);
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  return lstrcmpiA(name.substr(name.size() - 4).c_str(), ".TMP") == 0;
}

// CreateTempFile returns a handle but no name, so the file is found by listing the temporary
// folder before and after and taking the difference. This presumes that no other process creates a
// kzq file there in between.
std::string TempFileLifecycle() {
  char folderText[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof folderText, folderText);
  // When the buffer is too small, GetTempPathA returns the size it needs, so a result as large as
  // the buffer is a failure too.
  if (n == 0 || n >= sizeof folderText) return "GetTempPathA failed";
  const std::string folder = folderText;
  const std::set<std::string> before = TempFiles(folder);

  FileHandle h = CreateTempFile();
  if (h == 0) return "CreateTempFile returned 0";
  std::set<std::string> added;
  for (const std::string& name : TempFiles(folder))
    if (!before.count(name)) added.insert(name);
  std::string why;
  std::string path;
  if (added.size() != 1) {
    why = Format("%lu new kzq files in the temporary folder, not 1", added.size());
  } else if (!IsTempName(*added.begin())) {
    why = "unexpected name " + *added.begin();
  } else {
    path = folder + *added.begin();
    char buffer[5] = {};
    // All sharing is offered, so a refusal comes from the temporary file's own handle.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (other != INVALID_HANDLE_VALUE) {
      CloseHandle(other);
      why = "the temporary file is shared";
    } else if (FileLength(h) != 0) {
      why = "the temporary file is not empty";
    } else if (!WriteBlock(h, "hello", 5) || SeekFromStart(h, 0) != 0 ||
               !ReadBlock(h, buffer, 5) || std::memcmp(buffer, "hello", 5) != 0) {
      why = "write and read back failed";
    }
  }
  CloseFile(h);
  // The file has to vanish with its handle; there is no delete call in this case. An empty why
  // means the branch that sets path was taken, so the name checked is the real one.
  if (why.empty() && Exists(path.c_str())) why = "the file is still there after CloseFile";
  return why;
}

std::string FolderLockInOneProcess() {
  if (!CreateDirectoryA("lock-dir", nullptr)) return "fixture";
  const char* lockFile = "lock-dir\\VELUMOR.LCK";
  std::string why;
  // Starts as true so that a successful LockFolder has to clear it; a stale value would fail the
  // check below.
  bool busy = true;
  const FileHandle lock = LockFolder("lock-dir", &busy);
  // Looked up while the lock is held, since the file should be gone after UnlockFolder.
  const DWORD attributes = GetFileAttributesA(lockFile);
  if (lock == 0 || busy) {
    why = "LockFolder failed";
  } else if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_HIDDEN)) {
    why = "no hidden lock file while held";
  } else {
    // Shared with nobody: a second try, even by the holder itself, finds it busy.
    const FileHandle second = LockFolder("lock-dir\\.", &busy);
    if (second != 0) why = "a second lock of the same folder was taken";
    else if (!busy) why = "a second lock of the same folder failed without being busy";
    UnlockFolder(second, "lock-dir");
  }
  UnlockFolder(lock, "lock-dir");
  if (why.empty() && Exists(lockFile)) why = "the lock file is still there after UnlockFolder";
  if (why.empty()) {
    // Taking the lock a second time shows that UnlockFolder released it, beyond the file having
    // disappeared.
    const FileHandle again = LockFolder("lock-dir", &busy);
    if (again == 0) why = "the lock could not be taken again";
    UnlockFolder(again, "lock-dir");
  }
  // The call comes first in the condition, so busy is read after LockFolder has had its chance to
  // set it. A missing folder must count as a failure, not as a folder somebody else holds.
  if (why.empty() && (LockFolder("no-such-folder", &busy) != 0 || busy))
    why = "a missing folder gave a lock, or counted as busy";
  Scrub(lockFile);
  Scrub("lock-dir");
  return why;
}

std::string FolderIdentities() {
  if (!CreateDirectoryA("Ident Folder", nullptr) || !CreateDirectoryA("Ident Folder\\sub", nullptr))
    return "fixture";
  char current[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(sizeof current, current);
  if (n == 0 || n >= sizeof current) return "GetCurrentDirectoryA";
  const std::string here = current;
  char shortName[MAX_PATH];
  // As with the other path calls, a result as large as the buffer means that the name did not fit.
  // On a volume without short names this yields the long name, and the comparison then merely
  // repeats the absolute path.
  const DWORD m = GetShortPathNameA((here + "\\Ident Folder").c_str(), shortName, sizeof shortName);
  if (m == 0 || m >= sizeof shortName) return "GetShortPathNameA";
  std::string lower = here + "\\ident folder";
  CharLowerBuffA(&lower[0], static_cast<DWORD>(lower.size()));
  // The reference value: the spellings below are compared with it for equality, so the case does
  // not depend on what an identity looks like.
  const std::string identity = FolderIdentity("Ident Folder");
  std::string why;
  if (identity.empty()) why = "no identity for an existing folder";
  // Relative spellings of one folder: a trailing separator of either kind, a leading dot, and a
  // detour through the subfolder and back. The absolute, lower-case and short forms follow.
  const char* const same[] = {"Ident Folder\\", ".\\Ident Folder", "Ident Folder\\sub\\..",
                              "Ident Folder/"};
  for (const char* text : same)
    if (why.empty() && FolderIdentity(text) != identity) why = std::string("differs: ") + text;
  const std::string others[] = {here + "\\Ident Folder", lower, shortName};
  for (const std::string& text : others)
    if (why.empty() && FolderIdentity(text.c_str()) != identity) why = "differs: " + text;
  if (why.empty() && FolderIdentity(".") != FolderIdentity(here.c_str())) why = "differs: .";
  // The opposite check: without it, an identity that came out the same for all folders would pass
  // the comparisons above.
  if (why.empty() && FolderIdentity("Ident Folder\\sub") == identity) why = "sub folder same";
  if (why.empty() && !FolderIdentity("no-such-folder").empty()) why = "a missing folder has one";
  Scrub("Ident Folder\\sub");
  Scrub("Ident Folder");
  return why;
}

std::string MemoryBlocks() {
  void* block = AllocateMemory(1 << 20);
  if (block == nullptr) return "AllocateMemory(1 MiB) failed";
  // Writing to the whole mebibyte shows that all of it is usable, not just that a pointer came
  // back.
  std::memset(block, 0xA5, 1 << 20);
  FreeMemory(block);
  return "";
}

int RunCases() {
  struct Case {
    const char* name;
    std::string (*run)();
  };
  const Case cases[] = {
      {"move_onto_existing_fails", MoveOntoExistingFile},
      {"move_to_free_name", MoveToFreeName},
      {"force_delete_with_attributes", ForceDeleteWithAttributes},
      {"open_fails_on_folder_and_missing", OpenFailsOnFolderAndMissing},
      {"create_new_refuses_existing", CreateNewRefusesExisting},
      {"read_write_seek", ReadWriteSeek},
      {"seek_beyond_2gib", SeekBeyondTwoGigabytes},
      {"set_dos_time_round_trip", SetDosTimeRoundTrip},
      {"folder_exists", FolderExistsCases},
      {"create_and_remove_folder", CreateAndRemoveFolder},
      {"temp_file_lifecycle", TempFileLifecycle},
      {"memory_blocks", MemoryBlocks},
      {"folder_lock_in_one_process", FolderLockInOneProcess},
      {"folder_identities", FolderIdentities},
  };
  // The cases run in table order in one current folder and reuse it, so each has to remove its
  // fixtures. One failure does not stop the rest; it just makes the exit code 1.
  int failures = 0;
  for (const Case& c : cases) {
    const std::string why = c.run();
    if (why.empty()) {
      std::printf("PASS %s\n", c.name);
    } else {
      std::printf("FAIL %s: %s\n", c.name, why.c_str());
      ++failures;
    }
    // Flushed after each case, so that if a later one crashes, the results so far have been
    // written.
    std::fflush(stdout);
  }
  // Tells a finished run from one that broke off between cases, even when every line before it
  // says PASS.
  std::printf("cases finished\n");
  return failures == 0 ? 0 : 1;
}

int Hold(const char* kind, const char* path) {
  // An unknown kind leaves this at 0 and ends as "open failed" with exit code 1, not as a usage
  // error.
  FileHandle h = 0;
  if (std::strcmp(kind, "read") == 0) h = OpenFileRead(path);
  else if (std::strcmp(kind, "readwrite") == 0) h = OpenFileReadWrite(path);
  else if (std::strcmp(kind, "new") == 0) h = CreateNewFile(path);
  if (h == 0) {
    std::printf("open failed\n");
    return 1;
  }
  std::printf("ready\n");
  // Output to a pipe is buffered, and a killed process never flushes it; without this the waiting
  // side would not see "ready".
  std::fflush(stdout);
  Sleep(60000);  // the test kills us long before
  CloseFile(h);
  return 0;
}

int LockHold(const char* folder) {
  bool busy = false;
  const FileHandle lock = LockFolder(folder, &busy);
  if (lock == 0) {
    std::printf(busy ? "busy\n" : "failed\n");
    return 1;
  }
  std::printf("ready\n");
  // As in Hold, the line must be out before the sleep, because the process may be killed there.
  std::fflush(stdout);
  Sleep(60000);  // the test kills us long before
  UnlockFolder(lock, folder);
  return 0;
}

int LockTry(const char* folder) {
  bool busy = false;
  const FileHandle lock = LockFolder(folder, &busy);
  // All three outcomes exit with 0; the word printed is the result. It is printed while a taken
  // lock is still held.
  std::printf(lock != 0 ? "taken\n" : busy ? "busy\n" : "failed\n");
  UnlockFolder(lock, folder);
  return 0;
}

int Try(const char* op, const char* path, const char* to) {
  bool ok = false;
  FileHandle h = 0;
  // Clears any older code, so a failure that sets none shows up as "error 0" instead of a
  // misleading number.
  SetLastError(0);
  if (std::strcmp(op, "open-read") == 0) ok = (h = OpenFileRead(path)) != 0;
  else if (std::strcmp(op, "open-readwrite") == 0) ok = (h = OpenFileReadWrite(path)) != 0;
  else if (std::strcmp(op, "create-new") == 0) ok = (h = CreateNewFile(path)) != 0;
  else if (std::strcmp(op, "force-delete") == 0) ok = ForceDeleteFile(path);
  else if (std::strcmp(op, "move") == 0 && to != nullptr) ok = MoveFileTo(path, to);
  else return 2;
  // Saved before CloseFile and printf, either of which may change it.
  const DWORD error = GetLastError();
  CloseFile(h);
  if (ok) std::printf("ok\n");
  else std::printf("failed error %lu\n", error);
  return 0;
}

// Guards `root`, makes a file at `path` below it (which holds the folders on its way), says
// "ready" and waits to be killed, still holding them.
int GuardHold(const char* root, const char* path) {
  GuardFolder(root);
  const FileHandle file = CreateNewFile(path);
  std::printf(file != 0 ? "ready\n" : "failed\n");
  std::fflush(stdout);
  CloseFile(file);
  Sleep(60000);  // the test kills us long before
  ReleaseGuardedFolders();
  return 0;
}

int RawOpen(const char* path, const char* access, const char* share) {
  DWORD a = 0;
  // Letters are looked for one by one, so their order does not matter and others are ignored; a
  // share of "0" contains none of them and so means no sharing.
  if (std::strchr(access, 'r')) a |= GENERIC_READ;
  if (std::strchr(access, 'w')) a |= GENERIC_WRITE;
  DWORD s = 0;
  if (std::strchr(share, 'r')) s |= FILE_SHARE_READ;
  if (std::strchr(share, 'w')) s |= FILE_SHARE_WRITE;
  if (std::strchr(share, 'd')) s |= FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(path, a, s, nullptr, OPEN_EXISTING, 0, nullptr);
  // A successful open may leave a nonzero last error, so success is reported as 0 explicitly.
  const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  std::printf("error %lu\n", error);
  return 0;
}

int SetTime(const char* path, const char* stamp) {
  FileHandle h = OpenFileReadWrite(path);
  // The stamp is applied only if the open succeeded; a missing file and a refused stamp both print
  // "failed".
  const bool ok = h != 0 && SetFileDosTime(h, std::strtoul(stamp, nullptr, 16));
  CloseFile(h);
  std::printf(ok ? "ok\n" : "failed\n");
  return 0;
}

int Schedule(const char* from, const char* to) {
  std::printf(ScheduleDelayedMove(from, to) ? "ok\n" : "failed\n");
  return 0;
}

int Scheduled(int count, char** paths) {
  std::printf("family %s\n", (SystemVersion() & 0x80000000u) != 0 ? "9x" : "nt");
  for (int i = 0; i < count; ++i) std::printf(MoveStillScheduled(paths[i]) ? "scheduled\n" : "not scheduled\n");
  return 0;
}

// The lead bytes of the process's ANSI code page as ranges, e.g. "81-fe".
int LeadBytes() {
  std::string ranges;
  // Takes an int so that the neighbours b - 1 and last + 1 can be computed without wrapping; the
  // bounds checks keep them within 0 to 255.
  auto lead = [](int b) { return IsLeadByte(static_cast<unsigned char>(b)); };
  for (int b = 0; b < 256; ++b) {
    if (!lead(b) || (b > 0 && lead(b - 1))) continue;  // only where a range starts
    // Runs on to the last lead byte in a row. With lead bytes 81 to 9f and e0 to fc, b = 0x81
    // gives "81-9f", 0x82 to 0x9f are skipped because their predecessor is one too, and 0xe0 adds
    // ",e0-fc". A code page without lead bytes leaves the list empty.
    int last = b;
    while (last < 255 && lead(last + 1)) ++last;
    char range[16];
    std::snprintf(range, sizeof range, "%s%02x-%02x", ranges.empty() ? "" : ",", b, last);
    ranges += range;
  }
  std::printf("lead %s\n", ranges.c_str());
  return 0;
}

int Convert(bool toBig5, const char* hex) {
  std::string in;
  // Text travels as hex both ways, so no code page conversion of the command line or the output
  // can alter it. Malformed hex returns 2 and ends as a usage error, unlike a failed conversion,
  // which prints "bad" and exits with 0.
  if (!FromHex(hex, &in)) return 2;
  std::string out;
  std::size_t bad = 0;
  const bool ok = toBig5 ? Utf8ToBig5(in, &out, &bad) : Big5ToUtf8(in, &out, &bad);
  if (ok) std::printf("ok %s\n", Hex(out).c_str());
  else std::printf("bad %lu\n", static_cast<unsigned long>(bad));
  return 0;
}

// Positions past 2 GiB in a file of up to 4 GiB: its length, a read and a write at `at` (hex)
// through the positioned and the seeking calls, and the position after them. A file of 4 GiB or
// more shows as a failed length.
int Far(const char* path, const char* atHex) {
  const std::uint32_t at = static_cast<std::uint32_t>(std::strtoul(atHex, nullptr, 16));
  const FileHandle h = OpenFileReadWrite(path);
  if (h == 0) {
    std::printf("cannot open\n");
    return 1;
  }
  char read[9] = {};
  const bool readAt = ReadBlockAt(h, at, read, 8);
  const bool wrote = SeekFromStart(h, at + 8) == at + 8 && WriteBlock(h, "WRITTEN!", 8);
  const std::uint32_t after = FilePosition(h);
  char back[9] = {};
  const bool readBack = SeekFromStart(h, at + 8) == at + 8 && ReadBlock(h, back, 8);
  std::printf("length %08lx read %s %s write %s position %08lx back %s\n",
              static_cast<unsigned long>(FileLength(h)), readAt ? "ok" : "failed", readAt ? read : "-",
              wrote ? "ok" : "failed", static_cast<unsigned long>(after), readBack ? back : "-");
  CloseFile(h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = 2;
  if (argc == 2 && std::strcmp(argv[1], "cases") == 0) rc = RunCases();
  else if (argc == 4 && std::strcmp(argv[1], "hold") == 0) rc = Hold(argv[2], argv[3]);
  else if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "try") == 0)
    rc = Try(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  else if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "guard-try") == 0) {
    GuardFolder(argv[2]);
    rc = Try(argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    if (!RefusedLinkPath().empty()) std::printf("refused %s\n", RefusedLinkPath().c_str());
  } else if (argc == 4 && std::strcmp(argv[1], "guard-hold") == 0)
    rc = GuardHold(argv[2], argv[3]);
  else if (argc == 5 && std::strcmp(argv[1], "raw-open") == 0)
    rc = RawOpen(argv[2], argv[3], argv[4]);
  else if (argc == 4 && std::strcmp(argv[1], "set-time") == 0) rc = SetTime(argv[2], argv[3]);
  else if (argc == 3 && std::strcmp(argv[1], "lock-hold") == 0) rc = LockHold(argv[2]);
  else if (argc == 3 && std::strcmp(argv[1], "lock-try") == 0) rc = LockTry(argv[2]);
  else if (argc == 4 && std::strcmp(argv[1], "schedule") == 0) rc = Schedule(argv[2], argv[3]);
  else if (argc >= 3 && std::strcmp(argv[1], "scheduled") == 0) rc = Scheduled(argc - 2, argv + 2);
  else if (argc == 2 && std::strcmp(argv[1], "lead-bytes") == 0) rc = LeadBytes();
  else if (argc == 3 && std::strcmp(argv[1], "u2b") == 0) rc = Convert(true, argv[2]);
  else if (argc == 3 && std::strcmp(argv[1], "b2u") == 0) rc = Convert(false, argv[2]);
  else if (argc == 4 && std::strcmp(argv[1], "far") == 0) rc = Far(argv[2], argv[3]);
  if (rc == 2) std::printf("usage error\n");
  std::fflush(stdout);
  return rc;
}
