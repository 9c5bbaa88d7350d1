// Replacement deferred to the next start: which records get which moves in which order after a
// commit pass that stopped with 7, on the NT family (delayed moves, here the posix layer's
// pending-moves file) and on the 9x family (lines of WININIT.INI's "rename" section); the old
// backup that would block a delayed move; moves that cannot be written; and the completion
// that stands in for the restart, after which every target is new and every old file is in
// the backup folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/target_roots.h"
#include "format/crc.h"
#include "maker/encoder/version_encoder.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/posix/crash_model.h"
#include "platform/posix/pending_moves.h"
#include "platform/posix/posix_settings.h"
#include "staging/deferred.h"
#include "staging/file_walks.h"
#include "staging/journal.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Moves = std::vector<std::pair<std::string, std::string>>;  // from, to (or key, value)

std::string Big5(const std::string& utf8) {
  std::string big5;
  EXPECT_TRUE(Utf8ToBig5(utf8, &big5)) << utf8;
  return big5;
}

std::string Native(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class DeferredTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  fs::path previousFolder = fs::current_path();

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    SetRegistryStorePath("");
    fs::create_directories(scratch / "windows");
    SetWindowsFolderPath(scratch / "windows");
    SetPendingMovesPath(scratch / "pending.txt");
    SetSystemVersion(kPosixNtFamilyVersion);
    SetShortNames({});
    fs::current_path(scratch.path());
  }
  void TearDown() override {
    fs::current_path(previousFolder);
    ClosePatchContainer();
    SetPendingMovesPath("");
    SetSystemVersion(kPosixNtFamilyVersion);
    SetShortNames({});
    SetWindowsFolderPath("");
    FaultFreeTest::TearDown();
  }

  // A fresh root with old a.dll and b.dll, the patch `records` loaded, the restart question
  // to be answered no.
  void StartTwoFileRun(const std::string& records) {
    fs::remove_all(Root());
    fs::remove(PendingMovesPath());
    WriteFile(At("a.dll"), "old a");
    WriteFile(At("b.dll"), "old b");
    recorder->questions.clear();
    recorder->answers = {false};
    ResetEngineState();
    TargetFolder = Root();
    LoadScript(scratch, SingleGroupScript(records));
  }
  // What a rolled-back run of StartTwoFileRun leaves: the old files, nothing asked, nothing
  // scheduled, no backup and no work folder.
  void ExpectTheOldFilesAndNothingScheduled() {
    EXPECT_TRUE(recorder->questions.empty());
    EXPECT_FALSE(PathExists(PendingMovesPath())) << "no move was scheduled";
    EXPECT_EQ("old a", ReadFile(At("a.dll")));
    EXPECT_EQ("old b", ReadFile(At("b.dll")));
    EXPECT_FALSE(PathExists(At("backup/a.dll")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
  }

  std::string Root() { return scratch / "root"; }
  std::string At(const std::string& name) { return Root() + "/" + Native(name); }
  // The core's own spelling of the paths of a record in the root.
  std::string Target(const std::string& name) { return Root() + "\\" + name; }
  std::string Backup(const std::string& name) { return Root() + "\\backup\\" + name; }
  std::string Staged(const std::string& name) { return Root() + "\\PATCH0.TMP\\" + name; }

  // One run over `records` in Root() whose Nth move fails as a file in use would; the restart
  // question is answered with `answer`.
  MessageNumber RunWithMoveFailing(const std::string& records, std::uint32_t nthMove, bool answer = false) {
    ResetEngineState();
    TargetFolder = Root();
    LoadScript(scratch, SingleGroupScript(records));
    recorder->answers = {answer};
    ArmFault(FaultKind::Move, nthMove);
    const MessageNumber r = ApplyRun();
    EXPECT_TRUE(FaultFired(FaultKind::Move));
    DisarmFaults();
    return r;
  }

  Moves PendingMoves() {
    std::vector<PendingMove> moves;
    EXPECT_TRUE(ReadPendingMoves(PendingMovesPath(), &moves));
    Moves pairs;
    for (const PendingMove& m : moves) pairs.emplace_back(m.from, m.to);
    return pairs;
  }

  // The "rename" section's lines in file order, split at the first '='.
  Moves RenameLines() {
    const std::string text = ReadFile(scratch / "windows/WININIT.INI");
    Moves lines;
    bool inRename = false;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      EXPECT_NE(std::string::npos, end) << "every line ends in CR LF";
      if (end == std::string::npos) break;
      const std::string line = text.substr(start, end - start);
      start = end + 2;
      if (!line.empty() && line[0] == '[') {
        inRename = line == "[rename]";
        continue;
      }
      const std::size_t equals = line.find('=');
      if (inRename && equals != std::string::npos)
        lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return lines;
  }

  // Stands in for the restart; every move is reported.
  std::vector<PendingMoveOutcome> Restart() {
    std::vector<PendingMoveOutcome> outcomes;
    std::string error;
    EXPECT_TRUE(CompletePendingMoves(PendingMovesPath(), &outcomes, &error)) << error;
    return outcomes;
  }

  std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }
};

