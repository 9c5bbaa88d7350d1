// No failure loses a file. A patch of patched files with a version chain, an added file, an
// obsolete file and sub-folders is applied to the oldest version while one operation of one
// kind fails, for every N until a run completes without the fault firing; after each run every
// target holds its old or (only where the commit got that far) its new content byte for byte,
// nothing staged is left unless the run is waiting for a restart, and the backup folder holds
// exactly what was moved aside. Then a plain run must always bring the folder to exactly the
// new version. The same holds when the process ends at any change of the disk, and when the
// machine crashes there (crash_model.h: what was not flushed to the disk is lost).
//
// Each loop also runs among hostile neighbours: what a local user who can write into the
// target root may have planted there before the run (damaged and foreign work folders,
// journals naming paths outside the root, a file of the lock's name, links) and puts there
// while it goes on (a file at the work folder's name just before the run makes it, a link).
// After every stop and every re-run each planted thing is exactly as planted, and a folder
// beside the root, holding files of the patch's names, is exactly as it was.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/undo_run.h"
#include "maker/encoder/version_encoder.h"
#include "maker/planning/folder_patch.h"
#include "messages/progress_log.h"
#include "platform/posix/crash_model.h"
#include "platform/posix/native_path.h"
#include "platform/posix/pending_moves.h"
#include "platform/posix/posix_settings.h"
#include "platform/utf8_text.h"
#include "staging/journal.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Whether a path below the target root (or the root's own name, or one in a sub-folder)
// belongs to something planted there: such a path is no version's and no work folder of
// the run's, and is checked on its own.
using Planted = std::set<std::string>;

bool IsPlanted(const Planted& planted, const std::string& name) {
  for (const std::string& p : planted)
    if (name == p || name.rfind(p + "/", 0) == 0) return true;
  return false;
}

Tree ReadTree(const std::string& root, bool skipWorkAndBackup, const Planted& planted = {}) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    // Named as listed: fs::relative would name a link by where it leads.
    const std::string name = e.path().lexically_relative(root).generic_string();
    if (IsPlanted(planted, name) || !e.is_regular_file()) continue;
    if (skipWorkAndBackup && (name.rfind("BACKUP/", 0) == 0 || name.rfind("PATCH", 0) == 0)) continue;
    tree[name] = ReadFile(e.path().string());
  }
  return tree;
}

// Who else writes into the target root.
enum class Neighbours { None, Hostile };

// Who writes there, and whether the patch carries its names in UTF-8 (kFeatureUtf8Texts),
// with files of Latin, Cyrillic, Japanese and Chinese names among its own.
struct RunSetting {
  Neighbours neighbours;
  bool utf8;
};

void PrintTo(const RunSetting& setting, std::ostream* out) {
  *out << (setting.neighbours == Neighbours::None ? "none" : "hostile") << (setting.utf8 ? ", UTF-8" : "");
}

// Planted before each run of a loop. The run's work folder is then the first name nothing
// took, PATCH5.TMP; another process takes that name with a file just before the run makes
// it, and the run goes on in the next one.
const Planted kPlantedBefore = {"PATCH0.TMP", "PATCH1.TMP", "patch2.tmp", "PATCH3.TMP", "PATCH4.TMP", "attic",
                                "outside",    "VELUMOR.LCK", "shortcut",  "lib/PATCH0.TMP"};
const char kTakenFirst[] = "PATCH5.TMP";
const char kLateLink[] = "late-link";
// The planted names and those planted during the run.
Planted AllPlanted() {
  Planted all = kPlantedBefore;
  all.insert(kTakenFirst);
  all.insert(kLateLink);
  return all;
}

// What another process puts into the root while the run goes on, made ready in `lateFrom`
// and moved in whole by the observer of the disk's changes: the file at the name of the work
// folder the run is about to make, and some changes later a link to the folder beside the
// root. Whether each came in is told by its source being gone (the run may be ended first).
// A whole run changes the disk some 280 times, the work folder made at about the 5th change
// and the commit's first move at about the 140th: the link comes as the commit begins.
std::string lateFrom, lateInto;
int changesUntilTheLink = -1;
constexpr int kChangesFromTheWorkFolderToTheLink = 140;

bool IsWorkFolderName(const std::string& name) {
  return name.size() > 9 && name.compare(0, 5, "PATCH") == 0 && name.compare(name.size() - 4, 4, ".TMP") == 0 &&
         name.find_first_not_of("0123456789", 5) == name.size() - 4;
}

