// Links in the target root. Whatever a local user plants below the root (a sub-folder, the
// backup folder or the lock file's name as a symbolic link, or a folder the run uses swapped
// for one while it goes on), the run changes nothing outside the root; a planted link is
// refused before anything changes, with a diagnostic that names it; and a file of the lock's
// name that the run did not make stays.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/run_lock.h"
#include "messages/diagnostics.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "platform/utf8_text.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> diagnostics;
void KeepDiagnostic(const std::string& line) { diagnostics.push_back(line); }

bool Diagnosed(const std::string& piece) {
  for (const std::string& line : diagnostics)
    if (line.find(piece) != std::string::npos) return true;
  return false;
}

// Each test runs on a Big5 patch and on a UTF-8 one (kFeatureUtf8Texts), where the sub-folder
// the patch uses is "süb" and its other spelling, as Windows folds it, "SÜB".
class LinksTest : public FaultFreeTest, public ::testing::WithParamInterface<bool> {
 protected:
  ScratchFolder scratch;
  const bool utf8 = GetParam();
  const ScopedUtf8Patches utf8Patches{utf8};
  // The sub-folder's name, and the same name in upper case.
  const std::string sub = utf8 ? "s\xC3\xBC" "b" : "sub";
  const std::string SUB = utf8 ? "S\xC3\x9C" "B" : "SUB";
  ScopedRecordingFrontEnd recorder;
  fs::path previousFolder = fs::current_path();

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    diagnostics.clear();
    SetDiagnosticSink(KeepDiagnostic);
    fs::current_path(scratch.path());
  }
  void TearDown() override {
    SetDiskChangeObserver(nullptr);
    SetCaseFolding(false);
    SetPausesSkipped(false);
    SetDiagnosticSink(nullptr);
    UnlockTargetRoots();
    fs::current_path(previousFolder);
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  std::string At(const std::string& name) { return scratch / name; }

  // A fresh installation and an outside folder whose names are the ones the run uses, so that
  // anything the run did through a link would show there.
  void Plant() {
    fs::remove_all(At("app"));
    fs::remove_all(At("outside"));
    WriteTree(At("app"), {{"a.dll", "old a"}, {sub + "/b.dll", "old b"}, {"old.txt", "obsolete"}});
    WriteTree(At("outside"), {{"a.dll", "outside a"},
                              {"b.dll", "outside b"},
                              {"new.dat", "outside new"},
                              {"old.txt", "outside old"},
                              {sub + "/b.dll", "outside sub b"},
                              {sub + "/new.dat", "outside sub new"},
                              {"VELUMOR.JNL", "outside journal"},
                              {"keep/x", "outside deeper"}});
  }

  std::string Script() {
    return SingleGroupScript(Patched("a.dll", "old a", "new a") + Patched(sub + "\\b.dll", "old b", "new b") +
                             Added(sub + "\\new.dat", "new file") + Obsolete("old.txt"));
  }

  MessageNumber Run() {
    ResetEngineState();
    LoadScript(scratch, Script());
    TargetFolder = At("app");
    const MessageNumber r = ApplyRun();
    ClosePatchContainer();
    return r;
  }
};

// A link planted before the run, where the run would create, move or delete: refused with 37
// before any file changes, the link named in a diagnostic; also when the link's name is
// another spelling of the patch's name, as Windows finds names.
TEST_P(LinksTest, APlantedLinkIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::string link;    // below app
    const char* points;  // below the scratch folder
    bool folding;
  } cases[] = {
      {"the backup folder", "backup", "outside", false},
      {"a sub-folder of the backup folder", "backup/" + sub, "outside", false},
      {"a sub-folder of a file's name", sub, "outside", false},
      {"a target file", "a.dll", "outside/a.dll", false},
      {"the backup folder in another case", "BACKUP", "outside", true},
      {"a sub-folder in another case", SUB, "outside", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plant();
    if (c.link == sub || c.link == SUB) {
      fs::remove_all(At("app/" + sub));
      WriteFile(At("outside/b.dll"), "old b");  // the old version, so that it would be patched
    } else if (c.link == "a.dll") {
      fs::remove(At("app/a.dll"));
      WriteFile(At("outside/a.dll"), "old a");  // the old version, so that it would be patched
    }
    fs::create_directories(fs::path(At("app/" + c.link)).parent_path());
    fs::create_symlink(At(c.points), At("app/" + c.link));
    const auto outside = Snapshot(At("outside"));
    const auto app = Snapshot(At("app"));
    diagnostics.clear();
    SetCaseFolding(c.folding);
    EXPECT_EQ(kMsgStructureError, Run());
    SetCaseFolding(false);
    EXPECT_EQ("", Differences(outside, Snapshot(At("outside"))));
    EXPECT_EQ("", Differences(app, Snapshot(At("app"))));
    EXPECT_TRUE(Diagnosed(At("app/" + c.link) + ", a symbolic link")) << c.link;
  }
}