TEST_F(DeferredTest, FilesFromTheOneInUseOnWaitForTheRestartAndThenAllAreNew) {
  // Five patched files, one of them in a sub-folder; the commit stops at file k. Each record
  // makes two moves in the commit pass, so file k's move aside is move 2k - 1.
  const std::vector<std::string> names = {"one.dll", "two.dll", "three.dll", "lib\\four.dll", "five.exe"};
  std::vector<std::string> olds, news;
  std::string records;
  for (std::size_t i = 0; i < names.size(); ++i) {
    olds.push_back(Pattern(3000 + 100 * i, static_cast<unsigned>(i + 1)));
    news.push_back(Edited(olds.back(), 97, static_cast<char>(i + 1)));
    records += Patched(names[i], olds[i], news[i]);
  }
  struct Case {
    std::size_t inUse;  // 1-based
    bool answer;
    MessageNumber result;
  } cases[] = {{1, false, kMsgRestartPending}, {3, false, kMsgRestartPending}, {3, true, kResultRestartAccepted}, {5, false, kMsgRestartPending}};
  for (const Case& c : cases) {
    SCOPED_TRACE("file " + std::to_string(c.inUse) + " in use, answer " + (c.answer ? "Yes" : "No"));
    fs::remove_all(Root());
    fs::remove(PendingMovesPath());
    for (std::size_t i = 0; i < names.size(); ++i) WriteFile(At(names[i]), olds[i]);
    recorder->questions.clear();

    ASSERT_EQ(c.result, RunWithMoveFailing(records, static_cast<std::uint32_t>(2 * c.inUse - 1), c.answer));
    ASSERT_EQ(1u, recorder->questions.size());
    EXPECT_EQ(Big5("更新程式可能需要重新開機才能夠生效喔"), recorder->questions[0].caption);

    // Before the restart nothing is lost: files before the one in use are new with their old
    // versions in the backup folder, the others old and readable with their new versions
    // staged in the work folder.
    Moves expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      if (i + 1 < c.inUse) {
        EXPECT_EQ(news[i], ReadFile(At(names[i])));
        EXPECT_EQ(olds[i], ReadFile(At("backup/" + names[i])));
      } else {
        EXPECT_EQ(olds[i], ReadFile(At(names[i])));
        EXPECT_EQ(news[i], ReadFile(At("PATCH0.TMP/" + names[i])));
        expected.emplace_back(Native(Target(names[i])), Native(Backup(names[i])));
        expected.emplace_back(Native(Staged(names[i])), Native(Target(names[i])));
      }
    }
    EXPECT_EQ(expected, PendingMoves());
    EXPECT_FALSE(PathExists(scratch / "windows/WININIT.INI")) << "the NT family writes no WININIT.INI";
    EXPECT_TRUE(FolderExists(At("backup/lib").c_str())) << "the backup folders exist before the restart";

    for (const PendingMoveOutcome& o : Restart()) {
      EXPECT_TRUE(o.moved) << o.move.from << " -> " << o.move.to << ": " << o.reason;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(news[i], ReadFile(At(names[i])));
      EXPECT_EQ(olds[i], ReadFile(At("backup/" + names[i])));
    }
    EXPECT_FALSE(PathExists(PendingMovesPath()));
    EXPECT_EQ(1u, FilesIn(At("PATCH0.TMP"))) << "the work folder is left behind with its journal only";
    EXPECT_TRUE(FileIsPresent(At("PATCH0.TMP/VELUMOR.JNL").c_str()));

    // The next run finds every file already new and changes nothing.
    ResetEngineState();
    recorder->lines.clear();
    TargetFolder = Root();
    LoadScript(scratch, SingleGroupScript(records));
    ASSERT_EQ(0, ApplyRun());
    std::size_t alreadyNew = 0;
    for (const std::string& line : recorder->lines)
      alreadyNew += line.find(Big5("(檔案早就已經更新了)")) != std::string::npos;
    EXPECT_EQ(names.size(), alreadyNew);
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(news[i], ReadFile(At(names[i])));
      EXPECT_EQ(olds[i], ReadFile(At("backup/" + names[i])));
    }
    EXPECT_FALSE(PathExists(At("PATCH0.TMP"))) << "the next run removes the emptied work folder";
  }
}

