// The run's locks: the platform layer's folder lock against other processes (forked here),
// the run's locks on its target roots (one per folder however it is named, waiting, giving up,
// stopping, nothing changed on failure), and ApplyRun holding them from start to end.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/run_lock.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "staging/file_walks.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// What a try of another process gave: took the lock, found it busy, or failed otherwise.
enum class TryResult { Taken, Busy, Failed };

// Tries the folder's lock once in a child process, which lets it go again when it took it.
TryResult TryInOtherProcess(const std::string& folder) {
  const pid_t child = fork();
  if (child == 0) {
    bool busy = false;
    const FileHandle lock = LockFolder(folder.c_str(), &busy);
    UnlockFolder(lock, folder.c_str());
    _exit(lock != 0 ? 0 : busy ? 1 : 2);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return TryResult::Failed;
  const int code = WEXITSTATUS(status);
  return code == 0 ? TryResult::Taken : code == 1 ? TryResult::Busy : TryResult::Failed;
}

// Another process that takes a folder's lock and holds it until it is released (it lets go
// and ends) or killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      bool busy = false;
      const FileHandle lock = LockFolder(folder.c_str(), &busy);
      const char taken = lock != 0 ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(2);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }  // until the parent closes its end
      UnlockFolder(lock, folder.c_str());
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char taken = 'n';
    held_ = pid_ > 0 && read(ready[0], &taken, 1) == 1 && taken == 'y';
    close(ready[0]);
    releaseEnd_ = release[1];
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void Release() { End(false); }
  // Ends the process without its letting go: the lock file stays behind.
  void Kill() { End(true); }

 private:
  void End(bool kill) {
    if (pid_ <= 0) return;
    if (kill) ::kill(pid_, SIGKILL);
    close(releaseEnd_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int releaseEnd_ = -1;
  bool held_ = false;
};

class RunLockTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  std::filesystem::path previousFolder = std::filesystem::current_path();
  int pumps = 0;

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    std::filesystem::current_path(scratch.path());
    recorder->onPump = [this] { ++pumps; };
  }
  void TearDown() override {
    UnlockTargetRoots();
    SetPausesSkipped(false);
    std::filesystem::current_path(previousFolder);
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  std::string At(const std::string& name) { return scratch / name; }
  std::string LockFileIn(const std::string& folder) { return folder + "/" + kFolderLockName; }

  void UseRoots(const std::vector<std::string>& roots) {
    for (std::size_t g = 0; g < roots.size(); ++g) Groups.targetRoot[g] = roots[g];
    Groups.lastGroup = static_cast<int>(roots.size()) - 1;
  }

  // Every path below the scratch folder, sorted.
  std::vector<std::string> Everything() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
      names.push_back(std::filesystem::relative(entry.path(), scratch.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RunLockTest, AFolderLockExcludesOtherProcessesUntilItIsLetGo) {
  std::filesystem::create_directory(At("app"));
  bool busy = true;
  const FileHandle lock = LockFolder(At("app").c_str(), &busy);
  ASSERT_NE(0u, lock);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(PathExists(LockFileIn(At("app"))));
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(At("app")));
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess("app")) << "another name of the same folder";

  UnlockFolder(lock, At("app").c_str());
  EXPECT_FALSE(PathExists(LockFileIn(At("app")))) << "the lock file goes with the lock";
  EXPECT_EQ(TryResult::Taken, TryInOtherProcess(At("app")));
  EXPECT_FALSE(PathExists(LockFileIn(At("app"))));
}

TEST_F(RunLockTest, AHolderThatEndsWithoutLettingGoFreesTheLock) {
  std::filesystem::create_directory(At("app"));
  LockHolder holder(At("app"));
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(At("app")));
  holder.Kill();
  EXPECT_TRUE(PathExists(LockFileIn(At("app")))) << "fixture: the killed holder left its file";
  bool busy = true;
  const FileHandle lock = LockFolder(At("app").c_str(), &busy);
  EXPECT_NE(0u, lock);
  UnlockFolder(lock, At("app").c_str());
  EXPECT_FALSE(PathExists(LockFileIn(At("app"))));
}

TEST_F(RunLockTest, ALockThatCannotBeMadeIsNotBusy) {
  WriteFile(At("file"), "a plain file");
  std::filesystem::create_directories(At("occupied/" + std::string(kFolderLockName)));
  for (const std::string& folder : {At("missing"), At("file"), At("occupied")}) {
    SCOPED_TRACE(folder);
    bool busy = true;
    EXPECT_EQ(0u, LockFolder(folder.c_str(), &busy));
    EXPECT_FALSE(busy);
  }
}

