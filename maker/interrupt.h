// What an interrupted velumor-make leaves behind goes away. SIGINT, SIGTERM and SIGHUP are
// taken by a thread of their own, which removes every path registered at that moment (a file,
// or a folder with everything in it) and then ends the process as the signal would have.
#pragma once

#include <string>

// Call first in main, before any other thread starts: the threads started later inherit the
// blocked signals, so that only the cleaning thread receives them.
void InstallInterruptCleanup();

// While it lives, `path` is removed if the run is interrupted. Register a path before creating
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

// Test seam: with VELUMOR_MAKE_TEST_HOLD set to `step`, says "velumor-make: holding at STEP"
// on standard error and waits 30 seconds there, so that a test can interrupt the run at that
// point. Nothing otherwise.
void HoldForTest(const char* step);
