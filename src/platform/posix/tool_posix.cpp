// The command-line tools' part of the posix layer: names are bytes, and the interrupt
// signals are taken by a thread of their own.
#include "platform/tool_platform.h"

#include "platform/platform.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>

std::vector<std::string> ToolArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareToolConsole() {}

void TakeBig5LeadBytes() {}

bool GetPathDosTime(const std::filesystem::path& path, std::uint32_t* dosDateTime) {
  return GetFileDosTime(path.c_str(), dosDateTime);
}

unsigned AnsiCodePage() { return 950; }

bool EnginePathOf(const std::filesystem::path& path, std::string* ansi) {
  *ansi = path.native();
  return true;
}

std::filesystem::path PathOfEngineName(const std::string& ansi) { return std::filesystem::path(ansi); }

bool EngineNameOf(const std::filesystem::path& name, std::string* ansi) {
  *ansi = name.native();
  return true;
}

bool ListToolFolder(const std::filesystem::path& folder, std::vector<ToolFolderEntry>* entries,
                    std::string* reason) {
  namespace fs = std::filesystem;
  entries->clear();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    ToolFolderEntry entry;
    entry.name = it->path().filename();
    entry.kind = fs::is_symlink(status)        ? ToolFolderEntry::kLink
                 : fs::is_directory(status)    ? ToolFolderEntry::kFolder
                 : fs::is_regular_file(status) ? ToolFolderEntry::kFile
                                               : ToolFolderEntry::kOther;
    entries->push_back(std::move(entry));
  }
  if (ec) *reason = ec.message();
  return !ec;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = std::strerror(errno);
  return false;
}

namespace {

// The signals taken: those of SIGINT, SIGTERM and SIGHUP that the process does not ignore
// (one started by nohup, or in the background of a script, goes on ignoring them).
sigset_t& Signals() {
  static sigset_t set = [] {
    sigset_t taken;
    sigemptyset(&taken);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
        sigaddset(&taken, signal);
    }
    return taken;
  }();
  return set;
}

}  // namespace

void TakeInterrupts(void (*clean)()) {
  if (pthread_sigmask(SIG_BLOCK, &Signals(), nullptr) != 0) return;
  std::thread([clean] {
    int signal = 0;
    while (sigwait(&Signals(), &signal) != 0) {
    }
    clean();
    std::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &Signals(), nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // not reached: the signal ends the process
  }).detach();
}

void ReleaseOpenFilesBelow(const std::filesystem::path&) {}

void StopChildProcess(int pid) {
  kill(-pid, SIGKILL);  // the process group that it leads once it has started
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
