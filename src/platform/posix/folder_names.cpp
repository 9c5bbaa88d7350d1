#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/name_folding.h"
#include "platform/posix/fault_injection.h"
#include "platform/posix/posix_settings.h"

namespace {

// A run works in a handful of folders at a time: the target root and the folders below it
// that its files lie in, the backup folder, the work folder.
constexpr int kKeptFolders = 8;

// Folded name to the names on disk that fold to it (more than one only on a case-sensitive
// file system).
using Names = std::unordered_multimap<std::string, std::string>;

struct FolderStatus {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  struct timespec modified = {};
  struct timespec changed = {};
  long long size = 0;
  unsigned long long links = 0;
};

FolderStatus StatusOf(const struct stat& st) {
  FolderStatus s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  s.size = st.st_size;
  s.links = st.st_nlink;
  return s;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStatus(const FolderStatus& a, const FolderStatus& b) {
  return a.device == b.device && a.inode == b.inode && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed) && a.size == b.size && a.links == b.links;
}

struct KnownFolder {
  bool used = false;
  FolderStatus status;
  std::uint64_t lastUse = 0;
  Names names;
};

KnownFolder known[kKeptFolders];
std::uint64_t useClock = 0;
// Starts not yet matched by a stop, so overlapping runs go on keeping names until the last one
// stops.
int keepers = 0;
std::uint32_t listings = 0;

// stat follows links, so two paths to one folder give the same device and inode and share one
// slot.
bool FolderStatusOf(const std::string& folder, FolderStatus* status) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *status = StatusOf(st);
  return true;
}

KnownFolder* Find(unsigned long long device, unsigned long long inode) {
  for (KnownFolder& k : known)
    if (k.used && k.status.device == device && k.status.inode == inode) return &k;
  return nullptr;
}

void Forget(KnownFolder* k) {
  k->used = false;
  // Swapping with an empty map gives the memory back; clear() may hold on to the buckets.
  Names().swap(k->names);
}

// Takes the place of the folder used least recently.
void Keep(const FolderStatus& status, Names&& names) {
  KnownFolder* slot = &known[0];
  for (KnownFolder& k : known) {
    if (!k.used) {
      slot = &k;
      break;
    }
    // With every slot used, the smallest lastUse goes; useClock only rises, so no two slots tie.
    if (k.lastUse < slot->lastUse) slot = &k;
  }
  slot->used = true;
  slot->status = status;
  slot->lastUse = ++useClock;
  slot->names = std::move(names);
}

bool ListNames(const std::string& folder, Names* names) {
  ++listings;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->emplace(FoldedPath(name), name);
  }
  closedir(dir);
  return true;
}

// Equal keys come in no useful order, so the byte-wise smallest name is taken: with App.exe and
// app.exe on disk, APP.EXE gives App.exe, as 'A' sorts before 'a'.
std::string Smallest(const Names& names, const std::string& folded) {
  std::string found;
  const auto range = names.equal_range(folded);
  for (auto it = range.first; it != range.second; ++it)
    if (found.empty() || it->second < found) found = it->second;
  return found;
}

}  // namespace

std::string FoldedEntry(const std::string& folder, const std::string& component) {
  const std::string wanted = FoldedPath(component);
  FolderStatus before;
  const bool keeping = keepers > 0 && FolderStatusOf(folder, &before);
  if (keeping) {
    KnownFolder* k = Find(before.device, before.inode);
    if (k != nullptr && SameStatus(before, k->status)) {
      k->lastUse = ++useClock;
      return Smallest(k->names, wanted);
    }
    // Dropped before listing again, so that Keep cannot leave a second slot for the same folder.
    if (k != nullptr) Forget(k);
  }
  Names names;
  if (!ListNames(folder, &names)) return std::string();
  const std::string found = Smallest(names, wanted);
  // A folder that changed while it was listed may have been listed half before the change.
  FolderStatus after;
  if (keeping && FolderStatusOf(folder, &after) && SameStatus(before, after)) Keep(before, std::move(names));
  return found;
}

EntryChange::EntryChange(const std::string& nativePath) {
  if (keepers == 0) return;
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  // "/a/b" gives folder "/a" and name "b", "/b" gives "/" and "b", and a bare "b" lies in ".".
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  FolderStatus status;
  if (name_.empty() || !FolderStatusOf(folder_, &status)) return;
  const KnownFolder* k = Find(status.device, status.inode);
  if (k == nullptr) return;
  tracked_ = true;
  // False when the folder had already moved on from the kept names; Done then forgets them, as
  // editing one name cannot mend the rest.
  current_ = SameStatus(status, k->status);
  device_ = status.device;
  inode_ = status.inode;
}

EntryChange::~EntryChange() {
  if (!tracked_ || told_) return;
  KnownFolder* k = Find(device_, inode_);
  FolderStatus status;
  if (k != nullptr && (!current_ || !FolderStatusOf(folder_, &status) || !SameStatus(status, k->status)))
    Forget(k);
}

void EntryChange::Done(bool present) {
  told_ = true;
  if (!tracked_) return;
  KnownFolder* k = Find(device_, inode_);
  if (k == nullptr) return;
  FolderStatus status;
  // Only device and inode are compared here: the change just made moves the times itself.
  if (!current_ || !FolderStatusOf(folder_, &status) || status.device != device_ || status.inode != inode_) {
    Forget(k);
    return;
  }
  const std::string folded = FoldedPath(name_);
  const auto range = k->names.equal_range(folded);
  // range.second stands for "not listed". LockFolder reports its file present even when it was
  // there before, so the name may be listed already.
  auto same = range.second;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name_) same = it;
  if (present && same == range.second) k->names.emplace(folded, name_);
  if (!present && same != range.second) k->names.erase(same);
  // Without the new status the next lookup would list the folder again. In a move within one
  // folder both objects are made before the rename, so the second Done still has current_ true and
  // adds its name after the first has stored the status.
  k->status = status;
}

FolderRemoval::FolderRemoval(const std::string& nativeFolder) {
  FolderStatus status;
  // Device and inode must be read now, since after the removal the path has no status to ask for.
  if (keepers == 0 || !FolderStatusOf(nativeFolder, &status) || Find(status.device, status.inode) == nullptr) return;
  known_ = true;
  device_ = status.device;
  inode_ = status.inode;
}

void FolderRemoval::Done() {
  if (!known_) return;
  if (KnownFolder* k = Find(device_, inode_)) Forget(k);
}

void ForgetFolderNames() {
  for (KnownFolder& k : known)
    if (k.used) Forget(&k);
}

void StartKeepingFolderNames() {
  ++keepers;
  ForgetFolderNames();
}

void StopKeepingFolderNames() {
  if (keepers > 0) --keepers;
  ForgetFolderNames();
}


std::uint32_t FoldedListingCount() { return listings; }
