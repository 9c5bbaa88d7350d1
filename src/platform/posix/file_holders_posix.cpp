// The holders of a file on Linux: every process whose descriptors (/proc/PID/fd) lead to it,
// compared by device and inode, named by /proc/PID/comm.
#include "platform/file_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>

#include "platform/posix/fault_check.h"

namespace {

std::string CommandName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<FileHolder> ProgramsHolding(const std::vector<std::string>& paths) {
  std::set<std::pair<dev_t, ino_t>> files;
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(OnDisk(path.c_str()).c_str(), &st) == 0) files.insert({st.st_dev, st.st_ino});
  }
  std::vector<FileHolder> holders;
  if (files.empty()) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    DIR* fds = opendir(("/proc/" + pid + "/fd").c_str());
    if (fds == nullptr) continue;  // gone, or another user's
    bool holds = false;
    while (const dirent* fd = readdir(fds)) {
      struct stat st;
      if (fd->d_name[0] == '.' || stat(("/proc/" + pid + "/fd/" + fd->d_name).c_str(), &st) != 0) continue;
      if (files.count({st.st_dev, st.st_ino}) != 0) holds = true;
    }
    closedir(fds);
    if (holds) holders.push_back({static_cast<std::uint32_t>(std::strtoul(pid.c_str(), nullptr, 10)), CommandName(pid)});
  }
  closedir(proc);
  return holders;
}

int AskHoldersToClose(const std::vector<FileHolder>&) { return 0; }