// VELUMOR.LCK as a link (dangling, or to a folder), in any case: the lock is refused at once
// with 11 and nothing is made where the link points. A folder of that name: the same.
TEST_P(LinksTest, ALockNameTakenByALinkOrFolderFailsAtOnceWith11) {
  struct Case {
    const char* what;
    const char* name;
    bool folding;
    bool folder;  // a folder of that name instead of a link
  } cases[] = {
      {"dangling link", "VELUMOR.LCK", false, false},
      {"dangling link in another case", "velumor.Lck", true, false},
      {"folder", "VELUMOR.LCK", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plant();
    const std::string at = At("app/" + std::string(c.name));
    if (c.folder)
      fs::create_directory(at);
    else
      fs::create_symlink(At("outside/made-by-the-lock"), at);
    const auto outside = Snapshot(At("outside"));
    const auto app = Snapshot(At("app"));
    diagnostics.clear();
    int pumps = 0;
    recorder->onPump = [&] { ++pumps; };
    SetCaseFolding(c.folding);
    EXPECT_EQ(kResultFolderLockRefused, Run());
    SetCaseFolding(false);
    EXPECT_LT(pumps, 30) << "no waiting";
    EXPECT_EQ("", Differences(outside, Snapshot(At("outside"))));
    EXPECT_EQ("", Differences(app, Snapshot(At("app"))));
    EXPECT_TRUE(Diagnosed("the lock file " + At("app") + "\\VELUMOR.LCK")) << (diagnostics.empty() ? "" : diagnostics[0]);
  }
}

// A user's own file of the lock's name, also a read-only one: the run takes the lock on it,
// succeeds at once, and leaves the file as it was.
TEST_P(LinksTest, AUsersFileOfTheLocksNameIsHeldAndKept) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    Plant();
    WriteFile(At("app/VELUMOR.LCK"), "the user's notes");
    if (readOnly) fs::permissions(At("app/VELUMOR.LCK"), fs::perms::owner_read);
    SetPausesSkipped(true);
    int pumps = 0;
    recorder->onPump = [&] { ++pumps; };
    EXPECT_EQ(0, Run());
    EXPECT_EQ("the user's notes", ReadFile(At("app/VELUMOR.LCK")));
    EXPECT_EQ("new a", ReadFile(At("app/a.dll")));
    EXPECT_LT(pumps, 50) << "no waiting for a lock that nobody holds";
    fs::permissions(At("app/VELUMOR.LCK"), fs::perms::owner_all);
  }
}

// The platform layer's guard, call by call: below a guarded root no change goes through a
// link on the way (each refused, the link named), while the same calls without the guard go
// through it (what the guard is for).
TEST_P(LinksTest, NoChangeBelowAGuardedRootGoesThroughALink) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& through)> change;  // true when it succeeded
  } cases[] = {
      {"create a file", [](const std::string& p) { const FileHandle f = CreateNewFile((p + "\\made").c_str()); CloseFile(f); return f != 0; }},
      {"open for writing", [](const std::string& p) { const FileHandle f = OpenFileReadWrite((p + "\\a.dll").c_str()); CloseFile(f); return f != 0; }},
      {"delete", [](const std::string& p) { return ForceDeleteFile((p + "\\a.dll").c_str()); }},
      {"move out", [](const std::string& p) { return MoveFileTo((p + "\\a.dll").c_str(), "app\\moved-out"); }},
      {"move in", [](const std::string& p) { return MoveFileTo("app\\mine", (p + "\\moved-in").c_str()); }},
      {"create a folder", [](const std::string& p) { return CreateFolder((p + "\\made").c_str()); }},
      {"remove a folder", [](const std::string& p) { return RemoveFolder((p + "\\keep\\empty").c_str()); }},
  };
  for (const bool guarded : {true, false}) {
    for (const bool folding : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (guarded ? ", guarded" : ", not guarded") + (folding ? ", folded" : ""));
        Plant();
        fs::create_directory(At("outside/keep/empty"));
        WriteFile(At("app/mine"), "mine");
        fs::create_symlink(At("outside"), At("app/link"));
        const auto outside = Snapshot(At("outside"));
        SetCaseFolding(folding);
        if (guarded) GuardFolder("app");
        const std::string through = folding ? "app\\LINK" : "app\\link";
        const bool changed = c.change(through);
        const std::string refused = RefusedLinkPath();
        ReleaseGuardedFolders();
        SetCaseFolding(false);
        if (guarded) {
          EXPECT_FALSE(changed);
          EXPECT_EQ("", Differences(outside, Snapshot(At("outside"))));
          EXPECT_EQ("app/link", refused);
        } else {
          EXPECT_TRUE(changed) << "fixture: unguarded, the change goes through the link";
        }
      }
    }
  }
  // What lies below the root's own folders still changes as ever, and ".." never leaves it.
  Plant();
  GuardFolder("app");
  SetUtf8Names(utf8);
  EXPECT_TRUE(MoveFileTo(("app\\" + sub + "\\b.dll").c_str(), "app\\b.dll"));
  EXPECT_TRUE(CreateFolder(("app\\" + sub + "\\new").c_str()));
  EXPECT_FALSE(ForceDeleteFile(("app\\" + sub + "\\..\\..\\outside\\a.dll").c_str()));
  SetUtf8Names(false);
  ReleaseGuardedFolders();
  EXPECT_EQ("outside a", ReadFile(At("outside/a.dll")));
  EXPECT_EQ("old b", ReadFile(At("app/b.dll")));
}

