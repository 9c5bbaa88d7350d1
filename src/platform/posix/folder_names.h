// Inside the posix layer: the names of folders that case-folded lookups have listed.
//
// A name that a folder does not hold exactly is looked for among its entries, folded as
// Windows folds them. A run asks for such names all the time (a backup name that must be free,
// the place of a new version once the old one has gone, a staged file's name), and in a folder
// of N files a listing per question makes a run of N files cost N² entries. So while a run
// is on, the names of the folders listed are kept:
// - a folder's names hold while it is the same folder (device and inode) with the same status
//   (modification and change times, size, link count): the next question costs one status
//   query;
// - the changes this process makes go through EntryChange, which keeps the names up to date;
// - they cost about 64 bytes a name, for at most 8 folders (the least recently used goes);
// - another process's change moves the folder's times. On a kernel whose file times are
//   coarse, one made within the same tick of the clock as the status last taken can go unseen
//   until the folder changes again: a name would then be taken as free that another process
//   has just taken, as it can in the moment between any check and the change that follows it.
//
// Names are kept only during runs (StartKeepingFolderNames), and every start and stop forgets
// them, so that what the process itself does between runs without going through the layer
// (tests, the maker's copies) never meets names kept from before it. Only one thread uses the
// layer at a time.
#pragma once

#include <string>

// The entry of `folder` that Windows would take for `component` (the same FoldedPath): the
// smallest such name when a case-sensitive file system holds several; "" when none, or when
// the folder cannot be listed.
std::string FoldedEntry(const std::string& folder, const std::string& component);

// A change this process makes to the entry `nativePath` names in its folder: made before the
// change, and told after it whether the entry is there now. Left untold (the change failed or
// never happened), the known names stay only while the folder's status has not moved.
class EntryChange {
 public:
  explicit EntryChange(const std::string& nativePath);
  ~EntryChange();
  void Done(bool present);

  EntryChange(const EntryChange&) = delete;
  EntryChange& operator=(const EntryChange&) = delete;

 private:
  std::string folder_;
  std::string name_;
  bool tracked_ = false;  // the folder's names are known
  bool current_ = false;  // and were still true before the change
  bool told_ = false;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};

// The removal of a folder: made before it, told once the folder is gone, when its own names
// go too (a new folder may get its inode).
class FolderRemoval {
 public:
  explicit FolderRemoval(const std::string& nativeFolder);
  void Done();

  FolderRemoval(const FolderRemoval&) = delete;
  FolderRemoval& operator=(const FolderRemoval&) = delete;

 private:
  bool known_ = false;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};

// StartKeepingFolderNames and StopKeepingFolderNames: platform/stand_ins.h.
// Forgets every folder (the case-folding mode is switched).
void ForgetFolderNames();
