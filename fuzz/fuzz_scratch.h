// The scratch folder of a fuzz target that runs the engine on files: everything the target
// writes, the temporary files included, goes into it, and any change of the disk outside it
// traps before it is made.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/posix/fault_injection.h"

namespace fuzz_scratch {

inline std::string& Prefix() {
  static std::string prefix;  // the scratch folder, absolute, with a final '/'
  return prefix;
}

// Traps on any change outside the scratch folder, before it is made. Creating a folder that
// is there already changes nothing: the folders above a target root are tried that way.
inline void CheckInside(const char* nativePath, bool makesFolder) {
  namespace fs = std::filesystem;
  if (nativePath == nullptr) return;  // a change through a handle the check saw opened
  const fs::path absolute = fs::absolute(nativePath).lexically_normal();
  if (absolute.string().rfind(Prefix(), 0) == 0) return;
  std::error_code ignored;
  if (makesFolder && fs::is_directory(absolute, ignored)) return;
  __builtin_trap();
}

}  // namespace fuzz_scratch

// Makes `base` anew with a temporary folder inside it (TMPDIR), and guards every change of
// the disk to stay within it.
inline void PrepareScratchFolder(const std::filesystem::path& base) {
  namespace fs = std::filesystem;
  fs::remove_all(base);
  fs::create_directories(base / "tmp");
  setenv("TMPDIR", (base / "tmp").c_str(), 1);
  fuzz_scratch::Prefix() = fs::absolute(base).lexically_normal().string() + "/";
  SetDiskChangeObserver(fuzz_scratch::CheckInside);
}
