// What an interrupted velumor-make leaves behind goes away. The interrupt (SIGINT, SIGTERM and
// SIGHUP on Linux; Ctrl+C, Ctrl+Break or a closed console on Windows: see TakeInterrupts) is
// taken by a thread of its own, which removes every path registered at that moment (a file,
// or a folder with everything in it) and then ends the process as the interrupt would have.
#pragma once

#include <string>

// Call first in main, before any other thread starts: on Linux the threads started later
// inherit the blocked signals, so that only the cleaning thread receives them.
void InstallInterruptCleanup();

// While it lives, `path` (UTF-8) is removed if the run is interrupted. Register a path before creating
// it, so that no moment is left in which it exists unregistered.
class RemovedOnInterrupt {
 public:
  explicit RemovedOnInterrupt(std::string path);
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

 private:
  std::string path_;
};

// While it lives, the child process `pid` (with the process group it leads, if it does) is
// killed and waited for if the run is interrupted, before any registered path is removed, so
// that it cannot write one again afterwards. A child inherits the blocked signals (see
// InstallInterruptCleanup) and must unblock them before it runs a program.
class StoppedOnInterrupt {
 public:
  explicit StoppedOnInterrupt(int pid);
  ~StoppedOnInterrupt();
  StoppedOnInterrupt(const StoppedOnInterrupt&) = delete;
  StoppedOnInterrupt& operator=(const StoppedOnInterrupt&) = delete;

 private:
  int pid_;
};

// Test seam: with VELUMOR_MAKE_TEST_HOLD set to `step`, says "velumor-make: holding at STEP"
// on standard error and waits 30 seconds there, so that a test can interrupt the run at that
// point. Nothing otherwise.
void HoldForTest(const char* step);
