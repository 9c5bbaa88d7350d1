// No failure loses a file. A patch of patched files with a version chain, an added file, an
// obsolete file and sub-folders is applied to the oldest version while one operation of one
// kind fails, for every N until a run completes without the fault firing; after each run every
// target holds its old or (only where the commit got that far) its new content byte for byte,
// nothing staged is left unless the run is waiting for a restart, and the backup folder holds
// exactly what was moved aside.
#include <filesystem>
#include <map>

#include "container/container.h"
#include "engine/apply_run.h"
#include "maker/folder_patch.h"
#include "maker/version_encoder.h"
#include "messages/progress_log.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

Tree ReadTree(const std::string& root, bool skipWorkAndBackup) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), root).generic_string();
    if (skipWorkAndBackup && (name.rfind("BACKUP/", 0) == 0 || name.rfind("PATCH", 0) == 0)) continue;
    tree[name] = ReadFile(e.path().string());
  }
  return tree;
}

void WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [name, contents] : tree) WriteFile(root + "/" + name, contents);
}

class NothingLost : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  Tree v1, v2, v3;
  std::string script;

  void SetUp() override {
    FaultFreeTest::SetUp();
    const std::string app = Pattern(150000, 1);
    v1 = {{"app.exe", app},
          {"lib/core.dll", Pattern(5000, 2)},
          {"lib/deep/res.dat", Pattern(3000, 3)},
          {"old-plugin.dll", "only in the first version"},
          {"readme.txt", "read me, version 1"}};
    v2 = v1;
    v2["app.exe"] = Edited(app, 997, 3);
    v2["lib/core.dll"] = Edited(v1["lib/core.dll"], 101, 1);
    v2["readme.txt"] = "read me, version 2";
    v3 = v2;
    v3["app.exe"] = Edited(v2["app.exe"], 1499, 7);
    v3["lib/deep/res.dat"] = Edited(v1["lib/deep/res.dat"], 50, 9);
    v3["readme.txt"] = "read me, version 3";
    v3.erase("old-plugin.dll");
    v3["lib/new-plugin.dll"] = "new in the third version";
    WriteTree(scratch / "v1", v1);
    WriteTree(scratch / "v2", v2);
    WriteTree(scratch / "v3", v3);
    FolderPatchOptions options;
    options.oldFolders = {scratch / "v1", scratch / "v2"};
    options.newFolder = scratch / "v3";
    options.encoder = EncodeVersionDelta;
    std::vector<FolderPatchEntry> entries;
    std::string error;
    ASSERT_TRUE(BuildFolderPatch(options, &script, &entries, &error)) << error;
  }

  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  // A fresh copy of v1 as the installation, a fresh engine, and one run with the fault armed.
  MessageNumber RunWithFault(FaultKind kind, std::uint32_t nth, bool persistent, bool* fired) {
    const std::string target = scratch / "target";
    fs::remove_all(target);
    WriteTree(target, v1);
    ResetEngineForRun();
    TargetFolder = target;
    LoadScript(scratch, script);
    recorder->answers.clear();  // the restart question is answered No
    ArmFault(kind, nth, persistent);
    const MessageNumber r = ApplyRun();
    *fired = FaultFired(kind);
    DisarmFaults();
    ClosePatchContainer();
    return r;
  }

  std::string Target() { return scratch / "target"; }

  Tree StagedAndScratchFiles() {
    Tree left;
    for (const fs::directory_entry& e : fs::directory_iterator(Target()))
      if (e.is_directory() && e.path().filename().string().rfind("PATCH", 0) == 0)
        for (const auto& [name, contents] : ReadTree(e.path().string(), false)) left[name] = contents;
    return left;
  }
};

const FaultKind kKinds[] = {FaultKind::Read,         FaultKind::Write,        FaultKind::Create,
                            FaultKind::Open,         FaultKind::Move,         FaultKind::Delete,
                            FaultKind::CreateFolder, FaultKind::RemoveFolder, FaultKind::SetTime};

