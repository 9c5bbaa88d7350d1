#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2, O_PATH
#endif

#include "platform/posix/crash_model.h"

#include "platform/posix/native_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

struct PendingWrite {
  std::uint64_t offset = 0;
  std::string bytes;
};

// A file with writes (or a time change) since its last flush: what it held then, and a
// descriptor of its own, so that it can be put back wherever it lies by the time of the crash.
struct UnflushedFile {
  int fd = -1;
  std::string contents;
  struct timespec modified = {};
  std::vector<PendingWrite> writes;
};

enum class ChangeKind { FileCreated, FileRemoved, Moved, FolderMade, FolderRemoved };

struct FolderChange {
  ChangeKind kind = ChangeKind::FileCreated;
  std::string path, to;  // a move goes from `path` to `to`
  FileId entry;          // the file created or removed
  int held = -1;         // a removed file, still open
  bool link = false;     // a removed link and what it pointed to
  std::string linkTarget;
  mode_t mode = 0;
  std::vector<FileId> unflushed;  // the folders involved that were not flushed since
};

bool on = false;
std::map<FileId, UnflushedFile> files;
std::vector<FolderChange> changes;
// Every folder involved stays open, so that no new folder takes its inode number while its
// changes are recorded.
std::map<FileId, int> pinnedFolders;
// During a crash: removed files brought back, by the file they were and the one they are now.
std::map<FileId, FileId> broughtBack;


bool FolderIdOf(const std::string& folder, FileId* id) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *id = IdOf(st);
  if (pinnedFolders.count(*id) == 0) {
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) pinnedFolders[*id] = fd;
  }
  return true;
}

void Record(FolderChange change, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    FileId folder;
    if (FolderIdOf(FolderOfEntry(path), &folder) &&
        std::find(change.unflushed.begin(), change.unflushed.end(), folder) == change.unflushed.end())
      change.unflushed.push_back(folder);
  }
  changes.push_back(std::move(change));
}

