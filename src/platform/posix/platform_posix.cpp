// Linux implementation of the platform layer: the same observable results as the Win32 one,
// as far as Linux allows. Windows share modes have no Linux counterpart and are not imitated;
// fault injection stands in for "another process holds the file" in tests.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/posix/below_root.h"
#include "platform/posix/crash_model.h"
#include "platform/posix/fault_check.h"
#include "platform/posix/file_handle.h"
#include "platform/posix/folder_names.h"
#include "platform/posix/native_path.h"
#include "platform/posix/posix_settings.h"
#include "platform/utf8_text.h"

namespace {

bool caseFolding = false;

// A native path as a file system that folds letter case resolves it: component by component,
// one that is not there exactly is the entry of its folder that folds alike. Components after
// one that matches nothing stay as they are (nothing can be below a missing folder). Without
// the case-folding mode the path is taken as it is.
std::string Resolved(const std::string& native) {
  struct stat st;
  if (!caseFolding || native.empty() || lstat(native.c_str(), &st) == 0) return native;
  std::string resolved;
  bool lost = false;
  for (std::size_t start = 0;;) {
    const std::size_t end = native.find('/', start);
    const std::string component = native.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = resolved + component;
    if (!lost && !component.empty() && component != "." && component != "..") {
      if (lstat(candidate.c_str(), &st) != 0) {
        const std::string match = errno == ENOENT ? FoldedEntry(resolved.empty() ? "." : resolved, component) : "";
        if (match.empty())
          lost = true;
        else
          candidate = resolved + match;
      }
    }
    resolved = candidate;
    if (end == std::string::npos) return resolved;
    resolved += '/';
    start = end + 1;
  }
}

// CreateFileA does not open folders; neither do we.
FileHandle OpenExisting(const char* path, int flags) {
  if (ShouldFail(FaultKind::Open)) return 0;
  const std::string native = OnDisk(path);
  if (HeldAgainst(native, (flags & O_ACCMODE) != O_RDONLY)) return 0;
  int fd = OpenBelowRoot(path, native, flags | O_CLOEXEC, 0);
  if (fd < 0) {
    NoteFailedErrno(errno);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return 0;
  }
  return HandleOf(fd);
}

// Makes the entries of a folder durable (fsync of the folder), for the changes this layer
// makes durable itself; a file system that cannot flush a folder (EINVAL) has nothing to do.
bool FlushFolderOnDisk(const std::string& native) {
  NoteDiskChange(nullptr);
  const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  if (flushed) ModelFolderFlushed(fd);
  close(fd);
  return flushed;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

std::string OnDisk(const char* path) { return Resolved(ShortNamesResolved(PosixPath(path))); }

std::string FolderOfEntry(const std::string& native) {
  std::string p = native;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t cut = p.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : p.substr(0, cut);
}

std::string PosixPath(const std::string& path) {
  std::string p = path;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(p[i])) && i + 1 < p.size())
      ++i;
    else if (p[i] == '\\')
      p[i] = '/';
  }
  return p;
}

FileHandle OpenFileReadWrite(const char* path) {
  NoteDiskChange(OnDisk(path).c_str());
  return OpenExisting(path, O_RDWR);
}

FileHandle OpenFileRead(const char* path) { return OpenExisting(path, O_RDONLY); }