TEST_F(DeferredTest, ObsoleteAndAddedFilesAroundTheFileInUse) {
  // early.dll is moved aside by the commit pass before app.dll stops it; late.dll comes after
  // and waits; fresh.txt is new to the root (its target's move has nothing to move); absent.dll
  // does not exist and gets nothing.
  const std::string records = Obsolete("early.dll") + Added("app.dll", "new app") + Obsolete("late.dll") +
                              Added("fresh.txt", "fresh") + Obsolete("absent.dll");
  struct Case {
    const char* family;
    std::uint32_t version;
    Moves pending, renameLines;
  } cases[] = {
      {"NT",
       kPosixNtFamilyVersion,
       {{Native(Target("app.dll")), Native(Backup("app.dll"))},
        {Native(Staged("app.dll")), Native(Target("app.dll"))},
        {Native(Target("late.dll")), Native(Backup("late.dll"))},
        {Native(Target("fresh.txt")), Native(Backup("fresh.txt"))},
        {Native(Staged("fresh.txt")), Native(Target("fresh.txt"))}},
       {}},
      {"9x",
       kPosixNineXFamilyVersion,
       {},
       {{Backup("app.dll"), Target("app.dll")},
        {Target("app.dll"), Staged("app.dll")},
        {Backup("late.dll"), Target("late.dll")},
        {Target("fresh.txt"), Staged("fresh.txt")}}},  // no line for a source that is not there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    fs::remove_all(Root());
    fs::remove(PendingMovesPath());
    fs::remove(scratch / "windows/WININIT.INI");
    WriteFile(At("early.dll"), "early");
    WriteFile(At("app.dll"), "old app");
    WriteFile(At("late.dll"), "late");
    SetSystemVersion(c.version);

    ASSERT_EQ(kMsgRestartPending, RunWithMoveFailing(records, 2));
    EXPECT_EQ("early", ReadFile(At("backup/early.dll")));
    EXPECT_EQ(c.pending, PendingMoves());
    EXPECT_EQ(c.renameLines, RenameLines());
    EXPECT_FALSE(PathExists(At("backup/absent.dll")));
    if (c.pending.empty()) continue;

    // The delayed moves carried out: the one without a source fails and changes nothing.
    for (const PendingMoveOutcome& o : Restart()) {
      EXPECT_EQ(o.move.from != Native(Target("fresh.txt")), o.moved) << o.move.from << ": " << o.reason;
    }
    EXPECT_EQ("new app", ReadFile(At("app.dll")));
    EXPECT_EQ("old app", ReadFile(At("backup/app.dll")));
    EXPECT_EQ("late", ReadFile(At("backup/late.dll")));
    EXPECT_FALSE(PathExists(At("late.dll")));
    EXPECT_EQ("fresh", ReadFile(At("fresh.txt")));
  }
}

TEST_F(DeferredTest, AnOldBackupNoLongerBlocksTheMoveAside) {
  // An earlier run left b.dll's previous version at its backup path, read-only. A delayed move
  // never replaces, so unless it goes first b.dll would stay old and its staged file unused.
  // c.txt is new to the root: nothing moves onto its backup path, and the old backup stays.
  const std::string records = Added("a.dll", "new a") + Added("b.dll", "new b") + Added("c.txt", "new c");
  WriteFile(At("a.dll"), "old a");
  WriteFile(At("b.dll"), "old b");
  WriteFile(At("backup/b.dll"), "b from an earlier run");
  chmod(At("backup/b.dll").c_str(), 0444);
  WriteFile(At("backup/c.txt"), "c from an earlier run");

  ASSERT_EQ(kMsgRestartPending, RunWithMoveFailing(records, 1));
  EXPECT_FALSE(PathExists(At("backup/b.dll")));
  EXPECT_EQ("c from an earlier run", ReadFile(At("backup/c.txt")));

  for (const PendingMoveOutcome& o : Restart()) {
    EXPECT_EQ(o.move.from != Native(Target("c.txt")), o.moved) << o.move.from << ": " << o.reason;
  }
  EXPECT_EQ("new a", ReadFile(At("a.dll")));
  EXPECT_EQ("new b", ReadFile(At("b.dll")));
  EXPECT_EQ("new c", ReadFile(At("c.txt")));
  EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
  EXPECT_EQ("old b", ReadFile(At("backup/b.dll")));
  EXPECT_EQ("c from an earlier run", ReadFile(At("backup/c.txt")));
}

// a.dll is committed (its old version now only in the backup folder), then b.dll is in use;
// a record after it names a.dll again. Its backup path is the one this run filled: the
// deferred pass may neither delete what lies there (the stale-backup rule) nor schedule a move
// onto it, which the 9x family's start would carry out replacing the old version. The record
// gets no move, and the restart completes the rest.
TEST_F(DeferredTest, ABackupThisRunMadeIsNeitherDeletedNorMovedOnto) {
  const std::string a = Patched("a.dll", "old a", "new a"), b = Patched("b.dll", "old b", "new b");
  ScriptGroup group;
  group.backupFolderName = "backup";
  group.records = a + b;
  ScriptGroup later = group;
  later.records = a;
  const struct {
    const char* what;
    std::string script;
  } scripts[] = {
      {"a later group patching the same file", ScriptOf({group, later})},
      {"an obsolete record of the same name", SingleGroupScript(a + b + Obsolete("a.dll"))},
  };
  for (const bool nineX : {false, true}) {
    for (const auto& s : scripts) {
      SCOPED_TRACE(std::string(s.what) + (nineX ? ", 9x" : ", NT"));
      fs::remove_all(Root());
      fs::remove(PendingMovesPath());
      fs::remove(scratch / "windows/WININIT.INI");
      WriteFile(At("a.dll"), "old a");
      WriteFile(At("b.dll"), "old b");
      SetSystemVersion(nineX ? kPosixNineXFamilyVersion : kPosixNtFamilyVersion);
      ResetEngineState();
      TargetFolder = Root();
      LoadScript(scratch, s.script);
      recorder->answers = {false};
      ArmFault(FaultKind::Move, 3);  // a.dll aside, a.dll's staged file in, b.dll aside
      ASSERT_EQ(kMsgRestartPending, ApplyRun());
      DisarmFaults();
      EXPECT_EQ("new a", ReadFile(At("a.dll")));
      EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
      // What is scheduled: destination and source, as the pending moves and as the lines.
      Moves scheduled = RenameLines();
      for (const auto& [from, to] : PendingMoves()) scheduled.emplace_back(to, from);
      const std::string backupA = nineX ? Backup("a.dll") : Native(Backup("a.dll"));
      const std::string backupB = nineX ? Backup("b.dll") : Native(Backup("b.dll"));
      for (const auto& [to, from] : scheduled) EXPECT_NE(backupA, to) << "from " << from;
      EXPECT_EQ(1, std::count_if(scheduled.begin(), scheduled.end(), [&](const auto& m) { return m.first == backupB; }));
      if (nineX) continue;

      for (const PendingMoveOutcome& o : Restart()) {
        EXPECT_TRUE(o.moved) << o.move.from << " -> " << o.move.to << ": " << o.reason;
      }
      EXPECT_EQ("new a", ReadFile(At("a.dll")));
      EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
      EXPECT_EQ("new b", ReadFile(At("b.dll")));
      EXPECT_EQ("old b", ReadFile(At("backup/b.dll")));
    }
  }
}

