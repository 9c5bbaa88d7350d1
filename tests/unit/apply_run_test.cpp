// The apply run over real folders: target roots of every location kind, work folders,
// staging of whole files, the passes in their order, abort, and what the target root holds
// afterwards.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/target_roots.h"
#include "messages/diagnostics.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/journal.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

std::string Big5(const std::string& utf8) {
  std::string big5;
  EXPECT_TRUE(Utf8ToBig5(utf8, &big5)) << utf8;
  return big5;
}

// The names in a folder, sorted.
// The backup folder "backup" of the scripts here, when it holds nothing but the run's record
// (a run that only added files makes it for that): the record has tests of its own
// (undo_test.cpp), and these are about the rest of the root.
bool HoldsOnlyTheRunRecord(const std::filesystem::path& folder) {
  if (folder.filename() != "backup" || !std::filesystem::is_directory(folder)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (!IsRunRecordName(entry.path().filename().string())) return false;
  return true;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (!HoldsOnlyTheRunRecord(entry.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file below a folder, as relative path ('/' between components) -> contents.
Tree ReadTreeOf(const std::string& folder) {
  Tree tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file() && !HoldsOnlyTheRunRecord(e.path().parent_path()))
      tree[std::filesystem::relative(e.path(), folder).generic_string()] = ReadFile(e.path().string());
  return tree;
}

// Fresh engine, log and front end for every test; the current folder is the scratch folder.
class ApplyRunTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  std::filesystem::path previousFolder = std::filesystem::current_path();

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    SetRegistryStorePath("");
    SetWindowsFolderPath("");
    SetSystemFolderPath("");
    std::filesystem::current_path(scratch.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previousFolder);
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  std::string At(const std::string& name) { return scratch / name; }

  void UseRegistry(const std::string& regText) {
    WriteFile(At("registry.reg"), regText);
    SetRegistryStorePath(At("registry.reg"));
  }

  bool LogHas(const std::string& utf8Piece) {
    const std::string piece = Big5(utf8Piece);
    for (const std::string& line : recorder->lines)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
};

ScriptGroup GivenFolderGroup(const std::string& records, const std::string& backup = "backup") {
  ScriptGroup group;
  group.location.kind = kGivenFolder;
  group.backupFolderName = backup;
  group.records = records;
  return group;
}

TEST_F(ApplyRunTest, GivenFolderRootsAndWhatTheTargetBoxShows) {
  WriteFile(At("app/main.exe"), "x");
  struct Case {
    std::string targetFolder, root, shown;
  } cases[] = {
      {".", ".", "."},
      {".\\", ".\\", ""},
      {".\\app", ".\\app", "app"},
      {"app\\main.exe", "app\\", "app\\"},  // a file stands for its folder
      {"main.exe", "main.exe", "main.exe"},  // missing here: unchanged
      {At("app"), At("app"), At("app")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetFolder);
    LoadScript(scratch, SingleGroupScript(""));
    TargetFolder = c.targetFolder;
    ASSERT_EQ(0, ResolveTargetRoots());
    EXPECT_EQ(0, Groups.lastGroup);
    EXPECT_EQ(c.root, Groups.targetRoot[0]);
    EXPECT_EQ(c.shown, recorder->controlTexts[TargetBox]);
  }
}

TEST_F(ApplyRunTest, RegistryAndSystemFolderRoots) {
  WriteFile(At("App/main.exe"), "x");
  WriteFile(At("main.exe"), "x");
  UseRegistry("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\r\n"
              "\"File\"=\"" + At("App/main.exe") + "\"\r\n"
              "\"Folder\"=\"" + At("App") + "\"\r\n"
              "\"Bare\"=\"main.exe\"\r\n"
              "\"Relative\"=\"App\\\\main.exe\"\r\n"
              "\"Nul\"=hex(1):00\r\n"
              "@=\"" + At("App") + "\"\r\n");
  SetWindowsFolderPath(At("win"));
  SetSystemFolderPath(At("win/system"));
  struct Case {
    const char* what;
    ScriptLocation location;
    MessageNumber result;
    std::string root;
  } cases[] = {
      {"value naming a file", {kRegistryPath, 0, 0x80000002, "Software\\Acme", "File"}, 0, At("App") + "/"},
      {"value naming a folder", {kRegistryPath, 0, 0x80000002, "Software\\Acme", "Folder"}, 0, At("App")},
      {"default value", {kRegistryPath, 0, 0x80000002, "Software\\Acme", ""}, 0, At("App")},
      {"bare file name in the current folder", {kRegistryPath, 0, 0x80000002, "Software\\Acme", "Bare"}, 0, "."},
      {"relative value with backslashes", {kRegistryPath, 0, 0x80000002, "Software\\Acme", "Relative"}, 0, "App\\"},
      {"missing value", {kRegistryPath, 0, 0x80000002, "Software\\Acme", "Missing"}, kMsgInstallPathNotFound, ""},
      {"value of one NUL byte", {kRegistryPath, 0, 0x80000002, "Software\\Acme", "Nul"}, kMsgInstallPathNotFound, ""},
      {"missing key", {kRegistryPath, 0, 0x80000002, "Software\\Nobody", "File"}, kMsgInstallPathNotFound, ""},
      {"Windows folder", {kWindowsFolder, 0, 0, "", ""}, 0, At("win")},
      {"System folder", {kSystemFolder, 0, 0, "", ""}, 0, At("win/system")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptGroup group = GivenFolderGroup("");
    group.location = c.location;
    LoadScript(scratch, ScriptOf({group}));
    EXPECT_EQ(c.result, ResolveTargetRoots());
    if (c.result == 0) {
      EXPECT_EQ(c.root, Groups.targetRoot[0]);
    }
  }
}

TEST_F(ApplyRunTest, SeveralLocationsAndTheirGroupBodies) {
  // Group 1 has an unknown kind: it takes group 0's root. The target box ends on the last.
  SetWindowsFolderPath(At("win"));
  ScriptGroup first = GivenFolderGroup(Added("a.txt", "A"));
  ScriptGroup second = GivenFolderGroup(Added("b.txt", "B"));
  second.location.kind = 9;
  ScriptGroup third = GivenFolderGroup(Added("c.txt", "C"), "old");
  third.location.kind = kWindowsFolder;
  TargetFolder = At("app");
  LoadScript(scratch, ScriptOf({first, second, third}));

  ASSERT_EQ(0, ApplyRun());
  EXPECT_EQ(2, Groups.lastGroup);
  EXPECT_EQ(At("app"), Groups.targetRoot[1]);
  EXPECT_EQ(At("win"), recorder->controlTexts[TargetBox]);
  EXPECT_EQ("A", ReadFile(At("app/a.txt")));
  EXPECT_EQ("B", ReadFile(At("app/b.txt")));
  EXPECT_EQ("C", ReadFile(At("win/c.txt")));
  // One root, two groups: two work folders, both gone after the commit.
  EXPECT_EQ(At("app") + "\\PATCH0.TMP", WorkFolders[0].path);
  EXPECT_EQ(At("app") + "\\PATCH1.TMP", WorkFolders[1].path);
  EXPECT_FALSE(PathExists(At("app/PATCH0.TMP")));
  EXPECT_FALSE(PathExists(At("app/PATCH1.TMP")));
}

TEST_F(ApplyRunTest, MoreThanTwentyLocationRecordsAreRefused) {
  std::vector<ScriptGroup> groups(21, GivenFolderGroup(""));
  LoadScript(scratch, ScriptOf(groups));
  EXPECT_EQ(kMsgPatchBroken, ResolveTargetRoots());
  groups.pop_back();
  LoadScript(scratch, ScriptOf(groups));
  EXPECT_EQ(0, ResolveTargetRoots());
  EXPECT_EQ(19, Groups.lastGroup);
}

// Paths are root + "\" + name, so an empty root would put every path at the root of the
// drive. Each case is checked with ResolveTargetRoots first: a run on an empty root would
// write there.
TEST_F(ApplyRunTest, NoGroupEverGetsAnEmptyRoot) {
  ScriptGroup windows = GivenFolderGroup(Added("a.txt", "A"));
  windows.location.kind = kWindowsFolder;
  ScriptGroup system = windows;
  system.location.kind = kSystemFolder;
  ScriptGroup unknown = windows;
  unknown.location.kind = 9;
  struct Case {
    const char* what;
    std::vector<ScriptGroup> groups;
    std::string targetFolder;
    MessageNumber result;
    int lastGroup;  // as resolved before the refusal
  } cases[] = {
      {"a first location of unknown kind, before any run set a root", {unknown}, ".", kMsgStructureError, -1},
      {"no Windows folder (velumor-apply without --windows-dir)", {windows}, ".", kResultTargetFolderUnknown, -1},
      {"no System folder", {system}, ".", kResultTargetFolderUnknown, -1},
      {"an empty given folder", {GivenFolderGroup(Added("a.txt", "A"))}, "", kResultTargetFolderUnknown, -1},
      {"no Windows folder for the second group", {GivenFolderGroup(Added("b.txt", "B")), windows}, At("app"), kResultTargetFolderUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    recorder->lines.clear();
    TargetFolder = c.targetFolder;
    LoadScript(scratch, ScriptOf(c.groups));
    ASSERT_EQ(c.result, ResolveTargetRoots());
    EXPECT_EQ(c.lastGroup, Groups.lastGroup);
    EXPECT_EQ(c.result, ApplyRun());
    EXPECT_TRUE(LogHas(c.result == kMsgStructureError ? "內部檔案的結構處理發生了錯誤" : "搜尋目標軟體的「安裝路徑」"));
    EXPECT_TRUE(WorkFolders[0].path.empty()) << "refused before any pass";
    EXPECT_EQ((std::vector<std::string>{"Patchname.exe"}), Entries(scratch.path()));
  }

  // A root that a run left is reused as before.
  ResetEngineState();
  CurrentTargetRoot = At("app");
  LoadScript(scratch, ScriptOf({unknown}));
  ASSERT_EQ(0, ResolveTargetRoots());
  EXPECT_EQ(At("app"), Groups.targetRoot[0]);
}

TEST_F(ApplyRunTest, RegistryFailureEndsTheRunBeforeAnyWorkFolder) {
  ScriptGroup group = GivenFolderGroup(Added("a.txt", "A"));
  group.location = {kRegistryPath, 0, 0x80000002, "Software\\Acme", "InstallPath"};
  LoadScript(scratch, ScriptOf({group}));
  EXPECT_EQ(kMsgInstallPathNotFound, ApplyRun());
  EXPECT_TRUE(WorkFolders[0].path.empty());
  EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
  EXPECT_TRUE(LogHas("正在檢查更新程式檔案"));        // 30
  EXPECT_TRUE(LogHas("搜尋目標軟體的「安裝路徑」"));  // 40
}

TEST_F(ApplyRunTest, WorkFolderNames) {
  std::string folder;
  std::filesystem::create_directories(At("root/PATCH0.TMP"));
  std::filesystem::create_directories(At("root/PATCH1.TMP"));
  EXPECT_EQ(0, CreateWorkFolder(At("root"), &folder));
  EXPECT_EQ(At("root") + "\\PATCH2.TMP", folder);
  EXPECT_TRUE(FolderExists(folder.c_str()));

  // Names taken by anything else are passed over: they may be planted, and must not block
  // the folder for good.
  WriteFile(At("taken/PATCH0.TMP"), "a plain file");
  std::filesystem::create_symlink(At("nowhere"), At("taken/patch1.tmp"));
  std::filesystem::create_directory_symlink(At("root"), At("taken/PATCH2.TMP"));
  EXPECT_EQ(0, CreateWorkFolder(At("taken"), &folder));
  EXPECT_EQ(At("taken") + "\\PATCH3.TMP", folder);
  EXPECT_TRUE(FolderExists(folder.c_str()));
  EXPECT_EQ("a plain file", ReadFile(At("taken/PATCH0.TMP")));
  EXPECT_FALSE(PathExists(At("nowhere")));

  std::filesystem::create_directories(At("blocked"));
  ArmFault(FaultKind::CreateFolder, 1, true);
  EXPECT_EQ(kMsgCannotCreateWorkFolder, CreateWorkFolder(At("blocked"), &folder));
  DisarmFaults();
  EXPECT_EQ(At("blocked") + "\\PATCH0.TMP", folder) << "the failed name is handed back too";

  EXPECT_EQ(0, CreateWorkFolder(At("new/deep/root"), &folder)) << "a missing root is created";
  EXPECT_TRUE(FolderExists(At("new/deep/root/PATCH0.TMP").c_str()));
}

TEST_F(ApplyRunTest, ScratchFilesAlternateWhateverHappenedBefore) {
  std::string first, second, third;
  FileHandle a = CreateScratchFile(At("work"), &first);
  FileHandle b = CreateScratchFile(At("work"), &second);
  ArmFault(FaultKind::Create, 1);
  FileHandle c = CreateScratchFile(At("work"), &third);  // fails, but still flips
  DisarmFaults();
  std::string fourth;
  FileHandle d = CreateScratchFile(At("work"), &fourth);
  EXPECT_NE(0u, a);
  EXPECT_NE(0u, b);
  EXPECT_EQ(0u, c);
  EXPECT_NE(0u, d);
  EXPECT_EQ(At("work") + "\\BINTMP2.TMP", first);
  EXPECT_EQ(At("work") + "\\BINTMP1.TMP", second);
  EXPECT_EQ(first, third);
  EXPECT_EQ(second, fourth) << "a stale file of that name is deleted first";
  for (FileHandle f : {a, b, d}) CloseFile(f);
}

TEST_F(ApplyRunTest, AddedFilesInSubFoldersAreStagedCommittedAndLogged) {
  const std::string script =
      SingleGroupScript(Added("sub\\dir\\new.dat", "new data") + Added("empty.txt", ""));
  LoadScript(scratch, script);
  ASSERT_EQ(0, ApplyRun());
  EXPECT_EQ("new data", ReadFile(At("sub/dir/new.dat")));
  EXPECT_TRUE(PathExists(At("empty.txt")));
  EXPECT_FALSE(PathExists(At("PATCH0.TMP"))) << "the emptied work folder is gone";

  // 30 ends in two line ends: its line, then an empty entry; then one line per file, 20 and
  // 36 sharing it.
  const std::vector<std::string>& lines = recorder->lines;
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(Big5("正在檢查更新程式檔案，是否真的能夠被套用 :"), lines[0]);
  EXPECT_EQ("", lines[1]);
  EXPECT_EQ(Big5("目前正執行 「sub\\dir\\new.dat」 檔案的更新 : 完畢"), lines[2]);
  EXPECT_EQ(Big5("目前正執行 「empty.txt」 檔案的更新 : 完畢"), lines[3]);

  // A second run in the same process reuses the recorded work folder name; the files of the
  // first run are already there byte for byte, so nothing is staged, nothing goes into the
  // backup folder (where only the old versions belong) and the first run's record stays as
  // it is. The log is what it was.
  const std::string record = ReadFile(At("backup/VELUMOR.U00"));
  ASSERT_FALSE(record.empty());
  recorder->lines.clear();
  LoadScript(scratch, script);
  ASSERT_EQ(0, ApplyRun());
  EXPECT_EQ(".\\PATCH0.TMP", WorkFolders[0].path);
  EXPECT_FALSE(PathExists(At("backup/sub")));
  EXPECT_FALSE(PathExists(At("backup/empty.txt")));
  EXPECT_EQ(record, ReadFile(At("backup/VELUMOR.U00")));
  EXPECT_EQ("new data", ReadFile(At("sub/dir/new.dat")));
  EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(Big5("目前正執行 「sub\\dir\\new.dat」 檔案的更新 : 完畢"), lines[2]);
}

// A group of obsolete files only stages nothing; its work folder goes with the clean-up.
TEST_F(ApplyRunTest, AGroupThatStagesNothingLeavesNoWorkFolder) {
  WriteFile(At("old.txt"), "no longer wanted");
  LoadScript(scratch, SingleGroupScript(Obsolete("old.txt")));
  ASSERT_EQ(0, ApplyRun());
  EXPECT_EQ("no longer wanted", ReadFile(At("backup/old.txt")));
  EXPECT_FALSE(PathExists(At("old.txt")));
  EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
}

// The window stays open after a failed run, and the user may try another folder. A work
// folder recorded by an earlier run serves a later one only in the same target root and only
// if it was made: the retry stages in its own root, and nothing appears in the folders tried
// before.
TEST_F(ApplyRunTest, ARetryInAnotherFolderStagesThere) {
  const std::string script = SingleGroupScript(Added("a.txt", "A"));
  std::filesystem::create_directories(At("blocked"));
  TargetFolder = At("blocked");
  LoadScript(scratch, script);
  ArmFault(FaultKind::CreateFolder, 1, true);  // no folder can be made there
  EXPECT_EQ(kMsgCannotCreateWorkFolder, ApplyRun());
  DisarmFaults();

  const struct {
    const char* what;
    const char* root;
  } retries[] = {{"after a failed creation", "app"}, {"after a run that succeeded", "other"}};
  for (const auto& retry : retries) {
    SCOPED_TRACE(retry.what);
    TargetFolder = At(retry.root);
    LoadScript(scratch, script);
    ASSERT_EQ(0, ApplyRun());
    EXPECT_EQ(At(retry.root) + "\\PATCH0.TMP", WorkFolders[0].path);
    EXPECT_EQ("A", ReadFile(At(retry.root) + "/a.txt"));
  }
  EXPECT_TRUE(Entries(At("blocked")).empty());
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), Entries(At("app")));

  // The same root again still finds the obstacle.
  TargetFolder = At("blocked");
  LoadScript(scratch, script);
  ArmFault(FaultKind::CreateFolder, 1, true);
  EXPECT_EQ(kMsgCannotCreateWorkFolder, ApplyRun());
  DisarmFaults();
}

TEST_F(ApplyRunTest, AbortDuringTheTestPassUndoesEverything) {
  LoadScript(scratch, SingleGroupScript(Added("a.txt", "A") + Added("b.txt", "B")));
  int pumps = 0;
  recorder->onPump = [&] {
    if (++pumps == 3) AbortRequested = 1;  // somewhere in the test pass, after a.txt began
  };
  EXPECT_EQ(kMsgStoppedByUser, ApplyRun());
  EXPECT_FALSE(PathExists(At("a.txt")));
  EXPECT_FALSE(PathExists(At("b.txt")));
  EXPECT_FALSE(PathExists(At("PATCH0.TMP"))) << "the clean-up removed what was staged";
  EXPECT_TRUE(LogHas("注意，由於使用者自行要求程式中斷"));  // 13
}

TEST_F(ApplyRunTest, StagingFailuresGive38AndLeaveNothingBehind) {
  for (FaultKind kind : {FaultKind::Create, FaultKind::Write, FaultKind::Read}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ResetEngineState();
    LoadScript(scratch, SingleGroupScript(Added("a.txt", std::string(100000, 'a'))));
    // Fail the first call of this kind once the file's line is logged, that is in staging.
    bool armed = false;
    recorder->onPump = [&] {
      if (!armed && !recorder->lines.empty() && recorder->lines.back().find("a.txt") != std::string::npos) {
        ArmFault(kind, 1);
        armed = true;
      }
    };
    EXPECT_EQ(kMsgDiskFull, ApplyRun());
    EXPECT_TRUE(FaultFired(kind));
    DisarmFaults();
    EXPECT_FALSE(PathExists(At("a.txt")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
  }
}

TEST_F(ApplyRunTest, NamesThatLeaveTheTargetRootAreRefused) {
  struct Case {
    const char* what;
    std::string records;
    std::string backup;
  } cases[] = {
      {"file name with ..", Added("..\\escaped.txt", "x"), "backup"},
      {"absolute file name", Added("/tmp/escaped.txt", "x"), "backup"},
      {"file name naming a drive", Added("C:escaped.txt", "x"), "backup"},
      {"backup folder with ..", Added("fine.txt", "x"), "..\\backup"},
      {"empty backup folder", Added("fine.txt", "x"), ""},
  };
  std::filesystem::create_directories(At("root"));
  TargetFolder = At("root");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    TargetFolder = At("root");
    LoadScript(scratch, ScriptOf({GivenFolderGroup(c.records, c.backup)}));
    EXPECT_EQ(kMsgStructureError, ApplyRun());
    EXPECT_FALSE(PathExists(At("escaped.txt")));
    EXPECT_FALSE(PathExists(At("root/fine.txt")));
  }
}

// A backup folder that Windows reads as the target root made the commit take each installed
// file for a stale backup of itself and delete it; one in a work folder, or a file name in
// one, moved staged files about and still reported success.
TEST_F(ApplyRunTest, BackupFoldersAndNamesInTheRootOrAWorkFolderAreRefused) {
  struct Case {
    std::string backup;
    std::string records;
  } cases[] = {
      {".", Added("app.txt", "new")},
      {".\\", Added("app.txt", "new")},
      {"sub\\..\\.", Added("app.txt", "new")},
      {". ", Added("app.txt", "new")},
      {"...", Added("app.txt", "new")},
      {"PATCH0.TMP", Added("app.txt", "new")},
      {"patch3.tmp\\old", Added("app.txt", "new")},
      {"backup", Added("PATCH0.TMP\\app.txt", "new")},
      {"backup", Added("app.txt", "new") + Obsolete("Patch0.tmp\\app.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("backup \"" + c.backup + "\"");
    ResetEngineState();
    std::filesystem::remove_all(At("root"));
    WriteFile(At("root/app.txt"), "installed");
    TargetFolder = At("root");
    LoadScript(scratch, ScriptOf({GivenFolderGroup(c.records, c.backup)}));
    EXPECT_EQ(kMsgStructureError, ApplyRun());
    EXPECT_EQ((std::vector<std::string>{"app.txt"}), Entries(At("root")));
    EXPECT_EQ("installed", ReadFile(At("root/app.txt")));
  }
}

TEST_F(ApplyRunTest, DamagedScriptsEndWithAMessageNumber) {
  struct Case {
    const char* what;
    std::string script;
    MessageNumber result;
  } cases[] = {
      {"empty script", "", kMsgPatchBroken},
      {"location head cut short", std::string(1, '\0'), kMsgPatchBroken},
      {"no backup folder name", std::string("\0\0", 2), kMsgPatchBroken},
      {"group without EndOfGroup", std::string("\0\0\x06" "backup", 9), kMsgStructureError},
      {"kind 4", std::string("\0\0\x06" "backup\x04", 10), kMsgStructureError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    LoadScript(scratch, c.script);
    EXPECT_EQ(c.result, ApplyRun());
  }
}

std::set<int> groupsVisited;

MessageNumber NoteGroup(int group, RecordKind) {
  groupsVisited.insert(group);
  return 0;
}

// A walk that visits every group (the rollback's, the deferral's) must not stop at a group
// whose backup folder name cannot be read: the groups after it still need their turn.
TEST_F(ApplyRunTest, AWalkOverEveryGroupGoesOnAfterAFailedRead) {
  LoadScript(scratch, ScriptOf({GivenFolderGroup(Added("a.txt", "A")), GivenFolderGroup(Added("b.txt", "B")),
                                GivenFolderGroup(Added("c.txt", "C"))}));
  TargetFolder = At("app");
  ASSERT_EQ(0, ResolveTargetRoots());
  groupsVisited.clear();
  ArmFault(FaultKind::Read, 1);  // group 0's backup folder name
  EXPECT_EQ(kMsgPatchBroken, ForEachGroup(NoteGroup, false));
  EXPECT_TRUE(FaultFired(FaultKind::Read));
  EXPECT_EQ((std::set<int>{1, 2}), groupsVisited);
}

std::vector<std::string> changedPaths;

void NoteChangedPath(const char* nativePath, bool) {
  if (nativePath != nullptr) changedPaths.push_back(nativePath);
}

// The test, commit and registry passes end at their first failure: nothing more happens for
// the groups after it. The test pass stages none of their files, the commit moves none of
// them, and the registry pass writes none of their values (which no rollback takes back).
TEST_F(ApplyRunTest, APassThatFailsInOneGroupDoesNothingForTheGroupsAfterIt) {
  constexpr std::uint32_t kHklm = 0x80000002, kHkcu = 0x80000001, kRegSz = 1;
  UseRegistry("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\r\n\"InstallPath\"=\"C:\\\\App\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Acme]\r\n");
  SetWindowsFolderPath(At("win"));
  const auto block = [&](const char* condition, const char* value) {
    RegistryBlockRecord b;
    b.rootKey = kHklm;
    b.subKey = "Software\\Acme";
    b.valueName = condition;
    b.operations = {OpenKey(kHkcu, "Software\\Acme"), SetValue(value, kRegSz, std::string("1", 2))};
    return Encoded(b);
  };
  ScriptGroup second = GivenFolderGroup(Added("b.txt", "new b") + block("InstallPath", "Second"), "old");
  second.location.kind = kWindowsFolder;
  const std::string patchedA = Patched("a.dll", "old a", "new a");
  struct Case {
    const char* what;
    std::string firstRecords;
    MessageNumber result;
    bool secondStaged, secondCommitted;  // as far as the passes before the failing one went
  } cases[] = {
      {"the test pass: a required file is missing", patchedA + Patched("c.dll", "old c", "new c"),
       kMsgRequiredFileFailed, false, false},
      {"the commit pass: a backup path taken twice", patchedA + Obsolete("a.dll"), kResultBackupPathTaken, true,
       false},
      {"the registry pass: a condition value is missing", patchedA + block("Missing", "First"),
       kResultRegistryConditionUnmet, true, true},
  };
  const std::string stagedB = At("win/PATCH0.TMP/b.txt"), targetB = At("win/b.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    std::filesystem::remove_all(At("app"));
    std::filesystem::remove_all(At("win"));
    WriteFile(At("app/a.dll"), "old a");
    std::filesystem::create_directories(At("win"));
    TargetFolder = At("app");
    LoadScript(scratch, ScriptOf({GivenFolderGroup(c.firstRecords), second}));
    changedPaths.clear();
    SetDiskChangeObserver(NoteChangedPath);
    const MessageNumber result = ApplyRun();
    SetDiskChangeObserver(nullptr);
    EXPECT_EQ(c.result, result);
    const auto changed = [](const std::string& path) {
      return std::find(changedPaths.begin(), changedPaths.end(), path) != changedPaths.end();
    };
    EXPECT_EQ(c.secondStaged, changed(stagedB));
    EXPECT_EQ(c.secondCommitted, changed(targetB));
    EXPECT_EQ(std::string::npos, ReadFile(At("registry.reg")).find("Second")) << "a value of the second group";
    EXPECT_EQ("old a", ReadFile(At("app/a.dll")));
    EXPECT_FALSE(PathExists(targetB));
  }
}

// What earlier runs left in the target root: their own work folders go (a journal says whose
// they are), anything else stays as it is, and the run stages beside it: a folder without a
// journal, a damaged journal (which may be planted), a file of a work folder's name.
TEST_F(ApplyRunTest, WhatEarlierRunsLeftIsSettledBeforeStaging) {
  const std::string stagingJournal = std::string("VLJ1") + std::string(12, '\0');
  const std::string damagedJournal = std::string("VLJ?") + std::string(12, '\0');
  struct Case {
    const char* what;
    Tree before;
    const char* emptyFolder;
    MessageNumber result;
    std::vector<std::string> entries;  // of the root afterwards
    const char* workFolder;            // where this run staged, or nullptr when it did not
  } cases[] = {
      {"a run cut short while staging",
       {{"PATCH0.TMP/VELUMOR.JNL", stagingJournal}, {"PATCH0.TMP/a.txt", "half staged"}},
       nullptr, 0, {"a.txt"}, "PATCH0.TMP"},
      {"an empty work folder without a journal", {}, "PATCH3.TMP", 0, {"a.txt"}, "PATCH0.TMP"},
      {"another program's folder", {{"PATCH0.TMP/theirs.txt", "theirs"}}, nullptr, 0,
       {"PATCH0.TMP", "a.txt"}, "PATCH1.TMP"},
      {"a damaged journal",
       {{"PATCH0.TMP/VELUMOR.JNL", damagedJournal}, {"PATCH0.TMP/a.txt", "staged"}},
       nullptr, 0, {"PATCH0.TMP", "a.txt"}, "PATCH1.TMP"},
      {"a journal of garbage", {{"PATCH0.TMP/VELUMOR.JNL", "garbage, not a journal"}}, nullptr, 0,
       {"PATCH0.TMP", "a.txt"}, "PATCH1.TMP"},
      {"a file of a work folder's name", {{"PATCH0.TMP", "theirs"}}, nullptr, 0, {"PATCH0.TMP", "a.txt"},
       "PATCH1.TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    std::filesystem::remove_all(At("app"));
    for (const auto& [name, contents] : c.before) WriteFile(At("app/" + name), contents);
    if (c.emptyFolder != nullptr) std::filesystem::create_directories(At("app/") + c.emptyFolder);
    TargetFolder = At("app");
    LoadScript(scratch, SingleGroupScript(Added("a.txt", "A")));
    EXPECT_EQ(c.result, ApplyRun());
    EXPECT_EQ(c.entries, Entries(At("app")));
    if (c.workFolder != nullptr) {
      EXPECT_EQ(At("app") + "\\" + c.workFolder, WorkFolders[0].path);
      EXPECT_EQ("A", ReadFile(At("app/a.txt")));
    }
    // What the run may not take stays byte for byte.
    for (const auto& [name, contents] : c.before)
      if (std::count(c.entries.begin(), c.entries.end(), "PATCH0.TMP") != 0) {
        EXPECT_EQ(contents, ReadFile(At("app/" + name))) << name;
      }
  }
}

std::vector<std::string> diagnosed;
void NoteDiagnostic(const std::string& line) { diagnosed.push_back(line); }

// A journal is read from the disk, where whoever can write into the target root may have put
// it. One naming a path outside the root, or the engine's own files, is no journal of ours:
// settling it would move an outside file into the root or a planted file out of it. It is left
// as it is, named for an administrator, and the run goes on in a folder of its own.
TEST_F(ApplyRunTest, APlantedJournalMovesNothingAndTheRunGoesOn) {
  const JournalEntry escapingEntry{RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, "..\\outside\\x"};
  const JournalEntry escapingAdded{RecordKind::kAddedFile, kEntryStaged, 0, "..\\outside\\y"};
  struct Case {
    const char* what;
    JournalState state;
    std::string backupFolderName;
    JournalEntry entry;
  } cases[] = {
      {"Committing, a file outside", JournalState::Committing, "b\\c", escapingEntry},
      {"Deferred, a file outside", JournalState::Deferred, "b\\c", escapingAdded},
      {"Committing, a backup folder outside", JournalState::Committing, "..\\outside",
       {RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, "x"}},
      {"Committing, an absolute name", JournalState::Committing, "b", {RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, At("outside/x")}},
      {"Deferred, a name in another work folder", JournalState::Deferred, "b", {RecordKind::kAddedFile, kEntryStaged, 0, "PATCH1.TMP\\y"}},
      {"Committing, the lock file", JournalState::Committing, "b", {RecordKind::kObsoleteFile, kEntryHadTarget, 0, "velumor.lck"}},
      {"Committing, a work folder as the backup folder", JournalState::Committing, "PATCH0.TMP",
       {RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, "x"}},
      {"Committing, folders made up to no separator", JournalState::Committing, "b",
       {RecordKind::kAddedFile, kEntryStaged, 2, "sub\\x"}},
      {"Committing, unknown flags", JournalState::Committing, "b", {RecordKind::kPatchedFile, 0x80 | kEntryStaged, 0, "x"}},
  };
  SetDiagnosticSink(NoteDiagnostic);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    diagnosed.clear();
    std::filesystem::remove_all(At("app"));
    std::filesystem::remove_all(At("outside"));
    // The outside folder's own file, and what the planter put in the root for the undo or the
    // settling to move out: both as the journal's paths would find them.
    const Tree outside = {{"x", "an outside file"}};
    const Tree root = {{"b/outside/x", "planted"},
                       {"b/c/kept", "planted"},
                       {"outside/y", "planted"},
                       {"PATCH0.TMP/outside/x", "planted"},
                       {"PATCH0.TMP/x", "planted"},
                       {"PATCH1.TMP/y", "planted"},
                       {"PATCH0.TMP/sub/x", "planted"}};
    WriteTree(At("outside"), outside);
    WriteTree(At("app"), root);
    const std::string workFolder = At("app") + "\\PATCH0.TMP";
    std::filesystem::remove(At("app/PATCH0.TMP/VELUMOR.JNL"));
    ASSERT_TRUE(CreateJournal(workFolder));
    ASSERT_TRUE(WriteCommitEntries(workFolder, c.backupFolderName, {c.entry}));
    ASSERT_TRUE(SetJournalState(workFolder, c.state));
    Journal journal;
    EXPECT_EQ(JournalRead::Damaged, ReadJournal(workFolder, &journal));
    const std::string journalBytes = ReadFile(At("app/PATCH0.TMP/VELUMOR.JNL"));
    std::filesystem::remove_all(At("app/PATCH1.TMP"));  // the name stays free for this run
    Tree rootBefore = root;
    rootBefore.erase("PATCH1.TMP/y");
    rootBefore["PATCH0.TMP/VELUMOR.JNL"] = journalBytes;

    TargetFolder = At("app");
    LoadScript(scratch, SingleGroupScript(Added("a.txt", "A")));
    EXPECT_EQ(0, ApplyRun());
    EXPECT_EQ("A", ReadFile(At("app/a.txt")));
    EXPECT_EQ(At("app") + "\\PATCH1.TMP", WorkFolders[0].path);
    EXPECT_EQ("", Differences(outside, ReadTreeOf(At("outside"))));
    Tree rootAfter = ReadTreeOf(At("app"));
    rootAfter.erase("a.txt");
    EXPECT_EQ("", Differences(rootBefore, rootAfter));
    bool named = false;
    for (const std::string& line : diagnosed) named = named || line.find(workFolder) != std::string::npos;
    EXPECT_TRUE(named) << "the diagnostic names the folder left behind";
  }
  SetDiagnosticSink(nullptr);
}

// A journal in order, names and CRC and all, still says only what its writer wanted. One that
// another account planted, naming an installed file and with the planter's copy at its backup
// path, would have the undo move the installed file into the folder (and remove it with it)
// and the planter's file into its place. A run makes its work folder and journal as its own
// account; a folder or journal of another's is left as it is, named, and the run goes on.
TEST_F(ApplyRunTest, ASoundJournalOfAnotherAccountMovesNothing) {
  constexpr uid_t kSomeoneElse = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another account's takes root";
  SetDiagnosticSink(NoteDiagnostic);
  for (const bool foldersOwn : {false, true}) {  // whose the folder is; the journal is always another's
    SCOPED_TRACE(foldersOwn ? "a journal of another's in a folder of ours" : "a folder and journal of another's");
    ResetEngineState();
    diagnosed.clear();
    std::filesystem::remove_all(At("app"));
    const Tree root = {{"lib/core.dll", "the installed file"}, {"attic/lib/core.dll", "the planter's file"}};
    WriteTree(At("app"), root);
    const std::string workFolder = At("app") + "\\PATCH0.TMP";
    std::filesystem::create_directory(At("app/PATCH0.TMP"));
    ASSERT_TRUE(CreateJournal(workFolder));
    ASSERT_TRUE(WriteCommitEntries(workFolder, "attic", {{RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, "lib\\core.dll"}}));
    Journal journal;
    ASSERT_EQ(JournalRead::Readable, ReadJournal(workFolder, &journal)) << "the journal is in order";
    ASSERT_EQ(0, chown(At("app/PATCH0.TMP/VELUMOR.JNL").c_str(), kSomeoneElse, kSomeoneElse));
    if (!foldersOwn) {
      ASSERT_EQ(0, chown(At("app/PATCH0.TMP").c_str(), kSomeoneElse, kSomeoneElse));
    }
    Tree before = ReadTreeOf(At("app"));

    TargetFolder = At("app");
    LoadScript(scratch, SingleGroupScript(Added("a.txt", "A")));
    EXPECT_EQ(0, ApplyRun());
    EXPECT_EQ(At("app") + "\\PATCH1.TMP", WorkFolders[0].path);
    Tree after = ReadTreeOf(At("app"));
    after.erase("a.txt");
    EXPECT_EQ("", Differences(before, after));
    bool named = false;
    for (const std::string& line : diagnosed) named = named || line.find(workFolder) != std::string::npos;
    EXPECT_TRUE(named) << "the diagnostic names the folder left behind";
  }
  SetDiagnosticSink(nullptr);
}

// A journal that is there but cannot be read just now (here its open fails) may tell of an
// interrupted commit that only it can undo: a run that went on beside it would have its update
// undone by whichever run next reads it. So the run stops with 8, naming the folder, and
// touches nothing; once it can be read, the next run settles it.
TEST_F(ApplyRunTest, AJournalThatCannotBeReadJustNowStopsTheRun) {
  const std::string stagingJournal = std::string("VLJ1") + std::string(12, '\0');
  WriteFile(At("app/PATCH0.TMP/VELUMOR.JNL"), stagingJournal);
  WriteFile(At("app/PATCH0.TMP/a.txt"), "staged");
  SetDiagnosticSink(NoteDiagnostic);
  diagnosed.clear();
  bool waiting = false;
  ArmFault(FaultKind::Open, 1);  // the journal's
  EXPECT_EQ(kResultEarlierRunUnsettled, RecoverWorkFolders(At("app"), &waiting));
  EXPECT_TRUE(FaultFired(FaultKind::Open));
  DisarmFaults();
  SetDiagnosticSink(nullptr);
  EXPECT_EQ((std::vector<std::string>{"PATCH0.TMP"}), Entries(At("app")));
  EXPECT_EQ("staged", ReadFile(At("app/PATCH0.TMP/a.txt")));
  bool named = false;
  for (const std::string& line : diagnosed) named = named || line.find(At("app") + "\\PATCH0.TMP") != std::string::npos;
  EXPECT_TRUE(named);

  TargetFolder = At("app");
  LoadScript(scratch, SingleGroupScript(Added("a.txt", "A")));
  EXPECT_EQ(0, ApplyRun());
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), Entries(At("app")));
}

// A folder `length` bytes long below the scratch folder, made of components the system takes.
std::string DeepFolder(const std::string& base, std::size_t length) {
  std::string folder = base;
  while (length - folder.size() > 256) folder += "/" + std::string(200, 'd');
  folder += "/" + std::string(length - folder.size() - 1, 'e');
  std::filesystem::create_directories(folder);
  return folder;
}

// A deep install folder: a path the run would use beyond the system's limit (PATH_MAX here) is
// found before anything is staged, with message 17 and a diagnostic naming it and the limit;
// a path of exactly the longest length still works. Before, a backup path beyond the limit
// failed the commit half way with 8, and the rollback could not read its status.
TEST_F(ApplyRunTest, PathsBeyondTheSystemsLimitAreFoundBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::size_t rootLength;  // the staged path is the root's length + 12 + the name's
    std::string name, backup;
    MessageNumber result;
    const char* named;  // what the diagnostic names
  } cases[] = {
      {"the backup path", 4062, "a.dll", std::string(100, 'b'), kMsgCannotUpdateFolder, "the backup path"},
      {"the staged file", 4064, std::string(20, 'n'), "b", kMsgCannotUpdateFolder, "the staged file"},
      {"the lock file, before it is taken", 4085, "a", "b", kMsgCannotUpdateFolder, "the lock file"},
      {"every path within", 4063, std::string(20, 'n'), "b", 0, nullptr},
  };
  SetDiagnosticSink(NoteDiagnostic);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    diagnosed.clear();
    std::filesystem::remove_all(At("deep"));
    const std::string root = DeepFolder(At("deep"), c.rootLength);
    ASSERT_EQ(c.rootLength, root.size());
    WriteFile(root + "/" + c.name, "old");
    TargetFolder = root;
    LoadScript(scratch, ScriptOf({GivenFolderGroup(Patched(c.name, "old", "new") + Added("x.txt", "x"), c.backup)}));
    EXPECT_EQ(c.result, ApplyRun());
    if (c.result == 0) {
      EXPECT_EQ("new", ReadFile(root + "/" + c.name));
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{c.name}), Entries(root)) << "nothing changed";
    EXPECT_EQ("old", ReadFile(root + "/" + c.name));
    bool named = false;
    for (const std::string& line : diagnosed)
      named = named || (line.find(c.named) != std::string::npos && line.find("4095") != std::string::npos &&
                        line.find("PATH_MAX") != std::string::npos);
    EXPECT_TRUE(named) << "no diagnostic names " << c.named << " and the limit";
  }
  SetDiagnosticSink(nullptr);
  std::filesystem::remove_all(At("deep"));
}

// An interrupted commit whose staged file is still in the work folder never moved that file
// in, and a target still in place never moved aside: the entry is undone as it stands, even
// where the backup path's status cannot be read (here it is beyond PATH_MAX).
TEST_F(ApplyRunTest, AnEntryWhoseStagedFileIsStillThereIsUndoneWhateverItsBackupPath) {
  const std::string root = DeepFolder(At("deep"), 4062);
  const std::string backupFolder(100, 'b');
  WriteFile(root + "/a.dll", "old");
  WriteFile(root + "/PATCH0.TMP/a.dll", "new, staged");
  const std::string workFolder = root + "\\PATCH0.TMP";
  ASSERT_TRUE(CreateJournal(workFolder));
  ASSERT_TRUE(WriteCommitEntries(workFolder, backupFolder, {{RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, "a.dll"}}));
  ASSERT_EQ(PathKind::Unknown, PathStatus((root + "\\" + backupFolder + "\\a.dll").c_str()));
  bool waiting = false;
  EXPECT_EQ(0, RecoverWorkFolders(root, &waiting));
  EXPECT_EQ((std::vector<std::string>{"a.dll"}), Entries(root));
  EXPECT_EQ("old", ReadFile(root + "/a.dll"));
  std::filesystem::remove_all(At("deep"));
}

// Earlier runs' work folders are found through one listing of the root, as Windows names them
// (any letter case), and still found one by one when the root cannot be listed. A root of
// many files is not read again for every number that is not there.
TEST_F(ApplyRunTest, EarlierWorkFoldersAreFoundThroughOneListingOfTheRoot) {
  const std::string stagingJournal = std::string("VLJ1") + std::string(12, '\0');
  for (const bool listingFails : {false, true}) {
    SCOPED_TRACE(listingFails ? "the root cannot be listed" : "the root is listed");
    std::filesystem::remove_all(At("app"));
    for (int i = 0; i < 100; ++i) WriteFile(At("app/file" + std::to_string(i) + ".dat"), "theirs");
    WriteFile(At("app/PATCH0.TMP/VELUMOR.JNL"), stagingJournal);
    WriteFile(At("app/patch2.tmp/VELUMOR.JNL"), stagingJournal);
    WriteFile(At("app/PATCH5.TMP"), "a plain file of that name");
    DisarmFaults();
    if (listingFails) ArmFault(FaultKind::List, 1);
    SetCaseFolding(true);
    bool waiting = false;
    const MessageNumber result = RecoverWorkFolders(At("app"), &waiting);
    const std::uint32_t asked = FaultCallCount(FaultKind::Status);
    SetCaseFolding(false);
    EXPECT_EQ(0, result);
    EXPECT_FALSE(waiting);
    EXPECT_FALSE(PathExists(At("app/PATCH0.TMP")));
    EXPECT_FALSE(PathExists(At("app/patch2.tmp")));
    EXPECT_EQ("a plain file of that name", ReadFile(At("app/PATCH5.TMP")));
    EXPECT_EQ(101u, Entries(At("app")).size()) << "what is not a work folder stays";
    if (listingFails)
      EXPECT_GE(asked, 64u);
    else
      EXPECT_LT(asked, 16u) << "numbers that are not in the listing are not asked for";
  }
}

// A link in an earlier run's work folder goes with it, and what it points to stays, be it a
// folder or a file outside the target root.
TEST_F(ApplyRunTest, AWorkFolderGoesWithoutFollowingItsLinks) {
  const std::string stagingJournal = std::string("VLJ1") + std::string(12, '\0');
  for (const bool folding : {false, true}) {
    SCOPED_TRACE(folding ? "names folded" : "names as they are");
    std::filesystem::remove_all(At("app"));
    std::filesystem::remove_all(At("outside"));
    WriteFile(At("outside/kept.txt"), "not the run's");
    WriteFile(At("app/a.txt"), "theirs");
    WriteFile(At("app/PATCH0.TMP/VELUMOR.JNL"), stagingJournal);
    std::filesystem::create_directory_symlink(At("outside"), At("app/PATCH0.TMP/folder-link"));
    std::filesystem::create_symlink(At("outside/kept.txt"), At("app/PATCH0.TMP/file-link"));
    SetCaseFolding(folding);
    bool waiting = false;
    const MessageNumber result = RecoverWorkFolders(At("app"), &waiting);
    SetCaseFolding(false);
    EXPECT_EQ(0, result);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(At("app/PATCH0.TMP"))));
    EXPECT_EQ("not the run's", ReadFile(At("outside/kept.txt")));
    EXPECT_EQ("theirs", ReadFile(At("app/a.txt")));
  }
}