void PlantDuringTheRun(const char* path, bool makesFolder) {
  if (lateInto.empty()) return;
  std::error_code ignored;
  if (changesUntilTheLink < 0) {
    if (path == nullptr || !makesFolder) return;
    const fs::path made(path);
    if (made.parent_path() != lateInto || !IsWorkFolderName(made.filename().string())) return;
    fs::rename(lateFrom + "/" + kTakenFirst, path, ignored);
    changesUntilTheLink = kChangesFromTheWorkFolderToTheLink;
  } else if (changesUntilTheLink > 0 && --changesUntilTheLink == 0) {
    fs::rename(lateFrom + "/" + kLateLink, lateInto + "/" + kLateLink, ignored);
  }
}

// How a run in a child process ends at a change of the disk: the process killed (every write
// made so far stays), or the machine crashing (what was not flushed is lost, see crash_model.h).
enum class RunEnd { Killed, CrashAllWritesLost, CrashLastWriteKept };

std::string Named(RunEnd end) {
  return end == RunEnd::Killed ? "killed" : end == RunEnd::CrashAllWritesLost ? "crash, writes lost" : "crash, last write kept";
}

// The changes of the disk a child process may still make before it ends (see below).
int changesBeforeTheEnd = 0;
RunEnd howItEnds = RunEnd::Killed;

void EndProcessAtTheNthChange(const char* path, bool makesFolder) {
  PlantDuringTheRun(path, makesFolder);
  if (--changesBeforeTheEnd != 0) return;
  if (howItEnds != RunEnd::Killed)
    CrashNow(howItEnds == RunEnd::CrashAllWritesLost ? CrashWrites::AllLost : CrashWrites::LastKept);
  _exit(77);
}