TEST_F(DeferredTest, NineXLinesUseShortSourcesAndTheShortCurrentFolder) {
  // Short names as a 9x volume would give them, for the scratch folder (the current folder)
  // and for the long components below it.
  const std::string here = scratch.path();
  const std::string shortHere = fs::path(here).parent_path().string() + "/SCRATC~1";
  SetShortNames({{fs::path(here).filename().string(), "SCRATC~1"},
                 {"My Application", "MYAPPL~1"},
                 {"LongLibraryName.dll", "LONGLI~1.DLL"}});
  WriteFile(scratch / "My Application/LongLibraryName.dll", "old");
  WriteFile(scratch / "My Application/PATCH0.TMP/LongLibraryName.dll", "new");
  SetSystemVersion(kPosixNineXFamilyVersion);

  struct Case {
    const char* what;
    std::string source, destination, key, value;
  } cases[] = {
      {"absolute source and destination", here + "\\My Application\\LongLibraryName.dll",
       here + "\\My Application\\OLD\\LongLibraryName.dll", here + "\\My Application\\OLD\\LongLibraryName.dll",
       shortHere + "\\MYAPPL~1\\LONGLI~1.DLL"},
      {"relative source and destination", "My Application\\PATCH0.TMP\\LongLibraryName.dll",
       "My Application\\LongLibraryName.dll", shortHere + "\\My Application\\LongLibraryName.dll",
       shortHere + "\\MYAPPL~1\\PATCH0.TMP\\LONGLI~1.DLL"},
      {"the current folder as root", ".\\My Application\\LongLibraryName.dll",
       ".\\My Application\\OLD\\LongLibraryName.dll", shortHere + "\\.\\My Application\\OLD\\LongLibraryName.dll",
       shortHere + "\\.\\MYAPPL~1\\LONGLI~1.DLL"},
      {"destination with a drive", "My Application\\LongLibraryName.dll", "C:\\Program Files\\App\\Long Name.dll",
       "C:\\Program Files\\App\\Long Name.dll", shortHere + "\\MYAPPL~1\\LONGLI~1.DLL"},
      {"rooted destination", "My Application\\LongLibraryName.dll", "\\Program Files\\Long Name.dll",
       "\\Program Files\\Long Name.dll", shortHere + "\\MYAPPL~1\\LONGLI~1.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(scratch / "windows/WININIT.INI");
    ScheduleMove(c.source, c.destination);
    EXPECT_EQ((Moves{{c.key, c.value}}), RenameLines());
  }
  EXPECT_FALSE(PathExists(PendingMovesPath())) << "the 9x family makes no delayed move";
}

TEST_F(DeferredTest, NineXWritesNothingForMovesItCannotWriteExactly) {
  SetSystemVersion(kPosixNineXFamilyVersion);
  // A staged file and its target, the staged path `length` bytes long; every component fits
  // in a file name.
  auto makeRecordOfLength = [&](std::size_t length, std::string* target, std::string* staged) {
    const std::string tail = "\\PATCH0.TMP\\x.dll";
    std::string root = scratch / "r";
    const std::size_t rootLength = length - tail.size();
    while (root.size() < rootLength) {
      const std::size_t room = rootLength - root.size();
      root += "/" + std::string(room > 150 ? 99 : room - 1, 'd');
    }
    *target = root + "\\x.dll";
    *staged = root + tail;
    EXPECT_EQ(length, staged->size());
    WriteFile(Native(*target), "old");
    WriteFile(Native(*staged), "new");
  };
  std::string target, staged;
  struct Case {
    const char* what;
    std::size_t stagedLength;
    bool written;
  } lengths[] = {{"short form of 500 bytes", 500, true}, {"short form of 501 bytes", 501, false}};
  for (const Case& c : lengths) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch / "r");
    fs::remove(scratch / "windows/WININIT.INI");
    makeRecordOfLength(c.stagedLength, &target, &staged);
    const std::string backup = target + ".old";
    EXPECT_EQ(c.written, ScheduleMoves({{target, backup}, {staged, target}}));
    // The target's own line would fit either way; alone it would leave no file at the target.
    EXPECT_EQ(c.written ? Moves({{backup, target}, {target, staged}}) : Moves{}, RenameLines());
  }

  struct Other {
    const char* what;
    std::vector<DeferredMove> moves;
    Moves lines;
  } others[] = {
      {"a source that does not exist", {{scratch / "missing.dll", scratch / "missing.old"}}, {}},
      {"a record whose target does not exist yet",
       {{scratch / "missing.dll", scratch / "OLD\\missing.dll"}, {scratch / "new.dll", scratch / "missing.dll"}},
       {{scratch / "missing.dll", scratch / "new.dll"}}},
      {"a destination with '='",
       {{scratch / "app.dll", scratch / "OLD=1\\app.dll"}, {scratch / "new.dll", scratch / "app.dll"}},
       {}},
  };
  WriteFile(scratch / "app.dll", "old");
  WriteFile(scratch / "new.dll", "new");
  for (const Other& c : others) {
    SCOPED_TRACE(c.what);
    fs::remove(scratch / "windows/WININIT.INI");
    ScheduleMoves(c.moves);
    EXPECT_EQ(c.lines, RenameLines());
  }
}

