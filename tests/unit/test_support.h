// Small helpers shared by the native unit tests: a scratch folder that is removed afterwards,
// and whole-file reads and writes for fixtures.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/posix/fault_injection.h"

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velumor-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool PathExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// A folder's files as relative path -> contents, and the names whose contents differ between
// two of them ("+" before a name only `actual` has; "" when they are equal), so that a failure
// names files instead of printing their bytes.
using Tree = std::map<std::string, std::string>;

inline std::string Differences(const Tree& expected, const Tree& actual) {
  std::string names;
  for (const auto& [name, contents] : expected)
    if (!actual.count(name) || actual.at(name) != contents) names += " " + name;
  for (const auto& [name, contents] : actual)
    if (!expected.count(name)) names += " +" + name;
  return names;
}

// Everything below a folder as the disk has it, links as links: a path with its kind, its
// permission bits and (for a file) its contents or (for a link) where it points.
inline Tree Snapshot(const std::string& folder) {
  Tree all;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return all;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // Named as listed: std::filesystem::relative would name a link by where it leads.
    const std::string name = it->path().lexically_relative(folder).generic_string();
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + ReadFile(it->path().string());
    if (S_ISLNK(st.st_mode)) what += " -> " + std::filesystem::read_symlink(it->path()).string();
    all[name] = what;
  }
  return all;
}

// Writes every file of `tree` below `root` (made, with the folders on the way, as needed).
inline void WriteTree(const std::string& root, const Tree& tree) {
  std::filesystem::create_directories(root);
  for (const auto& [name, contents] : tree) WriteFile(root + "/" + name, contents);
}

// Deterministic file contents for fixtures: pseudo-random bytes, and a copy with every
// step-th byte changed (the small scattered edits of a new release).
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  return s;
}

inline std::string Edited(std::string s, unsigned step, char delta) {
  for (std::size_t i = 0; i < s.size(); i += step) s[i] = static_cast<char>(s[i] + delta);
  return s;
}

// Whether a name at the top of a backup folder is a run record's (VELUMOR.U00 to VELUMOR.U19,
// staging/run_record.h), which
// a successful run leaves beside the old versions.
inline bool IsRunRecordName(const std::string& name) {
  return name.size() == 11 && name.compare(0, 9, "VELUMOR.U") == 0 && name[9] >= '0' && name[9] <= '1' &&
         name[10] >= '0' && name[10] <= '9';
}

// A backup folder's tree without the run records at its top: the old versions alone.
inline Tree WithoutRunRecords(Tree tree) {
  for (auto it = tree.begin(); it != tree.end();) it = IsRunRecordName(it->first) ? tree.erase(it) : std::next(it);
  return tree;
}

// Every test starts and ends with no armed fault.
class FaultFreeTest : public ::testing::Test {
 protected:
  void SetUp() override { DisarmFaults(); }
  void TearDown() override { DisarmFaults(); }
};