class NothingLostFixture : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  Tree v1, v2, v3;
  std::string script;
  Neighbours neighbours = Neighbours::None;
  bool utf8 = false;  // set before SetUp: the patch's names are UTF-8
  std::optional<ScopedUtf8Patches> utf8Patches;
  // Below the root: what was planted before the run, as planted; beside it: the folder that
  // a link or a journal's name would reach.
  Tree plantedAsMade, lateAsMade, outsideAsItWas;
  Planted planted;
  // Runs with the observer that plants during the run, and how many checks after them found
  // each late plant come in: a loop whose runs never met one would show nothing.
  int runsWatched = 0;
  std::map<std::string, int> lateMet;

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
    if (utf8) AddUnicodeNames();
    WriteTree(scratch / "v1", v1);
    WriteTree(scratch / "v2", v2);
    WriteTree(scratch / "v3", v3);
    FolderPatchOptions options;
    options.oldFolders = {scratch / "v1", scratch / "v2"};
    options.newFolder = scratch / "v3";
    options.encoder = EncodeVersionDelta;
    std::vector<FolderPatchEntry> entries;
    std::string error;
    SetUtf8Names(utf8);  // the maker's choice for these names
    const bool built = BuildFolderPatch(options, &script, &entries, &error);
    SetUtf8Names(false);
    ASSERT_TRUE(built) << error;
    if (utf8) utf8Patches.emplace(true);
  }

  // Übersicht/résumé.txt patched, Справка.txt obsolete, ヘルプ/䶵.dat added.
  void AddUnicodeNames() {
    const std::string resume = "\xC3\x9C" "bersicht/r\xC3\xA9sum\xC3\xA9.txt";
    const std::string help = "\xD0\xA1\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0.txt";
    v1[resume] = Pattern(2000, 4);
    v1[help] = "only in the first version";
    v2[resume] = Edited(v1[resume], 77, 2);
    v2[help] = v1[help];
    v3[resume] = Edited(v2[resume], 500, 5);
    v3["\xE3\x83\x98\xE3\x83\xAB\xE3\x83\x97/\xE4\xB6\xB5.dat"] = "new in the third version too";
  }

  void TearDown() override {
    SetDiskChangeObserver(nullptr);
    SetCaseFolding(false);
    lateInto.clear();
    SetPendingMovesPath("");
    ClosePatchContainer();
    utf8Patches.reset();
    FaultFreeTest::TearDown();
  }

  // A fresh copy of v1 as the installation, a fresh engine, and one run with the fault armed.
  MessageNumber RunWithFault(FaultKind kind, std::uint32_t nth, bool persistent, bool* fired) {
    FreshInstallation();
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, script);
    recorder->answers.clear();  // the restart question is answered No
    ArmFault(kind, nth, persistent);
    if (Hostile()) ++runsWatched;
    SetDiskChangeObserver(PlantDuringTheRun);
    const MessageNumber r = ApplyRun();
    SetDiskChangeObserver(nullptr);
    *fired = FaultFired(kind);
    DisarmFaults();
    ClosePatchContainer();
    return r;
  }

  std::string Target() { return scratch / "target"; }
  bool Hostile() const { return neighbours == Neighbours::Hostile; }

  // v1 as the installation, and among hostile neighbours what they planted before the run.
  void FreshInstallation() {
    fs::remove_all(Target());
    WriteTree(Target(), v1);
    if (Hostile()) PlantBeforeTheRun();
  }

  // A work folder of the engine's name whose journal the engine's writer made, in `state`,
  // with `entries` (none for Staging).
  void PlantJournal(const std::string& folder, JournalState state, const std::string& backupFolderName,
                    const std::vector<JournalEntry>& entries) {
    fs::create_directories(Target() + "/" + folder);
    const std::string work = Target() + "\\" + folder;
    // Written in the patch's form, as a run of it would have left it.
    struct Form {
      explicit Form(bool utf8) { SetUtf8Names(utf8); }
      ~Form() { SetUtf8Names(false); }
    } form(utf8);
    ASSERT_TRUE(CreateJournal(work));
    if (state == JournalState::Staging) return;
    ASSERT_TRUE(WriteCommitEntries(work, backupFolderName, entries));
    ASSERT_TRUE(SetJournalState(work, state));
  }

  // None of it a run must fail for: each is stepped around and left as it is.
  void PlantBeforeTheRun() {
    const std::string root = Target();
    WriteFile(root + "/PATCH0.TMP/VELUMOR.JNL", "no journal of any program's");
    WriteFile(root + "/PATCH1.TMP", "a file of a work folder's name");
    WriteFile(root + "/patch2.tmp", "the same in small letters");
    // Settled as their names say, the first would move the file beside the root into the
    // root and the planter's own copy out in its place (its backup folder and staged path
    // lie below the root, its target beside it); the second would move the planter's file
    // out of the root.
    PlantJournal("PATCH3.TMP", JournalState::Committing, "attic\\a",
                 {{RecordKind::kPatchedFile, kEntryHadTarget | kEntryStaged, 0, "..\\outside\\x"}});
    fs::create_directories(root + "/attic/a");
    WriteFile(root + "/attic/outside/x", "the planter's x");
    PlantJournal("PATCH4.TMP", JournalState::Deferred, "BACKUP", {{RecordKind::kAddedFile, kEntryStaged, 0, "..\\outside\\new.dat"}});
    WriteFile(root + "/outside/new.dat", "the planter's new.dat");
    WriteFile(root + "/VELUMOR.LCK", "the user's own notes");
    fs::permissions(root + "/VELUMOR.LCK", fs::perms::owner_read);
    fs::create_directory_symlink(scratch / "outside", root + "/shortcut");
    fs::create_symlink(scratch / "outside/made-through-a-link", root + "/lib/PATCH0.TMP");
    plantedAsMade.clear();
    for (const auto& [name, what] : Snapshot(root))
      if (IsPlanted(kPlantedBefore, name)) plantedAsMade[name] = what;
    for (const std::string& name : kPlantedBefore) EXPECT_TRUE(plantedAsMade.count(name)) << "fixture: " << name;

    lateFrom = scratch / "late";
    lateInto = root;
    changesUntilTheLink = -1;
    fs::remove_all(lateFrom);
    WriteFile(lateFrom + "/" + kTakenFirst, "taken by another process first");
    fs::create_directory_symlink(scratch / "outside", lateFrom + "/" + kLateLink);
    lateAsMade = Snapshot(lateFrom);
  }

  // Each planted thing as planted, the late ones where they came in, and nothing beside the
  // root changed.
  void ExpectPlantsAsPlanted() {
    if (!Hostile()) return;
    Tree expected = plantedAsMade;
    for (const auto& [name, what] : lateAsMade)
      if (!PathExists(lateFrom + "/" + name)) {
        expected[name] = what;
        ++lateMet[name];
      }
    Tree found;
    for (const auto& [name, what] : Snapshot(Target()))
      if (IsPlanted(planted, name)) found[name] = what;
    EXPECT_EQ("", Differences(expected, found)) << "below the root";
    EXPECT_EQ("", Differences(outsideAsItWas, Snapshot(scratch / "outside"))) << "beside the root";
  }

  Tree Installed() { return ReadTree(Target(), true, planted); }

  // A plain run after whatever the faulted one left: the folder ends as exactly the new
  // version, every old version in the backup folder, nothing of either run left.
  void ExpectPlainRunCompletes(const std::string& after) {
    SCOPED_TRACE("plain run after " + after);
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, script);
    EXPECT_EQ(0, ApplyRun());
    ClosePatchContainer();
    ExpectExactlyNew();
  }

  void ExpectExactlyNew() {
    ExpectPlantsAsPlanted();
    EXPECT_EQ("", Differences(v3, Installed()));
    // Where the first run got through, the second one stages the added file again and moves
    // the one already there into the backup folder, like any file it replaces.
    // The run's record lies beside the old versions.
    EXPECT_TRUE(PathExists(Target() + "/BACKUP/VELUMOR.U00"));
    Tree backup = WithoutRunRecords(ReadTree(Target() + "/BACKUP", false));
    for (const std::string& added : AddedFiles())
      if (backup.count(added) && backup.at(added) == v3.at(added)) backup.erase(added);
    EXPECT_EQ("", Differences(BackupAfterSuccess(), backup));
    EXPECT_EQ("", Differences({}, StagedAndScratchFiles()));
    EXPECT_EQ("", LeftInRoot());
  }

  // Every file of v1 is patched or obsolete, so a run that succeeds moves each aside.
  Tree BackupAfterSuccess() {
    Tree backup = {{"app.exe", v1.at("app.exe")},
                   {"lib/core.dll", v1.at("lib/core.dll")},
                   {"lib/deep/res.dat", v1.at("lib/deep/res.dat")},
                   {"old-plugin.dll", v1.at("old-plugin.dll")},
                   {"readme.txt", v1.at("readme.txt")}};
    if (utf8) backup.insert(v1.begin(), v1.end());
    return backup;
  }

  // The files the patch adds.
  std::vector<std::string> AddedFiles() const {
    std::vector<std::string> added = {"lib/new-plugin.dll"};
    if (utf8) added.push_back("\xE3\x83\x98\xE3\x83\xAB\xE3\x83\x97/\xE4\xB6\xB5.dat");
    return added;
  }

  // Names in the target root that neither version nor the backup folder has.
  std::string LeftInRoot() {
    std::string left;
    for (const fs::directory_entry& e : fs::directory_iterator(Target())) {
      const std::string name = e.path().filename().string();
      bool known = name == "BACKUP" || IsPlanted(planted, name);
      for (const auto& [file, contents] : v3) known = known || file.substr(0, file.find('/')) == name;
      if (!known) left += " " + name;
    }
    return left;
  }

  // Wherever a run stopped: every old file at its place or in the backup folder, and nothing
  // installed that is neither an old nor a new version.
  void ExpectNothingLost() {
    ExpectPlantsAsPlanted();
    const Tree installed = Installed();
    const Tree backup = ReadTree(Target() + "/BACKUP", false);
    for (const auto& [name, contents] : v1) {
      const bool atTarget = installed.count(name) && installed.at(name) == contents;
      const bool inBackup = backup.count(name) && backup.at(name) == contents;
      const bool unchanged = v3.count(name) && v3.at(name) == contents;
      EXPECT_TRUE(atTarget || inBackup || (unchanged && installed.count(name))) << name << " is lost";
    }
    for (const auto& [name, contents] : installed) {
      if (name == kFolderLockName) continue;  // a lock file that a killed run left
      const bool old = v1.count(name) && v1.at(name) == contents;
      const bool now = v3.count(name) && v3.at(name) == contents;
      EXPECT_TRUE(old || now) << name << " holds neither version";
    }
  }

  // A fresh copy of v1 and one run in a child process that ends at the nth change of the disk;
  // the child's exit code (77 when it was ended there, else the run's result), -1 on failure.
  // With `moveInUse`, that move of the run fails as one of a file in use does, and the run
  // leaves the rest for the restart.
  int RunEndedAtChange(int n, RunEnd end = RunEnd::Killed, std::uint32_t moveInUse = 0) {
    FreshInstallation();
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, script);
    if (Hostile()) ++runsWatched;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      changesBeforeTheEnd = n;
      howItEnds = end;
      // The fresh copy counts as on the disk: the crash takes only what the run wrote.
      if (end != RunEnd::Killed) StartCrashModel();
      if (moveInUse != 0) ArmFault(FaultKind::Move, moveInUse);
      SetDiskChangeObserver(EndProcessAtTheNthChange);
      _exit(ApplyRun());
    }
    int status = 0;
    const bool waited = waitpid(child, &status, 0) == child;
    ClosePatchContainer();
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Tree StagedAndScratchFiles() {
    Tree left;
    for (const fs::directory_entry& e : fs::directory_iterator(Target()))
      if (e.is_directory() && e.path().filename().string().rfind("PATCH", 0) == 0 &&
          !IsPlanted(planted, e.path().filename().string()))
        for (const auto& [name, contents] : ReadTree(e.path().string(), false)) left[name] = contents;
    return left;
  }

  // Which stops of a loop over the changes of the disk a run ends at: every one, or among
  // hostile neighbours (where each stop costs as much again) every third, `offset` (1 to 3)
  // choosing which, so that the three ends of a loop together still stop at every change.
  int FirstStop(int offset) const { return Hostile() ? offset : 1; }
  int StopStride() const { return Hostile() ? 3 : 1; }
};