// A run over many files of one folder, with names looked up as Windows looks them up: the
// folder, its backup folder and the work folder are listed a few times in all, not for every
// file (a name that is not there exactly is looked for among a folder's entries), and a file
// installed under another spelling is still found and patched.
TEST_F(ApplyRunTest, ARunOverManyFilesOfOneFolderListsItAFewTimes) {
  constexpr int kFiles = 150;
  const auto nameOf = [](int i) { return "f" + std::to_string(i) + ".dll"; };
  const auto oldOf = [&](int i) { return "old " + std::string(64, static_cast<char>('a' + i % 26)) + nameOf(i); };
  std::string records;
  for (int i = 0; i < kFiles; ++i) {
    WriteFile(At("app/" + (i == 7 ? std::string("F7.DLL") : nameOf(i))), oldOf(i));
    records += Patched(nameOf(i), oldOf(i), "new " + nameOf(i));
  }
  TargetFolder = At("app");
  LoadScript(scratch, SingleGroupScript(records));
  SetCaseFolding(true);
  const std::uint32_t before = FoldedListingCount();
  const MessageNumber result = ApplyRun();
  const std::uint32_t listed = FoldedListingCount() - before;
  SetCaseFolding(false);
  ASSERT_EQ(0, result);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ("new " + nameOf(i), ReadFile(At("app/" + nameOf(i)))) << i;
    EXPECT_EQ(oldOf(i), ReadFile(At("app/backup/" + nameOf(i)))) << i;
  }
  EXPECT_EQ(static_cast<std::size_t>(kFiles) + 1, Entries(At("app")).size()) << "the files and the backup folder";
  EXPECT_LT(listed, 20u);
}

}  // namespace
