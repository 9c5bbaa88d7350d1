/*
 * Carries out file and folder changes relative to an opened parent folder, so that below a guarded
 * root no link on the way can redirect them. GuardFolder records a root as text and as a
 * descriptor. A call that changes the disk builds a Parent, which finds the root by the caller's
 * path, walks the native path from there and holds the folder reached until the system call is
 * done; Reached must be checked before the folder and name are used. The roots and the last
 * refusal are shared state, which ReleaseGuardedFolders clears.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2, O_PATH
#endif

#include "platform/posix/below_root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/fault_check.h"
#include "platform/posix/native_path.h"

namespace {

// Empty parts are kept, so that Joined can give back the same text: "/a//b" becomes "", "a", "",
// "b".
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A root without its trailing separators ("app/" is "app"; "/" stays one empty component).
std::vector<std::string> RootComponents(const std::string& root) {
  std::vector<std::string> parts = Components(root);
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i > 0 ? "/" : "") + parts[i];
  return path;
}

// Copied freely and without a destructor: the descriptor stays open until ReleaseGuardedFolders
// closes it.
struct GuardedRoot {
  std::vector<std::string> components;  // of the root's text, as the core's paths begin
  int fd = -1;                          // the root, opened when it was guarded
};

std::vector<GuardedRoot> guarded;
// Outlasts later calls that succeed; only another refusal or ReleaseGuardedFolders changes it.
std::string refused;

// The guarded root that the path lies below (the innermost one), or nullptr.
const GuardedRoot* RootOf(const char* path) {
  if (guarded.empty()) return nullptr;
  const std::vector<std::string> parts = Components(PosixPath(path));
  const GuardedRoot* found = nullptr;
  for (const GuardedRoot& root : guarded) {
    const std::size_t n = root.components.size();
    // A root is not below itself, so the path needs more components than it has. Of nested roots
    // the longer wins: for "app/data/x", "app/data" (2) beats "app" (1).
    if (n >= parts.size() || (found != nullptr && n <= found->components.size())) continue;
    bool prefix = true;
    for (std::size_t i = 0; i < n && prefix; ++i) prefix = parts[i] == root.components[i];
    if (prefix) found = &root;
  }
  return found;
}

// The folder that holds a path's last component, and that component's name: the current
// folder and the whole native path for a path below no guarded root; otherwise the folder
// reached from the root one component at a time, none of them a link.
class Parent {
 public:
  Parent(const char* path, const std::string& native) {
    const GuardedRoot* root = RootOf(path);
    if (root == nullptr) {
      name_ = native;
      return;
    }
    guarded_ = true;
    native_ = native;
    const std::vector<std::string> parts = Components(native);
    // Counted in the root's text but used as an index into the native path, so both must begin
    // with equally many components. With root "app" and native "app/data/x" it is 1: the loop
    // opens "data" and leaves "x" as the name.
    const std::size_t first = root->components.size();
    // A duplicate, since this object closes its descriptor while the root's own must last. A root
    // that could not be opened when guarded is tried by name now.
    fd_ = root->fd >= 0 ? fcntl(root->fd, F_DUPFD_CLOEXEC, 0)
                        : open(Joined(parts, first).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    for (std::size_t i = first; i + 1 < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part.empty() || part == ".") continue;
      if (part == "..") {  // never above the root
        Refuse(Joined(parts, i + 1), EPERM);
        return;
      }
      // With O_DIRECTORY and O_NOFOLLOW a link fails to open, but so does a plain file, so the
      // entry is then examined to tell which it was.
      const int next = openat(fd_, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        const int error = errno;
        struct stat st;
        if (fstatat(fd_, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          Refuse(Joined(parts, i + 1), ELOOP);
        else
          Close(error);
        return;
      }
      close(fd_);
      fd_ = next;
    }
    // A path ending in a separator names the folder just reached.
    name_ = parts.back().empty() ? "." : parts.back();
    if (name_ == "..") Refuse(native, EPERM);
  }
  ~Parent() {
    if (fd_ >= 0) close(fd_);
  }
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;

  // False with errno set when the path cannot be reached.
  bool Reached() const {
    if (guarded_ && fd_ < 0) errno = error_;
    return !guarded_ || fd_ >= 0;
  }
  bool Guarded() const { return guarded_; }
  int Folder() const { return guarded_ ? fd_ : AT_FDCWD; }
  const char* Name() const { return name_.c_str(); }

  // After a call that failed on the last component: a link there is named too.
  void NoteLinkAtName() const {
    struct stat st;
    const int error = errno;
    if (guarded_ && fstatat(fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      refused = native_;
    errno = error;
  }

 private:
  void Refuse(const std::string& link, int error) {
    refused = link;
    Close(error);
  }
  // The error is stored because close, or the building of a second Parent, may change errno before
  // Reached hands it out.
  void Close(int error) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    error_ = error;
  }

  bool guarded_ = false;
  int fd_ = -1;
  int error_ = 0;
  std::string name_;
  std::string native_;
};

}  // namespace

int OpenBelowRoot(const char* path, const std::string& native, int flags, mode_t mode) {
  const bool changes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
  // Plain reads take the native path as it is and may follow links, even below a guarded root.
  if (!changes) return open(native.c_str(), flags, mode);
  const Parent parent(path, native);
  if (!parent.Reached()) return -1;
  // The walk checked only the folders, so the last component needs its own O_NOFOLLOW.
  const int fd = openat(parent.Folder(), parent.Name(), flags | (parent.Guarded() ? O_NOFOLLOW : 0), mode);
  if (fd < 0 && errno == ELOOP) parent.NoteLinkAtName();
  return fd;
}

int RenameBelowRoot(const char* from, const std::string& nativeFrom, const char* to, const std::string& nativeTo,
                    unsigned flags) {
  const Parent source(from, nativeFrom), destination(to, nativeTo);
  if (!source.Reached() || !destination.Reached()) return -1;
  return renameat2(source.Folder(), source.Name(), destination.Folder(), destination.Name(), flags);
}

int UnlinkBelowRoot(const char* path, const std::string& native, int flags) {
  const Parent parent(path, native);
  if (!parent.Reached()) return -1;
  // A link as the last component is itself removed, not what it points to.
  return unlinkat(parent.Folder(), parent.Name(), flags);
}

int MakeFolderBelowRoot(const char* path, const std::string& native, mode_t mode) {
  const Parent parent(path, native);
  if (!parent.Reached()) return -1;
  return mkdirat(parent.Folder(), parent.Name(), mode);
}

void MakeWritableBelowRoot(const char* path, const std::string& native) {
  const Parent parent(path, native);
  if (!parent.Reached()) return;
  // Opened without following a link, so that only the file at the path changes.
  const int fd = openat(parent.Folder(), parent.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // Check and change use one descriptor, so both concern the same file. O_NONBLOCK above keeps the
  // open from waiting on a pipe that has no writer.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode | S_IWUSR);
  close(fd);
}

void GuardFolder(const char* root) {
  GuardedRoot g;
  g.components = RootComponents(PosixPath(root));
  // The descriptor stays with this folder even if its path is later renamed or replaced.
  g.fd = open(CaseResolvedPath(PosixPath(root)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  guarded.push_back(g);
}

void ReleaseGuardedFolders() {
  for (const GuardedRoot& g : guarded)
    if (g.fd >= 0) close(g.fd);
  guarded.clear();
  refused.clear();
}

std::string RefusedLinkPath() { return refused; }

LinkCheck FindLinkBelow(const char* root, const char* relative, std::string* link) {
  link->clear();
  std::string path = CaseResolvedPath(PosixPath(root));
  const std::vector<std::string> parts = Components(CaseResolvedPath(PosixPath(std::string(root) + "/" + relative)));
  const std::size_t first = RootComponents(PosixPath(root)).size();
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    path = Joined(parts, i + 1);
    struct stat st;
    // Nothing can lie below a missing component, so the search ends there with no link found.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? LinkCheck::None : LinkCheck::Unknown;
    if (S_ISLNK(st.st_mode)) {
      *link = path;
      return LinkCheck::Link;
    }
  }
  return LinkCheck::None;
}