class NothingLost : public NothingLostFixture, public ::testing::WithParamInterface<RunSetting> {
 protected:
  void SetUp() override {
    utf8 = GetParam().utf8;
    NothingLostFixture::SetUp();
    neighbours = GetParam().neighbours;
    if (!Hostile()) return;
    planted = AllPlanted();
    // Names found as Windows finds them, as velumor-apply does: patch2.tmp is PATCH2.TMP.
    SetCaseFolding(true);
    // Beside the root, files of the patch's names (the old versions, so that a patch through a
    // link would find them) and of those the planted journals name.
    WriteTree(scratch / "outside", v1);
    WriteTree(scratch / "outside", {{"x", "beside the root"}, {"BACKUP/app.exe", "beside the root"}});
    outsideAsItWas = Snapshot(scratch / "outside");
  }

  void TearDown() override {
    if (runsWatched > 0 && !HasFailure()) {
      EXPECT_GT(lateMet[kTakenFirst], 0) << "fixture: runs met the file at their work folder's name";
      EXPECT_GT(lateMet[kLateLink], 0) << "fixture: runs met the link planted while they went on";
    }
    NothingLostFixture::TearDown();
  }
};

// Which RunEnd a loop is at, 1 to 3 (for FirstStop).
int Ordinal(RunEnd end) { return static_cast<int>(end) + 1; }

