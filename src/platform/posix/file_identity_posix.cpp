// Which file a name reaches, why a call failed, and what Windows does that Linux does not:
// short 8.3 aliases of long names and files that another program holds open.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/posix/fault_check.h"
#include "platform/posix/native_path.h"
#include "platform/posix/pending_moves.h"
#include "platform/posix/posix_settings.h"

namespace {

FailureCause lastCause = FailureCause::Other;

using Identity = std::pair<unsigned long long, unsigned long long>;  // device, inode
std::map<Identity, bool> heldFiles;                                   // held exclusively?

// The long name of `component` in `folder` when it is the short name of one there: the
// entry must be there under its long name, as Windows gives an alias only to what exists.
std::string LongNameInFolder(const std::string& folder, const std::string& component) {
  const std::string folded = FoldedPath(component);
  for (const auto& [longName, shortName] : ShortNames()) {
    if (FoldedPath(shortName) != folded) continue;
    const std::string candidate = CaseResolvedPath(folder + longName);
    struct stat st;
    if (lstat(candidate.c_str(), &st) == 0) return candidate.substr(candidate.rfind('/') + 1);
  }
  return "";
}

}  // namespace

std::string ShortNamesResolved(const std::string& native) {
  struct stat st;
  if (ShortNames().empty() || native.empty() || lstat(CaseResolvedPath(native).c_str(), &st) == 0) return native;
  std::string resolved;
  for (std::size_t start = 0;;) {
    const std::size_t end = native.find('/', start);
    std::string component = native.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!component.empty() && component != "." && component != ".." &&
        lstat(CaseResolvedPath(resolved + component).c_str(), &st) != 0) {
      const std::string longName = LongNameInFolder(resolved, component);
      if (!longName.empty()) component = longName;
    }
    resolved += component;
    if (end == std::string::npos) return resolved;
    resolved += '/';
    start = end + 1;
  }
}

bool OwnedByThisAccount(const char* path) {
  struct stat st;
  return lstat(OnDisk(path).c_str(), &st) == 0 && st.st_uid == geteuid();
}

std::string FileIdentity(const char* path) {
  struct stat st;
  // A file with hard links has names that are entries of their own, each moved without the
  // others: none of them is the other's alias.
  if (lstat(OnDisk(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
      st.st_nlink > 1)
    return "";
  char identity[48];
  snprintf(identity, sizeof identity, "%llx:%llx", static_cast<unsigned long long>(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  return identity;
}

bool LongNameOf(const char* path, std::string* longName) {
  std::string native = OnDisk(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  if (native.empty() || lstat(native.c_str(), &st) != 0) return false;
  const std::size_t slash = native.rfind('/');
  *longName = slash == std::string::npos ? native : native.substr(slash + 1);
  return !longName->empty();
}

void NoteFailureCause(FailureCause cause) { lastCause = cause; }

void NoteFailedErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      lastCause = FailureCause::DiskFull;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      lastCause = FailureCause::NoRights;
      break;
    case ETXTBSY:
    case EBUSY:
      lastCause = FailureCause::InUse;
      break;
    default:
      lastCause = FailureCause::Other;
  }
}

FailureCause LastFailureCause() { return lastCause; }

void HoldFile(const std::string& path, bool exclusively) {
  struct stat st;
  if (lstat(CaseResolvedPath(PosixPath(path)).c_str(), &st) == 0) heldFiles[Identity(st.st_dev, st.st_ino)] = exclusively;
}

void ReleaseHeldFiles() { heldFiles.clear(); }

bool HeldAgainst(const std::string& nativePath, bool writes) {
  if (heldFiles.empty()) return false;
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0) return false;
  const auto held = heldFiles.find(Identity(st.st_dev, st.st_ino));
  if (held == heldFiles.end() || (!writes && !held->second)) return false;
  lastCause = FailureCause::InUse;
  return true;
}