TEST_F(NothingLost, EveryFailingOperationLeavesOldOrCommittedNewFiles) {
  const Tree backupAfterSuccess = {{"app.exe", v1.at("app.exe")},
                                   {"lib/core.dll", v1.at("lib/core.dll")},
                                   {"lib/deep/res.dat", v1.at("lib/deep/res.dat")},
                                   {"old-plugin.dll", v1.at("old-plugin.dll")},
                                   {"readme.txt", v1.at("readme.txt")}};
  for (FaultKind kind : kKinds) {
    bool fired = true;
    std::uint32_t n = 1;
    for (; fired; ++n) {
      SCOPED_TRACE("fault kind " + std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(n));
      const MessageNumber r = RunWithFault(kind, n, false, &fired);
      const Tree installed = ReadTree(Target(), true);
      const Tree backup = ReadTree(Target() + "/BACKUP", false);
      if (r == 0) {
        // An obsolete file that does not open just then is taken as absent and stays in place.
        Tree expectedInstalled = v3, expectedBackup = backupAfterSuccess;
        if (kind == FaultKind::Open && installed.count("old-plugin.dll")) {
          expectedInstalled["old-plugin.dll"] = v1.at("old-plugin.dll");
          expectedBackup.erase("old-plugin.dll");
        }
        EXPECT_EQ("", Differences(expectedInstalled, installed));
        EXPECT_EQ("", Differences(expectedBackup, backup));
        EXPECT_TRUE(StagedAndScratchFiles().empty());
      } else if (r == 10) {
        // Waiting for a restart: committed files are new, the rest old, nothing lost.
        for (const auto& [name, contents] : v1) {
          const bool isNew = v3.count(name) && installed.count(name) && installed.at(name) == v3.at(name);
          const bool isOld = installed.count(name) && installed.at(name) == contents;
          const bool movedAside = !v3.count(name) && backup.count(name) && backup.at(name) == contents;
          EXPECT_TRUE(isNew || isOld || movedAside) << name;
          if (isNew && contents != v3.at(name)) {
            EXPECT_EQ(contents, backup.at(name)) << name;
          }
        }
      } else {
        EXPECT_TRUE(r == 1 || r == 8 || r == 11 || r == 12 || r == 33 || r == 37 || r == 38 || r == 39) << r;
        // Rolled back; an added file that had no earlier version stays where it was put.
        Tree expected = v1;
        if (installed.count("lib/new-plugin.dll")) expected["lib/new-plugin.dll"] = v3.at("lib/new-plugin.dll");
        EXPECT_EQ("", Differences(expected, installed)) << "message " << r;
        EXPECT_TRUE(backup.empty()) << "message " << r;
        EXPECT_TRUE(StagedAndScratchFiles().empty()) << "message " << r;
      }
      if (!fired) {
        EXPECT_EQ(0, r);
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 2u) << "the run makes at least one call of kind " << static_cast<int>(kind);
  }
}

TEST_F(NothingLost, PersistentFailuresNeverDestroyAnOldFile) {
  // Once everything from the Nth call on fails, the rollback itself may not get through; even
  // then every old file is at its place or in the backup folder, and no target holds anything
  // but its old or new contents.
  for (FaultKind kind : kKinds) {
    bool fired = true;
    for (std::uint32_t n = 1; fired; ++n) {
      SCOPED_TRACE("fault kind " + std::to_string(static_cast<int>(kind)) + ", from call " + std::to_string(n));
      RunWithFault(kind, n, true, &fired);
      const Tree installed = ReadTree(Target(), true);
      const Tree backup = ReadTree(Target() + "/BACKUP", false);
      for (const auto& [name, contents] : v1) {
        const bool atTarget = installed.count(name) && installed.at(name) == contents;
        const bool inBackup = backup.count(name) && backup.at(name) == contents;
        const bool unchanged = v3.count(name) && v3.at(name) == contents;
        EXPECT_TRUE(atTarget || inBackup || (unchanged && installed.count(name))) << name;
      }
      for (const auto& [name, contents] : installed) {
        const bool old = v1.count(name) && v1.at(name) == contents;
        const bool now = v3.count(name) && v3.at(name) == contents;
        EXPECT_TRUE(old || now) << name;
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