const FaultKind kKinds[] = {FaultKind::Read,         FaultKind::Write,        FaultKind::Create,
                            FaultKind::Open,         FaultKind::Move,         FaultKind::Delete,
                            FaultKind::CreateFolder, FaultKind::RemoveFolder, FaultKind::SetTime,
                            FaultKind::Status,       FaultKind::Flush,        FaultKind::List};

TEST_P(NothingLost, EveryFailingOperationLeavesOldOrCommittedNewFiles) {
  const Tree backupAfterSuccess = BackupAfterSuccess();
  for (FaultKind kind : kKinds) {
    bool fired = true;
    std::uint32_t n = 1;
    for (; fired; ++n) {
      SCOPED_TRACE("fault kind " + std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(n));
      const MessageNumber r = RunWithFault(kind, n, false, &fired);
      ExpectPlantsAsPlanted();
      const Tree installed = Installed();
      const Tree backup = ReadTree(Target() + "/BACKUP", false);
      if (r == 0) {
        EXPECT_EQ("", Differences(v3, installed));
        EXPECT_EQ("", Differences(backupAfterSuccess, WithoutRunRecords(backup)));
        // A successful run leaves no work folder, not even one whose journal reads Settled.
        EXPECT_EQ("", Differences({}, StagedAndScratchFiles()));
        EXPECT_EQ("", LeftInRoot());
      } else if (r == kMsgRestartPending) {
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
        EXPECT_TRUE(r == kMsgPatchBroken || r == kMsgReplacementInUse || r == kMsgCannotCreateWorkFolder ||
                    r == kMsgCrcMismatch || r == kMsgRequiredFileFailed || r == kMsgStructureError ||
                    r == kMsgDiskFull || r == kMsgTemporaryDiskFull || r == kMsgSourceUnreadable)
            << r;
        // Rolled back: exactly the old version, the added file gone too. Only a rollback that
        // one failing step kept from finishing leaves its work folder, for the next run.
        const Tree left = StagedAndScratchFiles();
        if (left.count("VELUMOR.JNL") == 0) {
          EXPECT_EQ("", Differences(v1, installed)) << "message " << r;
          EXPECT_TRUE(backup.empty()) << "message " << r;
          EXPECT_EQ("", Differences({}, left)) << "message " << r;
        }
      }
      ExpectPlainRunCompletes("fault kind " + std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(n));
      if (!fired) {
        EXPECT_EQ(0, r);
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 2u) << "the run makes at least one call of kind " << static_cast<int>(kind);
  }
}

// The commit is complete, but the journal's Settled mark cannot be written (a full disk on its
// open) and the work folder cannot be removed (its journal's deletion fails for good). A
// success then left a journal reading Committing, and the next run of any patch undid the
// update. The mark is tried again; where it never holds, the run undoes the commit itself and
// fails, so that the journal that stays tells the truth.
TEST_P(NothingLost, NoSuccessWhileAJournalWouldUndoIt) {
  const auto run = [&](std::uint32_t markOpen, bool markFailsForGood, std::uint32_t journalDelete) {
    FreshInstallation();
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, script);
    DisarmFaults();
    if (markOpen != 0) ArmFault(FaultKind::Open, markOpen, markFailsForGood);
    if (journalDelete != 0) ArmFault(FaultKind::Delete, journalDelete, true);
    const MessageNumber r = ApplyRun();
    ClosePatchContainer();
    return r;
  };
  // A run without faults: the mark's open is its last open, the journal's deletion its last
  // deletion.
  ASSERT_EQ(0, run(0, false, 0));
  const std::uint32_t markOpen = FaultCallCount(FaultKind::Open), journalDelete = FaultCallCount(FaultKind::Delete);
  DisarmFaults();
  struct Case {
    const char* what;
    bool markFailsForGood;
    MessageNumber result;
    JournalState left;
    const Tree* installed;
  } cases[] = {
      {"the mark fails once", false, 0, JournalState::Settled, &v3},
      {"the mark fails for good", true, kResultJournalNotWritten, JournalState::Committing, &v1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, run(markOpen, c.markFailsForGood, journalDelete));
    EXPECT_TRUE(FaultFired(FaultKind::Open) && FaultFired(FaultKind::Delete));
    DisarmFaults();
    EXPECT_EQ("", Differences(*c.installed, Installed()));
    // The run's own work folder: PATCH0.TMP, or among hostile neighbours the first name
    // they left free.
    const std::string work = WorkFolders[0].path;
    EXPECT_EQ(Target() + (Hostile() ? "\\PATCH5.TMP" : "\\PATCH0.TMP"), work);
    Journal journal;
    SetUtf8Names(utf8);  // as the next run of the same patch reads it
    const JournalRead read = ReadJournal(work, &journal);
    SetUtf8Names(false);
    ASSERT_EQ(JournalRead::Readable, read);
    EXPECT_EQ(c.left, journal.state);
    // What any next run settles first changes nothing the run reported.
    bool waiting = false;
    SetUtf8Names(utf8);
    EXPECT_EQ(0, RecoverWorkFolders(Target(), &waiting));
    SetUtf8Names(false);
    EXPECT_EQ("", Differences(*c.installed, Installed()));
    EXPECT_FALSE(PathExists(PosixPath(work)));
    ExpectPlantsAsPlanted();
    ExpectPlainRunCompletes(c.what);
  }
}