TEST_F(DeferredTest, ProfileEntriesReplaceTheirKeyInPlaceAndAddNewOnesAtTheSectionEnd) {
  WriteFile(scratch / "windows/WININIT.INI", "[other]\r\nA=1\r\n[rename]\r\nC:\\X=old\r\nC:\\Y=y\r\n\r\n[last]\r\nB=2\r\n");
  ASSERT_TRUE(WriteProfileEntry("rename", "c:\\x", "new", "WININIT.INI"));
  ASSERT_TRUE(WriteProfileEntry("rename", "C:\\Z", "z", "WININIT.INI"));
  ASSERT_TRUE(WriteProfileEntry("more", "K", "v", "WININIT.INI"));
  EXPECT_EQ("[other]\r\nA=1\r\n[rename]\r\nC:\\X=new\r\nC:\\Y=y\r\nC:\\Z=z\r\n\r\n[last]\r\nB=2\r\n[more]\r\nK=v\r\n",
            ReadFile(scratch / "windows/WININIT.INI"));
}

TEST_F(DeferredTest, PendingMovesFileKeepsEveryByteAndNeverReplaces) {
  // Relative names are taken against the current folder when scheduled; bytes that would end
  // a field or a line are escaped; a Big5 name keeps its 0x5C trail byte.
  const std::string odd = scratch / "odd%name\twith\nbreaks";
  const std::string big5 = "\xA5\x5C.dll";  // 功.dll
  ClearUnrecordedMoves();
  ASSERT_TRUE(ScheduleDelayedMove("sub\\a.txt", "b.txt"));
  ASSERT_TRUE(ScheduleDelayedMove(odd.c_str(), (big5).c_str()));
  EXPECT_EQ((Moves{{scratch / "sub/a.txt", scratch / "b.txt"}, {odd, scratch / big5}}), PendingMoves());
  const std::string text = ReadFile(PendingMovesPath());
  EXPECT_NE(std::string::npos, text.find("odd%25name%09with%0Abreaks\t" + scratch.path() + "/\xA5\x5C.dll\n")) << text;

  // The restart: a destination that exists is kept, a missing folder is not created, and the
  // later moves still happen.
  WriteFile(scratch / "sub/a.txt", "a");
  WriteFile(scratch / "b.txt", "b was there first");
  WriteFile(odd, "odd");
  ASSERT_TRUE(ScheduleDelayedMove((scratch / "b.txt").c_str(), (scratch / "nowhere/b.txt").c_str()));
  ASSERT_TRUE(ScheduleDelayedMove((scratch / "sub/a.txt").c_str(), (scratch / "a.txt").c_str()));
  const std::vector<PendingMoveOutcome> outcomes = Restart();
  ASSERT_EQ(4u, outcomes.size());
  EXPECT_FALSE(outcomes[0].moved);
  EXPECT_TRUE(outcomes[1].moved) << outcomes[1].reason;
  EXPECT_FALSE(outcomes[2].moved);
  EXPECT_TRUE(outcomes[3].moved) << outcomes[3].reason;
  EXPECT_EQ("b was there first", ReadFile(scratch / "b.txt"));
  EXPECT_EQ("odd", ReadFile(scratch / big5));
  EXPECT_EQ("a", ReadFile(scratch / "a.txt"));
  EXPECT_FALSE(PathExists(scratch / "nowhere"));
  EXPECT_FALSE(PathExists(PendingMovesPath()));

  // A file that is not understood is neither written over nor carried out.
  WriteFile(PendingMovesPath(), "this is no move\n");
  WriteFile(scratch / "c.txt", "c");
  EXPECT_EQ(0u, UnrecordedMoveCount());
  EXPECT_FALSE(ScheduleDelayedMove((scratch / "c.txt").c_str(), (scratch / "d.txt").c_str()));
  // Remembered, so that velumor-apply does not take the run for one whose moves are scheduled.
  EXPECT_EQ(1u, UnrecordedMoveCount());
  EXPECT_EQ(PendingMovesPath() + ": not a pending-moves file", UnrecordedMoveReason());
  std::vector<PendingMoveOutcome> none;
  std::string error;
  EXPECT_FALSE(CompletePendingMoves(PendingMovesPath(), &none, &error));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ("this is no move\n", ReadFile(PendingMovesPath()));

  SetPendingMovesPath((scratch / "c.txt/pending.txt"));  // below a file: cannot be read
  EXPECT_FALSE(ScheduleDelayedMove((scratch / "c.txt").c_str(), (scratch / "d.txt").c_str()));
  EXPECT_EQ(2u, UnrecordedMoveCount());
  EXPECT_EQ(scratch / "c.txt/pending.txt: Not a directory", UnrecordedMoveReason());
  SetPendingMovesPath("");
  EXPECT_FALSE(ScheduleDelayedMove((scratch / "c.txt").c_str(), (scratch / "d.txt").c_str()));
  EXPECT_EQ(3u, UnrecordedMoveCount());
  ClearUnrecordedMoves();
  EXPECT_EQ(0u, UnrecordedMoveCount());
}