// Processes that take and let go one lock as fast as they can: never two hold it at once,
// also when one takes it on a file that its holder is just removing.
TEST_F(RunLockTest, NeverTwoHoldersAtOnceUnderContention) {
  std::filesystem::create_directory(At("app"));
  const std::string folder = At("app"), inside = At("inside");
  constexpr int kProcesses = 4, kRounds = 400;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      for (int round = 0; round < kRounds; ++round) {
        bool busy = false;
        FileHandle lock;
        while ((lock = LockFolder(folder.c_str(), &busy)) == 0)
          if (!busy) _exit(2);
          else sched_yield();
        // Only a holder is ever here: a second one finds the mark made.
        const int mark = open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (mark < 0) _exit(1);
        close(mark);
        unlink(inside.c_str());
        UnlockFolder(lock, folder.c_str());
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (exit 1: two holders at once)";
  }
  EXPECT_FALSE(PathExists(LockFileIn(folder)));
}

TEST_F(RunLockTest, RootsThatNameOneFolderTakeOneLockWithoutWaiting) {
  std::filesystem::create_directories(At("app/sub"));
  SetPausesSkipped(true);  // a wait on its own lock would give up at once with 8
  UseRoots({".", scratch.path(), ".\\", At("app"), "app\\sub\\..", At("app") + "/"});
  ASSERT_EQ(0, LockTargetRoots());
  EXPECT_EQ(0, pumps) << "no waiting";
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(scratch.path()));
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(At("app")));
  EXPECT_EQ(TryResult::Taken, TryInOtherProcess(At("app/sub")));
  UnlockTargetRoots();
  EXPECT_FALSE(PathExists(LockFileIn(scratch.path())));
  EXPECT_FALSE(PathExists(LockFileIn(At("app"))));
  EXPECT_EQ(TryResult::Taken, TryInOtherProcess(scratch.path()));
  UnlockTargetRoots();  // none held: nothing happens
}

TEST_F(RunLockTest, AMissingRootIsMadeAsTheWorkFolderCreationWould) {
  UseRoots({At("new/deep/root")});
  ASSERT_EQ(0, LockTargetRoots());
  EXPECT_TRUE(FolderExists(At("new/deep/root").c_str()));
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(At("new/deep/root")));
  UnlockTargetRoots();
  EXPECT_TRUE(FolderExists(At("new/deep/root").c_str())) << "the made root stays for the run";
  EXPECT_FALSE(PathExists(LockFileIn(At("new/deep/root"))));
}

// A lock that cannot be taken for another reason than another run (no rights, a medium that
// cannot be written, no room), and a root that cannot be made, give 11 at once; either way no
// lock is held afterwards and the folders made for the roots are gone again.
TEST_F(RunLockTest, FailuresHoldNothingAndChangeNothing) {
  WriteFile(At("file"), "a plain file");
  std::filesystem::create_directory(At("old"));
  const std::vector<std::string> before = Everything();
  struct Case {
    const char* what;
    std::vector<std::string> roots;
    int faultAt;  // the LockFolder call that fails; 0: none
    MessageNumber result;
    FailureCause cause = FailureCause::Other;  // of the lock's failure
  } cases[] = {
      {"first lock", {At("old"), At("new/a")}, 1, kResultFolderLockRefused},
      {"second lock", {At("old"), At("new/a")}, 2, kResultFolderLockRefused},
      {"second lock, both roots made", {At("new/a"), At("new/b")}, 2, kResultFolderLockRefused},
      {"a root below a file", {At("new/a"), At("file/sub")}, 0, kResultFolderLockRefused},
      {"no rights in a root", {At("old"), At("new/a")}, 1, kResultFolderLockRefused, FailureCause::NoRights},
      {"a full disk under a made root", {At("old"), At("new/a")}, 2, kResultFolderLockRefused, FailureCause::DiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseRoots(c.roots);
    if (c.faultAt != 0) ArmFault(FaultKind::Lock, c.faultAt, false, c.cause);
    EXPECT_EQ(c.result, LockTargetRoots());
    DisarmFaults();
    EXPECT_EQ(before, Everything());
    for (const std::string& folder : {At("old"), scratch.path()})
      EXPECT_EQ(TryResult::Taken, TryInOtherProcess(folder)) << folder;
  }
}

TEST_F(RunLockTest, AWaitingRunTakesTheLockOnceTheOtherLetsGo) {
  std::filesystem::create_directory(At("app"));
  LockHolder holder(At("app"));
  ASSERT_TRUE(holder.held());
  recorder->onPump = [&] {
    if (++pumps == 3) holder.Release();
  };
  UseRoots({At("app")});
  ASSERT_EQ(0, LockTargetRoots());
  EXPECT_EQ(3, pumps) << "a pump between tries, the next try succeeds";
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(At("app")));
}

