// Linux's path limits: PATH_MAX for the whole path as the system resolves it, NAME_MAX for each
// component. The full path is measured, as on Windows, so that a run refused on one system for
// its depth is refused on the other for the same reason and at the same step.
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/native_path.h"

bool PathWithinLimits(const char* path, bool, PathLimit* over) {
  std::string full = PosixPath(path);
  if (full.empty() || full[0] != '/') {
    char here[PATH_MAX];
    full = (getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string(PATH_MAX, 'x')) + "/" + full;
  }
  if (full.size() >= PATH_MAX) {
    *over = PathLimit{static_cast<std::uint32_t>(full.size()), PATH_MAX - 1, false, "PATH_MAX"};
    return false;
  }
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= full.size();) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    if (end - start > longest) longest = end - start;
    start = end + 1;
  }
  if (longest > NAME_MAX) {
    *over = PathLimit{static_cast<std::uint32_t>(longest), NAME_MAX, true, "NAME_MAX"};
    return false;
  }
  return true;
}