// The user declined the restart and presses Apply again in the same window: the engine keeps
// its state, the moves still wait, and the run may touch none of it (the staged files are the
// moves' sources), but asks again.
// In the case-folding mode a move is recorded as the entries there spell the paths, so that
// the restart finds an installed App.exe that the record calls app.exe.
TEST_F(DeferredTest, CaseFoldingRecordsTheSpellingOnDisk) {
  WriteFile(scratch / "Lib/App.exe", "in use");
  fs::create_directories(scratch / "Backup");
  SetCaseFolding(true);
  const bool scheduled = ScheduleDelayedMove("lib\\app.exe", "BACKUP\\app.exe") &&
                         MoveStillScheduled((scratch / "LIB/APP.EXE").c_str());
  SetCaseFolding(false);
  ASSERT_TRUE(scheduled);
  EXPECT_EQ((Moves{{scratch / "Lib/App.exe", scratch / "Backup/app.exe"}}), PendingMoves());
  const std::vector<PendingMoveOutcome> outcomes = Restart();
  ASSERT_EQ(1u, outcomes.size());
  EXPECT_TRUE(outcomes[0].moved) << outcomes[0].reason;
  EXPECT_EQ("in use", ReadFile(scratch / "Backup/app.exe"));
}

TEST_F(DeferredTest, ApplyingAgainBeforeTheRestartAsksAgainAndTouchesNothing) {
  const std::string records = Patched("a.dll", "old a", "new a") + Patched("b.dll", "old b", "new b");
  WriteFile(At("a.dll"), "old a");
  WriteFile(At("b.dll"), "old b");
  ASSERT_EQ(kMsgRestartPending, RunWithMoveFailing(records, 1));  // a.dll cannot move aside
  const Moves pending = PendingMoves();
  ASSERT_EQ(4u, pending.size());
  const std::string stagedA = ReadFile(At("PATCH0.TMP/a.dll")), stagedB = ReadFile(At("PATCH0.TMP/b.dll"));
  ASSERT_EQ("new a", stagedA);

  recorder->questions.clear();
  recorder->answers = {false};
  TargetFolder = Root();
  EXPECT_EQ(kMsgRestartPending, ApplyRun());
  EXPECT_EQ(1u, recorder->questions.size());
  EXPECT_EQ(pending, PendingMoves());
  EXPECT_EQ(stagedA, ReadFile(At("PATCH0.TMP/a.dll")));
  EXPECT_EQ(stagedB, ReadFile(At("PATCH0.TMP/b.dll")));
  EXPECT_EQ("old a", ReadFile(At("a.dll")));
  EXPECT_EQ("old b", ReadFile(At("b.dll")));
  EXPECT_FALSE(PathExists(At("PATCH1.TMP")));

  for (const PendingMoveOutcome& o : Restart()) {
    EXPECT_TRUE(o.moved) << o.move.from << " -> " << o.move.to << ": " << o.reason;
  }
  EXPECT_EQ("new a", ReadFile(At("a.dll")));
  EXPECT_EQ("new b", ReadFile(At("b.dll")));
  EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
  EXPECT_EQ("old b", ReadFile(At("backup/b.dll")));

  TargetFolder = Root();
  EXPECT_EQ(0, ApplyRun());
  EXPECT_EQ("new a", ReadFile(At("a.dll")));
  EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
  EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
}

