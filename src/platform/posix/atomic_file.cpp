/*
 * Replaces a text file through a temporary file in the same folder. Writing, fsync and close must
 * all succeed before the rename, which is the only step that touches the old text; a failure on
 * the way removes the temporary file.
 */
#include "platform/posix/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fault_check.h"
#include "platform/posix/folder_names.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is repeated from the same offset; a short one goes on after the bytes
    // already written.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool SaveTextAtomically(const std::string& path, const std::string& text) {
  NoteDiskChange(path.c_str());
  EntryChange change(path);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = path.substr(folder.size());
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  // O_EXCL refuses a name that is already taken, and only that failure leads to another try with
  // the next counter value.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), ++counter);
    temp = folder + "." + base + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  struct stat st;
  bool ok = true;
  if (stat(path.c_str(), &st) == 0) ok = fchmod(fd, st.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, text) && fsync(fd) == 0;
  // close stands first in the expression so that it runs even when `ok` is already false.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  change.Done(true);
  return true;
}