TEST_P(NothingLost, PersistentFailuresNeverDestroyAnOldFile) {
  // Once everything from the Nth call on fails, the rollback itself may not get through; even
  // then every old file is at its place or in the backup folder, and no target holds anything
  // but its old or new contents.
  for (FaultKind kind : kKinds) {
    bool fired = true;
    for (std::uint32_t n = 1; fired; ++n) {
      SCOPED_TRACE("fault kind " + std::to_string(static_cast<int>(kind)) + ", from call " + std::to_string(n));
      RunWithFault(kind, n, true, &fired);
      ExpectNothingLost();
      if (HasFailure()) return;
    }
  }
}

// The disk fills up: every call that writes fails from the Nth on, whatever its kind, for
// every N until a run gets through. Wherever the run stops nothing is lost, and once there is
// room again a plain run brings the folder to exactly the new version.
TEST_P(NothingLost, AFullDiskFromAnyCallLosesNothingAndTheNextRunCompletes) {
  bool fired = true;
  std::uint32_t n = 1;
  for (; fired; ++n) {
    SCOPED_TRACE("disk full from writing call " + std::to_string(n));
    RunWithFault(FaultKind::DiskFull, n, true, &fired);
    ExpectNothingLost();
    ExpectPlainRunCompletes("a full disk from writing call " + std::to_string(n));
    if (HasFailure()) return;
  }
  EXPECT_GT(n, 30u) << "the run makes many writing calls";
}

