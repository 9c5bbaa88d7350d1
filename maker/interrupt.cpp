#include "maker/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

// Both live on to the very end (never destroyed), since a signal may come while the process
// is exiting.
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Paths with the number of registrations of each.
std::map<std::string, int>& Registered() {
  static auto* paths = new std::map<std::string, int>;
  return *paths;
}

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

// Child processes to stop first.
std::set<int>& Children() {
  static auto* children = new std::set<int>;
  return *children;
}

void Clean(int signal) {
  {
    std::lock_guard<std::mutex> hold(Lock());
    for (int child : Children()) {
      kill(-child, SIGKILL);  // the process group that it leads once it has started
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    for (const auto& entry : Registered()) {
      // The other threads go on meanwhile and may just have put something into a folder: a
      // few tries take what came late.
      for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.first, ignored);
        if (!std::filesystem::exists(std::filesystem::symlink_status(entry.first, ignored)))
          break;
      }
    }
  }
  std::signal(signal, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &Signals(), nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal ends the process
}

}  // namespace

void InstallInterruptCleanup() {
  if (pthread_sigmask(SIG_BLOCK, &Signals(), nullptr) != 0) return;
  std::thread([] {
    int signal = 0;
    while (sigwait(&Signals(), &signal) != 0) {
    }
    Clean(signal);
  }).detach();
}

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