bool ReadAllAt(int fd, std::string* contents) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  contents->assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < contents->size()) {
    const ssize_t n = pread(fd, &(*contents)[done], contents->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  contents->resize(done);
  return true;
}

bool WriteAllAt(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = pwrite(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SetModified(int fd, const struct timespec& modified) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = modified;
  futimens(fd, times);
}

// What is left of a file: its contents at the last flush, with the writes that reached the disk.
void PutBack(const UnflushedFile& file, CrashWrites writes) {
  std::string contents = file.contents;
  if (writes == CrashWrites::LastKept && !file.writes.empty()) {
    const PendingWrite& last = file.writes.back();
    if (contents.size() < last.offset + last.bytes.size()) contents.resize(last.offset + last.bytes.size(), '\0');
    contents.replace(last.offset, last.bytes.size(), last.bytes);
  }
  if (ftruncate(file.fd, static_cast<off_t>(contents.size())) == 0) WriteAllAt(file.fd, contents);
  SetModified(file.fd, file.modified);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (DIR* dir = opendir(path.c_str())) {
    std::vector<std::string> names;
    while (const struct dirent* e = readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(dir);
    for (const std::string& name : names) RemoveTree(path + "/" + name);
  }
  rmdir(path.c_str());
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Absent(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Brings back a removed file with the contents it has on the disk (its writes already put back).
void Recreate(const FolderChange& c) {
  if (!IsFolder(FolderOfEntry(c.path)) || !Absent(c.path)) return;  // unreachable, or its name taken
  if (c.link) {
    if (symlink(c.linkTarget.c_str(), c.path.c_str()) != 0) perror("crash model: symlink");
    return;
  }
  if (c.held < 0) return;
  std::string contents;
  struct stat st;
  if (!ReadAllAt(c.held, &contents) || fstat(c.held, &st) != 0) return;
  const int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, c.mode);
  if (fd < 0) return;
  WriteAllAt(fd, contents);
  fchmod(fd, c.mode);
  SetModified(fd, st.st_mtim);
  if (fstat(fd, &st) == 0) broughtBack[c.entry] = IdOf(st);
  close(fd);
}

void Undo(const FolderChange& c) {
  struct stat st;
  switch (c.kind) {
    case ChangeKind::FileCreated: {
      const auto back = broughtBack.find(c.entry);
      if (lstat(c.path.c_str(), &st) == 0 &&
          (IdOf(st) == c.entry || (back != broughtBack.end() && IdOf(st) == back->second)))
        unlink(c.path.c_str());
      break;
    }
    case ChangeKind::FileRemoved:
      Recreate(c);
      break;
    case ChangeKind::Moved:
      if (Absent(c.to)) break;
      // Where its old name is taken, or its old folder gone, by changes that did reach the
      // disk, the moved entry is reachable by no name after the crash.
      if (!Absent(c.path) || !IsFolder(FolderOfEntry(c.path)) ||
          renameat2(AT_FDCWD, c.to.c_str(), AT_FDCWD, c.path.c_str(), RENAME_NOREPLACE) != 0)
        RemoveTree(c.to);
      break;
    case ChangeKind::FolderMade:
      if (lstat(c.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(c.path);
      break;
    case ChangeKind::FolderRemoved:
      if (IsFolder(FolderOfEntry(c.path)) && Absent(c.path)) mkdir(c.path.c_str(), c.mode);
      break;
  }
}

void Forget() {
  for (auto& [id, file] : files) close(file.fd);
  files.clear();
  for (FolderChange& c : changes)
    if (c.held >= 0) close(c.held);
  changes.clear();
  for (auto& [id, fd] : pinnedFolders) close(fd);
  pinnedFolders.clear();
  broughtBack.clear();
}

// The model's own calls must leave errno as the layer's call left it.
class KeptErrno {
 public:
  KeptErrno() : saved_(errno) {}
  ~KeptErrno() { errno = saved_; }

 private:
  int saved_;
};

}  // namespace

void StartCrashModel() {
  Forget();
  on = true;
}

void StopCrashModel() {
  Forget();
  on = false;
}

void CrashNow(CrashWrites writes) {
  on = false;
  // File contents first, through their own descriptors: a file's data does not depend on its
  // names, and a removed file's contents must be what the disk holds before it comes back.
  for (const auto& [id, file] : files) PutBack(file, writes);
  for (auto c = changes.rbegin(); c != changes.rend(); ++c)
    if (!c->unflushed.empty()) Undo(*c);
  Forget();
}

bool CrashModelOn() { return on; }

void ModelFileCreated(const std::string& path) {
  if (!on) return;
  KeptErrno kept;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  FolderChange c;
  c.kind = ChangeKind::FileCreated;
  c.path = path;
  c.entry = IdOf(st);
  Record(std::move(c), {path});
}

void ModelBeforeWrite(int fd) {
  if (!on) return;
  KeptErrno kept;
  struct stat st;
  if (fstat(fd, &st) != 0 || files.count(IdOf(st)) != 0) return;
  UnflushedFile file;
  file.modified = st.st_mtim;
  if (!ReadAllAt(fd, &file.contents)) return;
  file.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (file.fd < 0) return;
  files[IdOf(st)] = std::move(file);
}

namespace {

// The record of the file open as `fd`, if it has one.
std::map<FileId, UnflushedFile>::iterator UnflushedOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? files.find(IdOf(st)) : files.end();
}

}  // namespace

void ModelWritten(int fd, std::uint64_t offset, const void* data, std::uint32_t count) {
  if (!on) return;
  KeptErrno kept;
  const auto file = UnflushedOf(fd);
  if (file != files.end())
    file->second.writes.push_back(PendingWrite{offset, std::string(static_cast<const char*>(data), count)});
}

void ModelFileFlushed(int fd) {
  if (!on) return;
  KeptErrno kept;
  const auto file = UnflushedOf(fd);
  if (file == files.end()) return;
  close(file->second.fd);
  files.erase(file);
}

void ModelMoved(const std::string& from, const std::string& to) {
  if (!on) return;
  KeptErrno kept;
  FolderChange c;
  c.kind = ChangeKind::Moved;
  c.path = from;
  c.to = to;
  Record(std::move(c), {from, to});
}

void ModelFolderMade(const std::string& path) {
  if (!on) return;
  KeptErrno kept;
  FolderChange c;
  c.kind = ChangeKind::FolderMade;
  c.path = path;
  Record(std::move(c), {path});
}

void ModelFolderRemoved(const std::string& path) {
  if (!on) return;
  KeptErrno kept;
  FolderChange c;
  c.kind = ChangeKind::FolderRemoved;
  c.path = path;
  c.mode = 0777;
  Record(std::move(c), {path});
}

void ModelFolderFlushed(int folderFd) {
  if (!on) return;
  KeptErrno kept;
  struct stat st;
  if (fstat(folderFd, &st) != 0) return;
  const FileId folder = IdOf(st);
  for (FolderChange& c : changes) c.unflushed.erase(std::remove(c.unflushed.begin(), c.unflushed.end(), folder), c.unflushed.end());
}

ModelledDeletion::ModelledDeletion(const std::string& path) : path_(path) {
  if (!on) return;
  KeptErrno kept;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0) return;
    link_ = true;
    linkTarget_.assign(target, static_cast<std::size_t>(n));
  } else if (S_ISREG(st.st_mode)) {
    held_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
}

ModelledDeletion::~ModelledDeletion() {
  if (held_ >= 0) close(held_);
}

void ModelledDeletion::Done() {
  if (!on || (held_ < 0 && !link_)) return;
  KeptErrno kept;
  FolderChange c;
  c.kind = ChangeKind::FileRemoved;
  c.path = path_;
  c.held = held_;
  c.link = link_;
  c.linkTarget = linkTarget_;
  struct stat st;
  c.mode = 0666;
  if (held_ >= 0 && fstat(held_, &st) == 0) {
    c.mode = st.st_mode & 07777;
    c.entry = IdOf(st);
  }
  held_ = -1;
  Record(std::move(c), {path_});
}