// The process ends at the Nth change of the disk (power loss, a killed process), for every N
// until a run gets through; then a plain run. It must finish the update or undo what was done
// and do it again: exactly the new version, every old one in the backup folder, nothing of the
// interrupted run left.
TEST_P(NothingLost, ARunEndedAtAnyChangeOfTheDiskIsCompletedByTheNext) {
  for (RunEnd end : {RunEnd::Killed, RunEnd::CrashAllWritesLost, RunEnd::CrashLastWriteKept}) {
    int n = FirstStop(Ordinal(end));
    for (;; n += StopStride()) {
      SCOPED_TRACE(Named(end) + " at change " + std::to_string(n));
      const int code = RunEndedAtChange(n, end);
      ASSERT_GE(code, 0);
      if (code != 77) {
        EXPECT_EQ(0, code) << "the run that got through";
        ExpectExactlyNew();
        break;
      }
      ExpectNothingLost();
      ExpectPlainRunCompletes("the end at change " + std::to_string(n));
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 30) << "the run changes the disk many times";
  }
}

// The same with a run that finds a file in use in the middle of its commit and leaves the rest
// for the restart (the restart question answered No); the restart carries out what was
// scheduled, and nothing is lost before it or after it; then a plain run completes the update.
TEST_P(NothingLost, ARunDeferredToTheRestartAndEndedAtAnyChangeIsCompletedAfterIt) {
  SetPendingMovesPath(scratch / "pending-moves.txt");
  for (RunEnd end : {RunEnd::Killed, RunEnd::CrashAllWritesLost, RunEnd::CrashLastWriteKept}) {
    int n = FirstStop(Ordinal(end));
    for (;; n += StopStride()) {
      SCOPED_TRACE(Named(end) + " at change " + std::to_string(n));
      fs::remove(PendingMovesPath());
      const int code = RunEndedAtChange(n, end, 3);
      ASSERT_GE(code, 0);
      ExpectNothingLost();
      std::vector<PendingMoveOutcome> outcomes;
      std::string error;
      ASSERT_TRUE(CompletePendingMoves(PendingMovesPath(), &outcomes, &error)) << error;
      ExpectNothingLost();
      if (code != 77) {
        EXPECT_EQ(kMsgRestartPending, code) << "the run that got through";
      }
      ExpectPlainRunCompletes("the end at change " + std::to_string(n));
      if (HasFailure()) return;
      if (code != 77) break;
    }
    EXPECT_GT(n, 30) << "the run changes the disk many times";
  }
}

// The same with a run that fails after the commit (a registry block whose condition value is
// missing), so that the ends fall into its rollback too: the next run, failing the same way,
// leaves exactly the old version.
TEST_P(NothingLost, ARollbackEndedAtAnyChangeOfTheDiskIsCompletedByTheNext) {
  RegistryBlockRecord block;
  block.rootKey = 0x80000002;
  block.subKey = "Software\\Nobody";
  block.valueName = "Missing";
  // One group: the block goes right before its EndOfGroup byte, the script's last.
  ASSERT_EQ('\0', script.back());
  script.insert(script.size() - 1, Encoded(block));
  for (RunEnd end : {RunEnd::Killed, RunEnd::CrashAllWritesLost, RunEnd::CrashLastWriteKept}) {
    int n = FirstStop(Ordinal(end));
    for (;; n += StopStride()) {
      SCOPED_TRACE(Named(end) + " at change " + std::to_string(n));
      const int code = RunEndedAtChange(n, end);
      ASSERT_GE(code, 0);
      ExpectNothingLost();
      const std::string target = Target();
      ResetEngineState();
      TargetFolder = target;
      LoadScript(scratch, script);
      EXPECT_EQ(kResultRegistryConditionUnmet, ApplyRun());
      ClosePatchContainer();
      EXPECT_EQ("", Differences(v1, Installed()));
      EXPECT_EQ("", Differences({}, ReadTree(target + "/BACKUP", false)));
      EXPECT_EQ("", Differences({}, StagedAndScratchFiles()));
      ExpectPlantsAsPlanted();
      if (HasFailure()) return;
      if (code != 77) break;
    }
    EXPECT_GT(n, 30) << "the run changes the disk many times";
  }
}