FileHandle CreateNewFile(const char* path) {
  // Folding: a name that an existing entry folds alike is that entry, so the create fails.
  const std::string native = OnDisk(path);
  NoteDiskChange(native.c_str());
  if (ShouldFail(FaultKind::Create)) return 0;
  EntryChange change(native);
  int fd = OpenBelowRoot(path, native, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  change.Done(true);
  ModelFileCreated(native);
  return HandleOf(fd);
}

void CloseFile(FileHandle file) {
  if (file != 0) close(FdOf(file));
}

bool WriteBlock(FileHandle file, const void* buffer, std::uint32_t count) {
  NoteDiskChange(nullptr);
  if (ShouldFail(FaultKind::Write)) return false;
  const char* p = static_cast<const char*>(buffer);
  if (CrashModelOn()) {
    ModelBeforeWrite(FdOf(file));
    const off_t at = lseek(FdOf(file), 0, SEEK_CUR);
    if (at >= 0) ModelWritten(FdOf(file), static_cast<std::uint64_t>(at), buffer, count);
  }
  while (count > 0) {
    ssize_t n = write(FdOf(file), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::uint32_t>(n);
  }
  return true;
}

bool ReadBlock(FileHandle file, void* buffer, std::uint32_t count) {
  if (ShouldFail(FaultKind::Read)) return false;
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = read(FdOf(file), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::uint32_t>(n);
  }
  return true;
}

bool ReadBlockAt(FileHandle file, std::uint32_t position, void* buffer, std::uint32_t count) {
  if (ShouldFail(FaultKind::Read)) return false;
  char* p = static_cast<char*>(buffer);
  off_t at = static_cast<off_t>(position);
  while (count > 0) {
    ssize_t n = pread(FdOf(file), p, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += n;
    count -= static_cast<std::uint32_t>(n);
  }
  return true;
}

std::uint32_t FileLength(FileHandle file) {
  struct stat st;
  // A file of 4 GiB or more fails, as on Windows, rather than pass for its low 32 bits.
  if (fstat(FdOf(file), &st) != 0 || st.st_size > static_cast<off_t>(0xFFFFFFFFu)) return kFailedPosition;
  return static_cast<std::uint32_t>(st.st_size);
}

std::uint32_t SeekFromStart(FileHandle file, std::uint32_t position) {
  off_t r = lseek(FdOf(file), static_cast<off_t>(position), SEEK_SET);
  return r < 0 ? kFailedPosition : static_cast<std::uint32_t>(r);
}

std::uint32_t FilePosition(FileHandle file) {
  off_t r = lseek(FdOf(file), 0, SEEK_CUR);
  return r < 0 || r > static_cast<off_t>(0xFFFFFFFFu) ? kFailedPosition : static_cast<std::uint32_t>(r);
}

bool FlushFile(FileHandle file) {
  NoteDiskChange(nullptr);
  if (ShouldFail(FaultKind::Flush)) return false;
  if (fsync(FdOf(file)) != 0) return false;
  ModelFileFlushed(FdOf(file));
  return true;
}

bool FlushFolder(const char* folder) {
  if (ShouldFail(FaultKind::Flush)) return false;
  return FlushFolderOnDisk(OnDisk(folder));
}

void ReserveFileSpace(FileHandle file, std::uint32_t length) {
  if (length > 0) fallocate(FdOf(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

bool ForceDeleteFile(const char* path) {
  std::string p = OnDisk(path);
  NoteDiskChange(p.c_str());
  if (ShouldFail(FaultKind::Delete) || HeldAgainst(p, true)) return false;
  MakeWritableBelowRoot(path, p);
  EntryChange change(p);
  ModelledDeletion modelled(p);
  if (UnlinkBelowRoot(path, p, 0) != 0) return false;
  change.Done(false);
  modelled.Done();
  return true;
}

bool MoveFileTo(const char* from, const char* to) {
  std::string f = OnDisk(from), t = OnDisk(to);
  if (caseFolding) {
    // Windows renames a file to another spelling of its own name (App.exe to app.exe);
    // any other entry that folds alike is in the way.
    struct stat source, target;
    if (lstat(f.c_str(), &source) == 0 && lstat(t.c_str(), &target) == 0 && source.st_dev == target.st_dev &&
        source.st_ino == target.st_ino) {
      const std::string given = PosixPath(to);
      const std::size_t cut = given.find_last_of('/'), at = t.find_last_of('/');
      t = (at == std::string::npos ? std::string() : t.substr(0, at + 1)) +
          (cut == std::string::npos ? given : given.substr(cut + 1));
    }
  }
  NoteDiskChange(f.c_str());
  NoteDiskChange(t.c_str());
  if (ShouldFail(FaultKind::Move) || HeldAgainst(f, true)) return false;
  EntryChange leaving(f), arriving(t);
  bool moved = RenameBelowRoot(from, f, to, t, RENAME_NOREPLACE) == 0;
  if (!moved && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without no-replace renames: check first (not atomic, but never replaces
    // anything that existed before the check).
    struct stat st;
    moved = lstat(t.c_str(), &st) != 0 && errno == ENOENT && RenameBelowRoot(from, f, to, t, 0) == 0;
  }
  if (!moved) {
    NoteFailedErrno(errno);
    return false;
  }
  leaving.Done(false);
  arriving.Done(true);
  ModelMoved(f, t);
  // The move reaches the disk before anything relies on it: a file system that keeps no
  // order among its changes could otherwise write a journal's later mark first. The move is
  // made whatever the flushes say; a disk that fails them fails the journal's flush next.
  const std::string into = FolderOfEntry(t), outOf = FolderOfEntry(f);
  FlushFolderOnDisk(into);
  if (outOf != into) FlushFolderOnDisk(outOf);
  return true;
}

bool SetFileDosTime(FileHandle file, std::uint32_t dosDateTime) {
  NoteDiskChange(nullptr);
  if (ShouldFail(FaultKind::SetTime)) return false;
  ModelBeforeWrite(FdOf(file));
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  const int seconds = (time & 0x1F) * 2, minute = (time >> 5) & 0x3F, hour = time >> 11;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || seconds > 59)
    return false;
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = seconds;
  local.tm_isdst = -1;  // the stamp is local time, whatever daylight saving says
  time_t utc = mktime(&local);
  if (utc == static_cast<time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // only the last-write time changes
  times[1].tv_sec = utc;
  times[1].tv_nsec = 0;
  return futimens(FdOf(file), times) == 0;
}

bool GetFileDosTime(const char* path, std::uint32_t* dosDateTime) {
  struct stat st;
  struct tm local;
  if (stat(OnDisk(path).c_str(), &st) != 0 || localtime_r(&st.st_mtime, &local) == nullptr)
    return false;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return false;
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(local.tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                             (static_cast<std::uint32_t>(local.tm_min) << 5) |
                             static_cast<std::uint32_t>(local.tm_sec / 2);
  *dosDateTime = (date << 16) | time;
  return true;
}

PathKind PathStatus(const char* path) {
  if (ShouldFail(FaultKind::Status)) return PathKind::Unknown;
  struct stat st;
  if (stat(OnDisk(path).c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
  // ENOTDIR: a component on the way is a file, so nothing of that name can be there.
  return errno == ENOENT || errno == ENOTDIR ? PathKind::Absent : PathKind::Unknown;
}

bool ListFolder(const char* folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  if (ShouldFail(FaultKind::List)) return false;
  const std::string native = OnDisk(folder);
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry e;
    e.name = entry->d_name;
    if (entry->d_type != DT_UNKNOWN) {
      // The listing tells the kind, as FindNextFile does on Windows.
      e.isLink = entry->d_type == DT_LNK;
      e.isFolder = entry->d_type == DT_DIR;
    } else {
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = false;
        break;
      }
      e.isLink = S_ISLNK(st.st_mode);
      e.isFolder = S_ISDIR(st.st_mode);
    }
    entries->push_back(e);
  }
  closedir(dir);
  return ok;
}

bool RemoveFolder(const char* path) {
  const std::string native = OnDisk(path);
  NoteDiskChange(native.c_str());
  if (ShouldFail(FaultKind::RemoveFolder)) return false;
  FolderRemoval removal(native);
  EntryChange change(native);
  if (UnlinkBelowRoot(path, native, AT_REMOVEDIR) != 0) return false;
  removal.Done();
  change.Done(false);
  ModelFolderRemoved(native);
  return true;
}

bool CreateFolder(const char* path) {
  const std::string native = OnDisk(path);
  NoteDiskChange(native.c_str(), true);
  if (ShouldFail(FaultKind::CreateFolder)) return false;
  EntryChange change(native);
  if (MakeFolderBelowRoot(path, native, 0777) != 0) return false;
  change.Done(true);
  ModelFolderMade(native);
  // A folder is made to put something in it: its entry reaches the disk first, or what goes
  // into it could be lost with it.
  FlushFolderOnDisk(FolderOfEntry(native));
  return true;
}

namespace {

std::string LockFilePath(const char* folder) { return Resolved(PosixPath(folder) + "/" + kFolderLockName); }

bool pausesSkipped = false;

// The descriptors of the held locks whose files LockFolder made (the only ones that go).
std::set<int> madeLocks;

// What a lock file this layer makes holds. A lock file left by a killed run is known by it and
// goes with the next lock taken on it; any other file of that name is not ours and stays.
constexpr char kLockMark[] = "velumor run lock\n";
constexpr std::size_t kLockMarkSize = sizeof kLockMark - 1;

bool HoldsOnlyTheMark(int fd) {
  char bytes[kLockMarkSize + 1];
  return pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(kLockMarkSize) &&
         std::memcmp(bytes, kLockMark, kLockMarkSize) == 0;
}

// A new lock file at `path`, already locked and marked when its name appears, so that no
// other process can take a file this one made (and will remove); -1 with errno EEXIST when
// something of that name is there. Made unnamed in the folder and then given its name; where
// the file system or /proc does not allow that, created under its name (another may then lock
// it first: it stays then, unmarked).
int MakeHeldLockFile(const std::string& path) {
  const int fd = open(FolderOfEntry(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && write(fd, kLockMark, kLockMarkSize) == static_cast<ssize_t>(kLockMarkSize) &&
        linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return fd;
    const int error = errno;
    close(fd);
    if (error != ENOENT && error != EXDEV && error != EPERM) {
      errno = error;
      return -1;
    }
  }
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

FileHandle LockFolder(const char* folder, bool* busy) {
  *busy = false;
  const std::string path = LockFilePath(folder);
  NoteDiskChange(path.c_str());
  if (ShouldFail(FaultKind::Lock)) return 0;
  for (;;) {
    // A lock file is made only where nothing of that name is; one that is there (a killed
    // run's, or a user's file) is held as it is. Neither open follows a link of that name.
    bool made = false;
    EntryChange change(path);
    int fd = MakeHeldLockFile(path);
    if (fd >= 0) {
      made = true;
      change.Done(true);
      ModelFileCreated(path);
    } else if (errno == EEXIST) {
      // Read access is enough for the lock; O_NONBLOCK: a pipe of that name does not stall us.
      fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // its holder just removed it
    }
    if (fd < 0) {
      NoteFailedErrno(errno);
      return 0;
    }
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *busy = errno == EWOULDBLOCK;
      close(fd);
      return 0;
    }
    // A holder removes the file it made before it lets go, so the lock may have been taken on
    // a file that no longer lies at the path; the lock is the one on the file there now.
    struct stat named;
    const bool found = lstat(path.c_str(), &named) == 0;
    if (found && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      // One made under its name is marked once held (until then it stays empty, another's).
      if (made && held.st_size == 0 && pwrite(fd, kLockMark, kLockMarkSize, 0) != static_cast<ssize_t>(kLockMarkSize))
        made = false;
      if (made || HoldsOnlyTheMark(fd)) madeLocks.insert(fd);
      StartKeepingFolderNames();
      return HandleOf(fd);
    }
    // Removed, or replaced by a newer lock file: try again on what lies there now.
    const bool gone = !found && errno == ENOENT;
    close(fd);
    if (!found && !gone) return 0;
  }
}

void UnlockFolder(FileHandle lock, const char* folder) {
  if (lock == 0) return;
  const int fd = FdOf(lock);
  const std::string path = LockFilePath(folder);
  NoteDiskChange(path.c_str());
  // Only a lock file this lock made goes, and only while it is still the one at the path; it
  // goes while still held, so whoever opens the name afterwards makes a new file.
  struct stat held, named;
  if (madeLocks.erase(fd) != 0 && fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    ModelledDeletion modelled(path);
    if (unlink(path.c_str()) == 0) modelled.Done();
  }
  close(fd);
  StopKeepingFolderNames();
}

std::string FolderIdentity(const char* folder) {
  struct stat st;
  if (stat(OnDisk(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  char identity[48];
  snprintf(identity, sizeof identity, "%llx:%llx", static_cast<unsigned long long>(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  return identity;
}

void SetPausesSkipped(bool skipped) { pausesSkipped = skipped; }

void SetCaseFolding(bool on) {
  caseFolding = on;
  ForgetFolderNames();
}
std::string CaseResolvedPath(const std::string& nativePath) { return Resolved(nativePath); }
bool CaseFolding() { return caseFolding; }

void Pause(std::uint32_t milliseconds) {
  if (pausesSkipped) return;
  struct timespec left;
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// A new file "kzq<hex>.TMP" in `folder`, opened read-write and already unlinked, so that it
// disappears with its last handle whatever happens to the process.
int CreateUniqueTempFile(const std::string& folder) {
  static unsigned counter = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    char name[32];
    snprintf(name, sizeof name, "kzq%X.TMP", ++counter & 0xFFFF);
    std::string path = folder + "/" + name;
    NoteDiskChange(path.c_str());
    // Made and unlinked at once, it leaves the folder's names as they were: kept names of the
    // folder stay true, and its moved times only make the next lookup list it again.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlink(path.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

FileHandle CreateTempFile() {
  if (ShouldFail(FaultKind::Create)) return 0;
  const char* tmp = getenv("TMPDIR");
  int fd = CreateUniqueTempFile(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  if (fd < 0) fd = CreateUniqueTempFile("/tmp");
  return fd < 0 ? 0 : HandleOf(fd);
}

void* AllocateMemory(std::size_t size) {
  if (ShouldFail(FaultKind::Memory)) return nullptr;
  return malloc(size);
}

void FreeMemory(void* block) { free(block); }

namespace {

bool Convert(const char* to, const char* from, const std::string& in, std::string* out,
             std::size_t* badOffset) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (badOffset) *badOffset = 0;
    return false;
  }
  out->clear();
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buffer[1024];
  bool ok = true;
  while (inLeft > 0) {
    char* outp = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out->append(buffer, static_cast<size_t>(outp - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      if (badOffset) *badOffset = static_cast<std::size_t>(inp - in.data());
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

bool Big5ToUtf8(const std::string& big5, std::string* utf8, std::size_t* badOffset) {
  return Convert("UTF-8", "CP950", big5, utf8, badOffset);
}

bool Utf8ToBig5(const std::string& utf8, std::string* big5, std::size_t* badOffset) {
  return Convert("CP950", "UTF-8", utf8, big5, badOffset);
}

bool AnsiToUtf8(const std::string& ansi, std::string* utf8) { return Big5ToUtf8(ansi, utf8); }

std::string NameFormOfAnsi(const std::string& ansi) { return ansi; }

// No byte of a UTF-8 name is a lead byte: none of a character's bytes is below 0x80.
bool IsLeadByte(unsigned char byte) { return !Utf8Names() && byte >= 0x81 && byte <= 0xFE; }

// Nothing on Linux restarts the machine; an accepted restart stands for itself.
bool RequestSystemRestart() { return true; }

bool IsTerminalStream(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