// The mark that ends a run reaches the disk before the run reports: a machine that crashes
// right after a success leaves a journal that reads Settled, one that crashes right after a
// run left files for the restart a journal that reads Deferred. Were either mark lost, the
// journal would read Committing, and the next run of any patch would take it for an
// interrupted commit: it would undo an update reported as done, or one whose staged files
// the restart still needs.
TEST_F(DeferredTest, ACrashRightAfterTheRunUndoesNothingOfIt) {
  const std::string records = Patched("a.dll", "old a", "new a") + Patched("b.dll", "old b", "new b");
  for (const CrashWrites writes : {CrashWrites::AllLost, CrashWrites::LastKept}) {
    for (const bool inUse : {false, true}) {
      SCOPED_TRACE(std::string(inUse ? "b.dll in use" : "a success") +
                   (writes == CrashWrites::AllLost ? ", unflushed writes lost" : ", last writes kept"));
      fs::remove_all(Root());
      fs::remove(PendingMovesPath());
      WriteFile(At("a.dll"), "old a");
      WriteFile(At("b.dll"), "old b");
      ResetEngineState();
      TargetFolder = Root();
      LoadScript(scratch, SingleGroupScript(records));
      recorder->answers = {false};
      if (inUse) ArmFault(FaultKind::Move, 3);  // b.dll cannot move aside: a.dll's two moves went
      StartCrashModel();
      const MessageNumber r = ApplyRun();
      CrashNow(writes);
      StopCrashModel();
      DisarmFaults();
      ClosePatchContainer();
      ASSERT_EQ(inUse ? kMsgRestartPending : 0, r);

      bool waiting = false;
      EXPECT_EQ(0, RecoverWorkFolders(Root(), &waiting));
      EXPECT_EQ(inUse, waiting);
      EXPECT_EQ("new a", ReadFile(At("a.dll")));
      EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
      if (!inUse) {
        EXPECT_EQ("new b", ReadFile(At("b.dll")));
        continue;
      }
      EXPECT_EQ("old b", ReadFile(At("b.dll")));
      for (const PendingMoveOutcome& o : Restart()) {
        EXPECT_TRUE(o.moved) << o.move.from << " -> " << o.move.to << ": " << o.reason;
      }
      EXPECT_EQ("new b", ReadFile(At("b.dll")));
      EXPECT_EQ("old b", ReadFile(At("backup/b.dll")));
    }
  }
}

// A file in use, and the journal cannot be told that the folder now waits for the restart: a
// later run would take the folder for an interrupted commit, undo it and delete the staged
// files the restart needs. So nothing is scheduled and the run is rolled back (8).
TEST_F(DeferredTest, AJournalThatCannotSayItWaitsSchedulesNothing) {
  const std::string records = Patched("a.dll", "old a", "new a") + Patched("b.dll", "old b", "new b");
  // The journal's mark is the run's last write: count the writes of a run that gets there.
  std::uint32_t lastWrite = 0;
  for (bool markFails : {false, true}) {
    StartTwoFileRun(records);
    DisarmFaults();
    ArmFault(FaultKind::Move, 3);  // b.dll cannot move aside; a.dll is new by then
    if (markFails) ArmFault(FaultKind::Write, lastWrite);
    const MessageNumber r = ApplyRun();
    lastWrite = FaultCallCount(FaultKind::Write);
    const bool markFailed = FaultFired(FaultKind::Write);
    DisarmFaults();
    if (!markFails) {
      ASSERT_EQ(kMsgRestartPending, r);
      continue;
    }
    EXPECT_TRUE(markFailed);
    EXPECT_EQ(kResultDeferralNotRecorded, r);
  }
  ExpectTheOldFilesAndNothingScheduled();
}

// The pass sequence as the maker's verification runs it, without the deferral: a file in use
// is a failure like any other, and the run is rolled back with nothing scheduled and nothing
// asked; the applier's own sequence defers the same run.
TEST_F(DeferredTest, WithoutTheDeferralAFileInUseRollsTheSequenceBack) {
  const std::string records = Patched("a.dll", "old a", "new a") + Patched("b.dll", "old b", "new b");
  for (bool defer : {true, false}) {
    SCOPED_TRACE(defer ? "with the deferral" : "without it");
    StartTwoFileRun(records);
    ASSERT_EQ(0, ResolveTargetRoots());
    PassSequence sequence;
    sequence.deferFilesInUse = defer;
    ArmFault(FaultKind::Move, 3);  // b.dll cannot move aside; a.dll is new by then
    const MessageNumber r = RunPassSequence(sequence);
    EXPECT_TRUE(FaultFired(FaultKind::Move));
    DisarmFaults();
    if (defer) {
      EXPECT_EQ(kMsgRestartPending, r);
      EXPECT_EQ(1u, recorder->questions.size());
      EXPECT_EQ((Moves{{Native(Target("b.dll")), Native(Backup("b.dll"))},
                       {Native(Staged("b.dll")), Native(Target("b.dll"))}}),
                PendingMoves());
      continue;
    }
    EXPECT_EQ(kMsgFileInUse, r);
    ExpectTheOldFilesAndNothingScheduled();
  }
}