// The undo of a successful run, ended at the Nth change of the disk (killed, or the machine
// crashing), for every N until one gets through. Wherever it stops nothing is lost and the
// next run settles it to exactly one version: the next undo leaves exactly the old one (or
// finds it there already, its record gone), a run of the patch instead exactly the new one.
TEST_P(NothingLost, AnUndoEndedAtAnyChangeOfTheDiskIsCompletedByTheNext) {
  const auto undo = [&](bool force) {
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, script);
    const MessageNumber r = UndoRun(force);
    ClosePatchContainer();
    return r;
  };
  // `recordGone`: an undo cut short between the removal of the record and that of the backup
  // folder it emptied leaves that folder (empty), which no later run can tell for its own.
  const auto exactlyOld = [&](const std::string& after, bool recordGone) {
    SCOPED_TRACE(after);
    ExpectPlantsAsPlanted();
    EXPECT_EQ("", Differences(v1, Installed()));
    if (recordGone && fs::is_directory(Target() + "/BACKUP") && fs::is_empty(Target() + "/BACKUP"))
      fs::remove(Target() + "/BACKUP");
    EXPECT_EQ("", Differences({}, ReadTree(Target() + "/BACKUP", false))) << "the backups and the record go";
    EXPECT_EQ("", Differences({}, StagedAndScratchFiles()));
    // Nothing in the root that the old version lacks: no backup folder, no folder made for an
    // added file, no work folder.
    std::string left;
    for (const fs::directory_entry& e : fs::directory_iterator(Target())) {
      const std::string name = e.path().filename().string();
      bool known = IsPlanted(planted, name);
      for (const auto& [file, contents] : v1) known = known || file.substr(0, file.find('/')) == name;
      if (!known) left += " " + name;
    }
    EXPECT_EQ("", left);
    EXPECT_FALSE(PathExists(Target() + "/lib/new-plugin.dll"));
  };
  for (RunEnd end : {RunEnd::Killed, RunEnd::CrashAllWritesLost, RunEnd::CrashLastWriteKept}) {
    int n = FirstStop(Ordinal(end));
    for (;; n += StopStride()) {
      SCOPED_TRACE(Named(end) + " at change " + std::to_string(n) + " of the undo");
      FreshInstallation();
      ExpectPlainRunCompletes("the run the undo takes back");
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ResetEngineState();
        TargetFolder = Target();
        LoadScript(scratch, script);
        changesBeforeTheEnd = n;
        howItEnds = end;
        if (end != RunEnd::Killed) StartCrashModel();
        SetDiskChangeObserver(EndProcessAtTheNthChange);
        _exit(UndoRun(false));
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      if (code != 77) {
        EXPECT_EQ(0, code) << "the undo that got through";
        exactlyOld("the undo that got through", false);
        break;
      }
      ExpectNothingLost();
      // Every second stop, a run of the patch comes next instead: the interrupted undo is
      // settled first, and the run brings the folder to exactly the new version again.
      if (n % 2 == 0) ExpectPlainRunCompletes("an undo ended at change " + std::to_string(n));
      const MessageNumber again = undo(false);
      EXPECT_TRUE(again == 0 || again == kMsgUndoNoRecord) << again;
      exactlyOld("the next undo", again == kMsgUndoNoRecord);
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 10) << "the undo changes the disk many times";
  }
}

// A folder of a work folder's name whose sound journal reads Staging is taken for an earlier
// run's that stopped before it touched any target: it goes with what it holds, as the
// engine's own would, and the run goes on. So whoever planted it loses what they put in it
// (a link in it removed as itself, never entered), and nothing beside the root changes.
using NothingLostBesideALookalike = NothingLostFixture;

TEST_F(NothingLostBesideALookalike, AFolderWithAStagingJournalGoesWithWhatItHolds) {
  WriteTree(scratch / "outside", v1);
  const Tree outside = Snapshot(scratch / "outside");
  FreshInstallation();
  PlantJournal("PATCH3.TMP", JournalState::Staging, "", {});
  WriteFile(Target() + "/PATCH3.TMP/notes.txt", "someone's notes");
  WriteFile(Target() + "/PATCH3.TMP/sub/more.txt", "more of them");
  fs::create_directory_symlink(scratch / "outside", Target() + "/PATCH3.TMP/lib");
  ResetEngineState();
  TargetFolder = Target();
  LoadScript(scratch, script);
  EXPECT_EQ(0, ApplyRun());
  ClosePatchContainer();
  EXPECT_FALSE(PathExists(Target() + "/PATCH3.TMP"));
  EXPECT_EQ("", Differences(outside, Snapshot(scratch / "outside")));
  ExpectExactlyNew();
}

INSTANTIATE_TEST_SUITE_P(, NothingLost,
                         ::testing::Values(RunSetting{Neighbours::None, false}, RunSetting{Neighbours::Hostile, false},
                                           RunSetting{Neighbours::None, true}, RunSetting{Neighbours::Hostile, true}),
                         [](const ::testing::TestParamInfo<RunSetting>& info) {
                           return std::string(info.param.neighbours == Neighbours::None ? "AloneInTheRoot"
                                                                                        : "AmongHostileNeighbours") +
                                  (info.param.utf8 ? "WithUtf8Names" : "");
                         });

}  // namespace