// Another process swaps a folder the run uses for a link to a folder outside the root, at
// every change of the disk in turn (the run stopped there while it does), for each folder in
// turn: the work folder and its sub-folder, a target sub-folder, the backup folder and its
// sub-folder. Nothing outside the root changes, whatever the run then does, and each file's
// old version is still below the root where its new one is not in place.
std::string swapFolder;  // the folder to swap, below the target root
int changesBeforeTheSwap = 0;
std::string swapRoot, swapOutside;

void SwapInAnotherProcess() {
  const pid_t child = fork();
  if (child == 0) {
    const std::string folder = swapRoot + "/" + swapFolder;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error))) fs::rename(folder, folder + ".aside", error);
    if (fs::is_directory(fs::path(folder).parent_path())) fs::create_directory_symlink(swapOutside, folder, error);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

void SwapAtTheNthChange(const char*, bool) {
  if (--changesBeforeTheSwap == 0) SwapInAnotherProcess();
}

int changesCounted = 0;
void CountChanges(const char*, bool) { ++changesCounted; }

TEST_P(LinksTest, AFolderSwappedForALinkDuringTheRunChangesNothingOutside) {
  Plant();
  changesCounted = 0;
  SetDiskChangeObserver(CountChanges);
  ASSERT_EQ(0, Run());
  SetDiskChangeObserver(nullptr);
  const int changes = changesCounted;
  ASSERT_GT(changes, 10);
  swapRoot = At("app");
  swapOutside = At("outside");
  int swapsMade = 0;
  for (const std::string& folder : {std::string("PATCH0.TMP"), "PATCH0.TMP/" + sub, sub, std::string("backup"), "backup/" + sub}) {
    for (int n = 1; n <= changes; ++n) {
      SCOPED_TRACE(folder + " swapped before change " + std::to_string(n));
      Plant();
      const auto outside = Snapshot(At("outside"));
      swapFolder = folder;
      changesBeforeTheSwap = n;
      SetDiskChangeObserver(SwapAtTheNthChange);
      Run();
      SetDiskChangeObserver(nullptr);
      if (changesBeforeTheSwap <= 0) ++swapsMade;
      ASSERT_EQ("", Differences(outside, Snapshot(At("outside"))));
      const auto app = Snapshot(At("app"));
      for (const auto& [name, oldBytes, newBytes] : {std::tuple<std::string, std::string, std::string>{"a.dll", "old a", "new a"},
                                                     {sub + "/b.dll", "old b", "new b"},
                                                     {"old.txt", "obsolete", ""}}) {
        const auto holds = [](const std::string& what, const std::string& bytes) {
          return what.size() > bytes.size() && what.compare(what.size() - bytes.size() - 1, std::string::npos, " " + bytes) == 0;
        };
        bool kept = !newBytes.empty() && app.count(name) && holds(app.at(name), newBytes);
        for (const auto& [path, what] : app) kept |= holds(what, oldBytes);
        EXPECT_TRUE(kept) << name << " is lost";
      }
    }
  }
  EXPECT_GT(swapsMade, 5 * changes / 2) << "fixture: most runs met the swap";
}

INSTANTIATE_TEST_SUITE_P(, LinksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Utf8Patch" : "Big5Patch"; });

}  // namespace