// The start carried out the moves, but one of a record's two did not happen (edited here by
// hand, as the start would have left it): the next run settles the work folder before
// anything else.
TEST_F(DeferredTest, AfterTheRestartAMoveThatDidNotHappenIsSettled) {
  const std::string records = Patched("a.dll", "old a", "new a");
  struct Case {
    const char* what;
    bool targetMovedAside;
  } cases[] = {{"the target moved aside, the new file not in", true}, {"the target never moved", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Root());
    fs::remove(PendingMovesPath());
    WriteFile(At("a.dll"), "old a");
    ASSERT_EQ(kMsgRestartPending, RunWithMoveFailing(records, 1));
    ASSERT_EQ("new a", ReadFile(At("PATCH0.TMP/a.dll")));
    if (c.targetMovedAside) fs::rename(At("a.dll"), At("backup/a.dll"));
    fs::remove(PendingMovesPath());  // the start has been

    // A run after the restart: a new process.
    ResetEngineState();
    TargetFolder = Root();
    LoadScript(scratch, SingleGroupScript(records));
    EXPECT_EQ(0, ApplyRun());
    EXPECT_EQ("new a", ReadFile(At("a.dll")));
    EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
    EXPECT_FALSE(PathExists(At("PATCH1.TMP")));
  }
}

// A file in use, and the patch adds a file in a folder the old version lacks. The start makes
// no folders, so the run makes it before it schedules the move into it; and where the move
// still did not happen at the start (the folder gone by then), the next run makes the folder
// and moves the file in, instead of failing with 8 on every run for good.
TEST_F(DeferredTest, ANewFileInANewFolderIsInstalledAtTheRestart) {
  const std::string records = Patched("a.dll", "old a", "new a") + Added("sub2\\extra.dat", "extra");
  struct Case {
    const char* what;
    bool folderGoneAtTheStart;
  } cases[] = {{"the folder is there at the start", false}, {"the folder is gone at the start", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Root());
    fs::remove(PendingMovesPath());
    WriteFile(At("a.dll"), "old a");
    ASSERT_EQ(kMsgRestartPending, RunWithMoveFailing(records, 1));  // a.dll cannot move aside
    ASSERT_EQ("extra", ReadFile(At("PATCH0.TMP/sub2/extra.dat")));
    EXPECT_TRUE(FolderExists(At("sub2").c_str())) << "made before the move into it was scheduled";
    if (c.folderGoneAtTheStart) fs::remove(At("sub2"));
    bool extraMoved = false;
    for (const PendingMoveOutcome& o : Restart())
      if (o.move.to == Native(Target("sub2\\extra.dat"))) extraMoved = o.moved;
    EXPECT_EQ(!c.folderGoneAtTheStart, extraMoved);
    EXPECT_EQ("new a", ReadFile(At("a.dll")));

    // A run after the restart, and one more: both succeed, and the folder is the new version.
    for (int run = 0; run < 2; ++run) {
      ResetEngineState();
      TargetFolder = Root();
      LoadScript(scratch, SingleGroupScript(records));
      EXPECT_EQ(0, ApplyRun()) << "run " << run;
    }
    EXPECT_EQ("new a", ReadFile(At("a.dll")));
    EXPECT_EQ("old a", ReadFile(At("backup/a.dll")));
    EXPECT_EQ("extra", ReadFile(At("sub2/extra.dat")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
    EXPECT_FALSE(PathExists(At("PATCH1.TMP")));
  }
}

}  // namespace

// A file that another program holds open for writing does not open for reading, yet it is
// there: it is a file in use, obsolete or replaced, and waits for the restart; it is never
// taken for a missing file that stays in place while the run reports success (an obsolete
// file), nor ends the run with 37 (an added file's target).
TEST_F(DeferredTest, AFileHeldOpenForWritingWaitsForTheRestartLikeAnyFileInUse) {
  struct Case {
    const char* what;
    std::string records;
    const char* held;
    Moves pending;
  } cases[] = {
      {"an obsolete file", Added("first.dll", "new first") + Obsolete("old.dll"), "old.dll",
       {{Native(Target("old.dll")), Native(Backup("old.dll"))}}},
      {"an added file's target", Added("first.dll", "new first") + Added("old.dll", "new old"), "old.dll",
       {{Native(Target("old.dll")), Native(Backup("old.dll"))}, {Native(Staged("old.dll")), Native(Target("old.dll"))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    fs::remove_all(Root());
    fs::remove(PendingMovesPath());
    WriteFile(At("first.dll"), "old first");
    WriteFile(At("old.dll"), "held");
    TargetFolder = Root();
    LoadScript(scratch, SingleGroupScript(c.records));
    recorder->answers = {false};
    HoldFile(At(c.held), true);
    const MessageNumber r = ApplyRun();
    ReleaseHeldFiles();
    ASSERT_EQ(kMsgRestartPending, r);
    EXPECT_EQ("new first", ReadFile(At("first.dll")));
    EXPECT_EQ("held", ReadFile(At("old.dll")));
    EXPECT_EQ(c.pending, PendingMoves());
    for (const PendingMoveOutcome& o : Restart()) {
      EXPECT_TRUE(o.moved) << o.move.from << " -> " << o.move.to << ": " << o.reason;
    }
    EXPECT_EQ("held", ReadFile(At("backup/old.dll")));
    if (c.pending.size() == 2)
      EXPECT_EQ("new old", ReadFile(At("old.dll")));
    else
      EXPECT_FALSE(PathExists(At("old.dll")));
  }
}