TEST_F(RunLockTest, AWaitingRunStopsWith13WhenTheUserAsks) {
  std::filesystem::create_directories(At("app"));
  LockHolder holder(At("app"));
  ASSERT_TRUE(holder.held());
  const std::vector<std::string> before = Everything();
  recorder->onPump = [&] {
    if (++pumps == 5) AbortRequested = 1;
  };
  UseRoots({At("mine"), At("app")});  // "mine" is made for the run, and goes again
  EXPECT_EQ(kMsgStoppedByUser, LockTargetRoots());
  EXPECT_EQ(5, pumps);
  EXPECT_EQ(before, Everything());
  holder.Release();
  EXPECT_EQ(TryResult::Taken, TryInOtherProcess(At("app")));
}

TEST_F(RunLockTest, AWaitingRunGivesUpWith8AfterAMinute) {
  std::filesystem::create_directories(At("app"));
  LockHolder holder(At("app"));
  ASSERT_TRUE(holder.held());
  SetPausesSkipped(true);
  UseRoots({At("app")});
  EXPECT_EQ(kResultFolderLockBusy, LockTargetRoots());
  EXPECT_EQ(static_cast<int>(kLockWaitMilliseconds / kLockRetryMilliseconds), pumps);
  EXPECT_EQ(TryResult::Busy, TryInOtherProcess(At("app"))) << "the holder still has it";
}

// Two runs whose groups name the same roots in other orders take them in one order, so
// neither holds a lock that the other waits for while it waits for the other's.
TEST_F(RunLockTest, LocksAreTakenInOneOrderWhateverTheGroupsOrder) {
  std::filesystem::create_directories(At("a"));
  std::filesystem::create_directories(At("b"));
  const bool aFirst = FolderIdentity(At("a").c_str()) < FolderIdentity(At("b").c_str());
  const std::string first = At(aFirst ? "a" : "b"), second = At(aFirst ? "b" : "a");
  LockHolder holder(second);
  ASSERT_TRUE(holder.held());
  for (const auto& roots : {std::vector<std::string>{first, second}, {second, first}}) {
    SCOPED_TRACE(roots[0]);
    pumps = 0;
    TryResult firstWhileWaiting = TryResult::Failed;
    recorder->onPump = [&] {
      if (++pumps == 1) firstWhileWaiting = TryInOtherProcess(first);
      if (pumps == 2) AbortRequested = 1;
    };
    UseRoots(roots);
    EXPECT_EQ(kMsgStoppedByUser, LockTargetRoots());
    AbortRequested = 0;
    EXPECT_EQ(TryResult::Busy, firstWhileWaiting) << "the first folder is held while waiting";
  }
}

// ApplyRun holds the locks from the resolved roots to its end, whatever the end is.
TEST_F(RunLockTest, ApplyRunHoldsTheLockFromStartToEnd) {
  struct Case {
    const char* what;
    std::string name, records;
    MessageNumber result;
  } cases[] = {
      {"success", "a.txt", Added("a.txt", "A"), 0},
      {"a failed test pass", "p.bin", Patched("p.bin", "old bytes", "new bytes"), kMsgRequiredFileFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    TryResult during = TryResult::Failed;
    recorder->onPump = [&] {
      // Once the record's line is there: the roots are resolved, the test pass is under way.
      if (during == TryResult::Failed && !recorder->lines.empty() &&
          recorder->lines.back().find(c.name) != std::string::npos)
        during = TryInOtherProcess(scratch.path());
    };
    LoadScript(scratch, SingleGroupScript(c.records));
    TargetFolder = scratch.path();
    EXPECT_EQ(c.result, ApplyRun());
    EXPECT_EQ(TryResult::Busy, during) << "held during the run";
    EXPECT_FALSE(PathExists(LockFileIn(scratch.path()))) << "and let go at its end";
    EXPECT_EQ(TryResult::Taken, TryInOtherProcess(scratch.path()));
  }
}

TEST_F(RunLockTest, ApplyRunWaitsForAnotherRunAndChangesNothingWhenStopped) {
  LoadScript(scratch, SingleGroupScript(Added("a.txt", "A")));
  TargetFolder = At("app");
  std::filesystem::create_directory(At("app"));
  LockHolder holder(At("app"));
  ASSERT_TRUE(holder.held());
  recorder->onPump = [&] {
    if (++pumps == 4) AbortRequested = 1;
  };
  EXPECT_EQ(kMsgStoppedByUser, ApplyRun());
  std::string big5;
  ASSERT_TRUE(Utf8ToBig5("注意，由於使用者自行要求程式中斷", &big5));
  bool logged = false;
  for (const std::string& line : recorder->lines) logged |= line.find(big5) != std::string::npos;
  EXPECT_TRUE(logged) << "message 13 in the log";
  EXPECT_FALSE(PathExists(At("app/a.txt")));
  EXPECT_FALSE(PathExists(At("app/PATCH0.TMP")));
  EXPECT_TRUE(WorkFolders[0].path.empty()) << "no work folder was even named";
}

}  // namespace
