#include "maker/cli/interrupt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/tool_platform.h"

namespace {

// The registrations are process-wide rather than passed around: the cleaning thread, which
// the interrupt wakes at any moment, has nothing else to reach them by. They live on to the
// very end (never destroyed), since a signal may come while the process is exiting.
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Paths with the number of registrations of each.
std::map<std::string, int>& Registered() {
  static auto* paths = new std::map<std::string, int>;
  return *paths;
}

// Child processes to stop first.
std::set<int>& Children() {
  static auto* children = new std::set<int>;
  return *children;
}

void Clean() {
  std::lock_guard<std::mutex> hold(Lock());
  for (int child : Children()) StopChildProcess(child);
  for (const auto& entry : Registered()) {
    // The other threads go on meanwhile and may just have put something into a folder: a
    // few tries take what came late.
    const std::filesystem::path path = NativePath(entry.first);
    ReleaseOpenFilesBelow(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
      if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) break;
    }
  }
}

}  // namespace

void InstallInterruptCleanup() { TakeInterrupts(Clean); }

RemovedOnInterrupt::RemovedOnInterrupt(std::string path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> hold(Lock());
  ++Registered()[path_];
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Registered().find(path_);
  if (it != Registered().end() && --it->second == 0) Registered().erase(it);
}

StoppedOnInterrupt::StoppedOnInterrupt(int pid) : pid_(pid) {
  std::lock_guard<std::mutex> hold(Lock());
  Children().insert(pid_);
}

StoppedOnInterrupt::~StoppedOnInterrupt() {
  std::lock_guard<std::mutex> hold(Lock());
  Children().erase(pid_);
}

void HoldForTest(const char* step) {
  const char* wanted = std::getenv("VELUMOR_MAKE_TEST_HOLD");
  if (wanted == nullptr || std::strcmp(wanted, step) != 0) return;
  std::fprintf(stderr, "velumor-make: holding at %s\n", step);
  std::fflush(stderr);
  std::this_thread::sleep_for(std::chrono::seconds(30));
}
