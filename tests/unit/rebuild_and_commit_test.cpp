// Patched files from end to end inside one process: which installed version is recognised,
// how the chain of deltas rebuilds the new file, how the commit moves files and how the
// rollback puts them back; every failure number of the rebuild.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/file_crc.h"
#include "engine/test_pass.h"
#include "format/crc.h"
#include "maker/encoder/version_encoder.h"
#include "messages/diagnostics.h"
#include "messages/progress_log.h"
#include "platform/posix/pending_moves.h"
#include "platform/posix/posix_settings.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/journal.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t Crc(const std::string& bytes) { return CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size()); }

std::string Big5(const std::string& utf8) {
  std::string big5;
  EXPECT_TRUE(Utf8ToBig5(utf8, &big5)) << utf8;
  return big5;
}

// A PatchedFile whose versions (oldest first) each turn into the next, the last into `newBytes`.
PatchedFileRecord Patched(const std::string& name, const std::vector<std::string>& olds, const std::string& newBytes) {
  PatchedFileRecord record;
  record.fileName = name;
  record.newCrc = Crc(newBytes);
  record.newSize = static_cast<std::uint32_t>(newBytes.size());
  for (std::size_t i = 0; i < olds.size(); ++i) {
    ScriptVersion version;
    std::string error;
    EXPECT_TRUE(EncodeVersionDelta(olds[i], i + 1 < olds.size() ? olds[i + 1] : newBytes, &version, &error)) << error;
    record.versions.push_back(version);
  }
  return record;
}

class RebuildTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  std::string v1 = Pattern(40000, 1), v2 = Edited(v1, 333, 5), v3 = Edited(v2, 777, 9), fresh = Edited(v3, 501, 1);

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    fs::create_directories(Root());
    TargetFolder = Root();
  }
  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  std::string Root() { return scratch / "root"; }
  std::string At(const std::string& name) { return Root() + "/" + name; }

  MessageNumber Run(const std::string& records) {
    LoadScript(scratch, SingleGroupScript(records));
    return ApplyRun();
  }

  // A fresh engine (the log too) on an empty target root, with nothing recorded yet: for each
  // case of a test after the first.
  void StartOverOnAnEmptyRoot() {
    ResetEngineState();
    TargetFolder = Root();
    fs::remove_all(Root());
    recorder->lines.clear();
  }

  // The log as one text, lines joined by "|".
  std::string Log() {
    std::string all;
    for (const std::string& line : recorder->lines) all += line + "|";
    return all;
  }

  bool NothingStaged() {
    for (const fs::directory_entry& e : fs::directory_iterator(Root()))
      if (e.path().filename().string().rfind("PATCH", 0) == 0 && !fs::is_empty(e.path())) return false;
    return true;
  }
};

TEST_F(RebuildTest, AlreadyNewFilesAreLeftAlone) {
  WriteFile(At("app.exe"), fresh);
  EXPECT_EQ(0, Run(Encoded(Patched("app.exe", {v1, v2}, fresh))));
  EXPECT_NE(std::string::npos, Log().find(Big5("目前正執行 「app.exe」 檔案的更新 : (檔案早就已經更新了) ")));
  EXPECT_EQ(fresh, ReadFile(At("app.exe")));
  EXPECT_FALSE(PathExists(At("backup/app.exe"))) << "nothing was replaced";
}

TEST_F(RebuildTest, EveryLaterDeltaIsAppliedFromTheRecognisedVersion) {
  struct Case {
    const char* what;
    std::string installed;
  } cases[] = {{"oldest version", v1}, {"middle version", v2}, {"newest old version", v3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOverOnAnEmptyRoot();
    WriteFile(At("sub/app.exe"), c.installed);
    ASSERT_EQ(0, Run(Encoded(Patched("sub\\app.exe", {v1, v2, v3}, fresh))));
    EXPECT_EQ(fresh, ReadFile(At("sub/app.exe")));
    EXPECT_EQ(c.installed, ReadFile(At("backup/sub/app.exe")));
    EXPECT_NE(std::string::npos, Log().find(Big5("目前正執行 「sub\\app.exe」 檔案的更新 : 完畢")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP"))) << "scratch files and the work folder are gone";
  }
}

TEST_F(RebuildTest, ExclusionWindowsAndTheBackupFolder) {
  // Bytes inside the version's window may differ; a file matching nothing may have a good
  // copy in the backup folder; a missing file is not looked for there.
  PatchedFileRecord record = Patched("app.exe", {v1}, fresh);
  record.flags = kHasCrcWindows;
  record.versions[0].windowStart = 100;
  record.versions[0].windowLength = 50;
  const std::string outside = v1.substr(0, 100) + v1.substr(150);
  record.versions[0].oldCrc = CrcUpdate(kCrcRegisterStart, outside.data(), outside.size());
  std::string installedCopy = v1;
  installedCopy[120] ^= 0x55;  // differs from version 1 only inside its window
  WriteFile(At("app.exe"), installedCopy);
  // The rebuild carries that byte over, so the new file leaves the same range out.
  record.newWindowStart = 100;
  record.newWindowLength = 50;
  const std::string newOutside = fresh.substr(0, 100) + fresh.substr(150);
  record.newCrc = CrcUpdate(kCrcRegisterStart, newOutside.data(), newOutside.size());
  ASSERT_EQ(0, Run(Encoded(record)));
  const std::string rebuilt = ReadFile(At("app.exe"));
  EXPECT_EQ(newOutside, rebuilt.substr(0, 100) + rebuilt.substr(150));
  EXPECT_EQ(installedCopy, ReadFile(At("backup/app.exe")));

  StartOverOnAnEmptyRoot();
  WriteFile(At("app.exe"), "a file that matches no version");
  WriteFile(At("backup/app.exe"), v2);
  ASSERT_EQ(0, Run(Encoded(Patched("app.exe", {v1, v2}, fresh))));
  EXPECT_EQ(fresh, ReadFile(At("app.exe")));

  StartOverOnAnEmptyRoot();
  WriteFile(At("backup/app.exe"), v2);
  EXPECT_EQ(kMsgRequiredFileFailed, Run(Encoded(Patched("app.exe", {v1, v2}, fresh))));
  EXPECT_NE(std::string::npos, Log().find(Big5("(沒有符合的來源檔案)")));
  EXPECT_FALSE(PathExists(At("app.exe")));
}

// An installed file of the size that only one version has is identified while it is rebuilt.
// One that turns out to be another file leaves nothing of that rebuild and is treated as any
// file matching no version (its copy in the backup folder serves if it is that version); a
// rebuild that fails before the identification is done is made again the usual way round.
TEST_F(RebuildTest, AFileIdentifiedWhileItIsRebuiltCountsOnlyOnceItMatches) {
  const std::string longer = fresh + "and some more";  // so that the already-new test reads nothing
  std::string other = v1;
  other[30000] ^= 0x55;  // the version's size, other bytes
  const std::string fileLine = Big5("「app.exe」");
  struct Case {
    const char* what;
    std::string installed;
    const char* backup;   // the backup folder's copy, or nullptr
    bool readFails;       // the first read after the file's line fails, once
    MessageNumber result;
  } cases[] = {
      {"another file of the version's size", other, nullptr, false, kMsgRequiredFileFailed},
      {"another file, the version in the backup folder", other, "v1", false, 0},
      {"the version, a read of the rebuild failing once", v1, nullptr, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOverOnAnEmptyRoot();
    WriteFile(At("app.exe"), c.installed);
    if (c.backup != nullptr) WriteFile(At("backup/app.exe"), v1);
    bool lineSeen = false;
    recorder->onPump = [&] {
      if (lineSeen || !c.readFails || recorder->lines.empty() || recorder->lines.back().find(fileLine) == std::string::npos)
        return;
      lineSeen = true;
      ArmFault(FaultKind::Read, 1);
    };
    EXPECT_EQ(c.result, Run(Encoded(Patched("app.exe", {v1}, longer)))) << Log();
    recorder->onPump = nullptr;
    if (c.readFails) {
      EXPECT_TRUE(FaultFired(FaultKind::Read));
    }
    DisarmFaults();
    EXPECT_TRUE((c.result == 0 ? longer : c.installed) == ReadFile(At("app.exe")));
    EXPECT_EQ(c.result != 0, Log().find(Big5("(沒有符合的來源檔案)")) != std::string::npos);
    EXPECT_TRUE(NothingStaged());
  }
}

TEST_F(RebuildTest, MissingFilesAndTheOptionalAndQuietFlags) {
  struct Case {
    std::uint16_t flags;
    MessageNumber result;
    bool warns;  // message 32
  } cases[] = {{0, kMsgRequiredFileFailed, false}, {kOptional, 0, true}, {kOptional | kQuiet, 0, false}, {kQuiet, kMsgRequiredFileFailed, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ResetEngineState();
    TargetFolder = Root();
    recorder->lines.clear();
    PatchedFileRecord record = Patched("missing.dll", {v1}, fresh);
    record.flags = c.flags;
    PatchedFileRecord noVersions = Patched("none.dll", {}, fresh);
    noVersions.flags = kOptional | kQuiet;
    EXPECT_EQ(c.result, Run(Encoded(noVersions) + Encoded(record)));
    EXPECT_NE(std::string::npos, Log().find(Big5("(沒有符合的來源檔案)")));
    EXPECT_EQ(c.warns, Log().find(Big5("警告! 無法建立更新檔案")) != std::string::npos);
    EXPECT_FALSE(PathExists(At("missing.dll")));
  }
}

TEST_F(RebuildTest, FailuresOfTheRebuild) {
  PatchedFileRecord wrongCrc = Patched("app.exe", {v1}, fresh);
  wrongCrc.newCrc ^= 1;
  PatchedFileRecord damaged = Patched("app.exe", {v1}, fresh);
  damaged.versions[0].numberStream = "\x05";  // a copy whose distance lies past the stream's end
  damaged.versions[0].bitsA.clear();
  damaged.versions[0].bitsB.clear();
  struct Case {
    const char* what;
    std::string records;
    FaultKind kind;
    std::uint32_t nth;
    MessageNumber result;
  } cases[] = {
      {"rebuilt file is not the new one", Encoded(wrongCrc), FaultKind::Count, 0, kMsgCrcMismatch},
      {"damaged delta", Encoded(damaged), FaultKind::Count, 0, kMsgPatchBroken},
      // Creates: the work folder's journal, then the staged or scratch file, then the streams.
      {"staged file cannot be created", Encoded(Patched("app.exe", {v1}, fresh)), FaultKind::Create, 2, 38},
      {"stream file cannot be created", Encoded(Patched("app.exe", {v1}, fresh)), FaultKind::Create, 3, kMsgTemporaryDiskFull},
      {"scratch file cannot be created", Encoded(Patched("app.exe", {v1, v2}, fresh)), FaultKind::Create, 2, kMsgDiskFull},
      // Opens: the target root (is it a file?), the already-new test, the old version, then the
      // scratch result of step one.
      {"intermediate result cannot be opened again", Encoded(Patched("app.exe", {v1, v2}, fresh)), FaultKind::Open, 4, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOverOnAnEmptyRoot();
    WriteFile(At("app.exe"), v1);
    LoadScript(scratch, SingleGroupScript(c.records));
    if (c.kind != FaultKind::Count) ArmFault(c.kind, c.nth);
    EXPECT_EQ(c.result, ApplyRun());
    DisarmFaults();
    EXPECT_EQ(v1, ReadFile(At("app.exe")));
    EXPECT_TRUE(NothingStaged()) << "the clean-up removed the staged and scratch files";
  }
}

// A read that fails while a CRC is taken is a failed read (1): not an installed file that
// matches no version (33), nor a rebuilt file that is not the new one (12). The fault hits the
// nth read after the file's line is logged and every read after it, as a file that cannot be
// read does: where the version's CRC is taken while it is rebuilt, the rebuild fails, and the
// identification made first again meets the failure.
TEST_F(RebuildTest, AReadFailureWhileTakingACrcIsMessage1) {
  auto crcOutside = [](const std::string& bytes, std::size_t start, std::size_t length) {
    return Crc(bytes.substr(0, start) + bytes.substr(start + length));
  };
  // A new file of another size: the already-new test reads nothing, the version test reads.
  const std::string longer = fresh + "and some more";
  PatchedFileRecord oldWindow = Patched("app.exe", {v1}, longer);
  oldWindow.flags = kHasCrcWindows;
  oldWindow.versions[0].windowStart = 100;
  oldWindow.versions[0].windowLength = 50;
  oldWindow.versions[0].oldCrc = crcOutside(v1, 100, 50);
  // A window in the new file: the rebuilt file is read again for its CRC, its last two reads
  // before the line's end.
  PatchedFileRecord newWindow = Patched("app.exe", {v1}, fresh);
  newWindow.flags = kHasCrcWindows;
  newWindow.newWindowStart = 100;
  newWindow.newWindowLength = 50;
  newWindow.newCrc = crcOutside(fresh, 100, 50);
  struct Case {
    const char* what;
    PatchedFileRecord record;
    std::uint32_t nth;  // 0: the last read before the line's end, counted in a run without it
  } cases[] = {
      {"the already-new test", Patched("app.exe", {v1}, fresh), 1},
      {"a version's test", Patched("app.exe", {v1}, longer), 1},
      {"the range after a version's window", oldWindow, 2},
      {"the rebuilt file, around its window", newWindow, 0},
  };
  const std::string fileLine = Big5("「app.exe」");
  const std::string done = Big5("完畢");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a fault the record goes through; that run also counts the reads for nth 0.
    std::uint32_t nth = c.nth, readsToDone = 0;
    for (bool faulted : {false, true}) {
      StartOverOnAnEmptyRoot();  // the log too: a line left pending would be matched again
      WriteFile(At("app.exe"), v1);
      bool lineSeen = false;
      recorder->onPump = [&] {
        const std::string last = recorder->lines.empty() ? std::string() : recorder->lines.back();
        if (!lineSeen && last.find(fileLine) != std::string::npos) {
          lineSeen = true;
          if (faulted) ArmFault(FaultKind::Read, nth, true);
          else DisarmFaults();  // counts reads from here
        }
        if (!faulted && readsToDone == 0 && last.find(done) != std::string::npos)
          readsToDone = FaultCallCount(FaultKind::Read);
      };
      const MessageNumber result = Run(Encoded(c.record));
      recorder->onPump = nullptr;
      if (!faulted) {
        ASSERT_EQ(0, result) << Log();
        if (nth == 0) nth = readsToDone;
        continue;
      }
      EXPECT_TRUE(FaultFired(FaultKind::Read));
      DisarmFaults();
      EXPECT_EQ(kMsgPatchBroken, result) << Log();
      EXPECT_EQ(std::string::npos, Log().find(Big5("(沒有符合的來源檔案)")));
      EXPECT_EQ(v1, ReadFile(At("app.exe")));
      EXPECT_TRUE(NothingStaged());
    }
  }
}

TEST_F(RebuildTest, AWorkFolderNameTakenByAnotherProgramStaysUntouched) {
  WriteFile(At("app.exe"), v1);
  // A PATCH0.TMP without a journal is not one of ours: the run stages beside it.
  WriteFile(At("PATCH0.TMP/app.exe"), "someone else's file");
  EXPECT_EQ(0, Run(Encoded(Patched("app.exe", {v1}, fresh))));
  EXPECT_EQ(fresh, ReadFile(At("app.exe")));
  EXPECT_EQ("someone else's file", ReadFile(At("PATCH0.TMP/app.exe")));
  EXPECT_FALSE(PathExists(At("PATCH1.TMP")));
}

TEST(FileCrcTest, WindowsLeaveOutTheirBytes) {
  ScratchFolder scratch;
  const std::string bytes = "0123456789abcdef";
  WriteFile(scratch / "f", bytes);
  WriteFile(scratch / "empty", "");
  FileHandle f = OpenFileRead((scratch / "f").c_str());
  FileHandle empty = OpenFileRead((scratch / "empty").c_str());
  auto fileCrc = [](FileHandle file, std::uint32_t start, std::uint32_t length) {
    std::uint32_t crc = 0;
    EXPECT_EQ(0, FileCrc(file, start, length, &crc));
    return crc;
  };
  auto crcOfRange = [](FileHandle file, std::uint32_t from, std::uint32_t to) {
    std::uint32_t crc = kCrcRegisterStart;
    EXPECT_EQ(0, CrcOfRange(file, from, to, &crc));
    return crc;
  };
  EXPECT_EQ(0xFFFFFFFFu, fileCrc(empty, 0, 0));
  EXPECT_EQ(Crc(bytes), fileCrc(f, 12345, 0)) << "a window of length 0 covers the whole file";
  EXPECT_EQ(Crc("0123cdef"), fileCrc(f, 4, 8));
  EXPECT_EQ(Crc("0123"), fileCrc(f, 4, 100)) << "a window past the end";
  EXPECT_EQ(Crc("0123"), fileCrc(f, 4, 0xFFFFFFFFu)) << "start + length beyond 32 bits";
  EXPECT_EQ(Crc("456"), crcOfRange(f, 4, 7));
  EXPECT_EQ(Crc("abcdef"), crcOfRange(f, 10, 1000)) << "limited to the file's bytes";
  CloseFile(f);
  CloseFile(empty);
}

// Five patched files a to e, all installed at version 1.
class CommitTest : public RebuildTest {
 protected:
  std::vector<std::string> names = {"a.dll", "b.dll", "c.dll", "d.dll", "e.dll"};
  std::map<std::string, std::string> oldOf, newOf;

  void SetUp() override {
    RebuildTest::SetUp();
    for (std::size_t i = 0; i < names.size(); ++i) {
      oldOf[names[i]] = Pattern(3000, 10 + static_cast<unsigned>(i));
      newOf[names[i]] = Edited(oldOf[names[i]], 97, 3);
      WriteFile(At(names[i]), oldOf[names[i]]);
    }
  }
  std::string FiveRecords() {
    std::string records;
    for (const std::string& n : names) records += Encoded(Patched(n, {oldOf[n]}, newOf[n]));
    return records;
  }
};

TEST_F(CommitTest, RollbackRestoresExactlyTheRecordsTheCommitGotPast) {
  struct Case {
    const char* what;
    FaultKind kind;
    std::uint32_t nth;
    MessageNumber result;
    std::size_t restored;  // records whose targets the rollback moves back
  } cases[] = {
      // Moves per record: the target into the backup folder, then the staged file onto it.
      {"third staged file cannot be moved in", FaultKind::Move, 6, 37, 3},
      // Only the third record has a stale backup; deleting it is the first delete.
      {"third stale backup cannot be deleted", FaultKind::Delete, 1, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    TargetFolder = Root();
    for (const std::string& n : names) WriteFile(At(n), oldOf[n]);
    fs::remove_all(At("backup"));
    WriteFile(At("backup/c.dll"), "stale backup of an earlier run");
    LoadScript(scratch, SingleGroupScript(FiveRecords()));
    ArmFault(c.kind, c.nth);
    EXPECT_EQ(c.result, ApplyRun());
    EXPECT_TRUE(FaultFired(c.kind));
    DisarmFaults();
    for (const std::string& n : names) EXPECT_EQ(oldOf[n], ReadFile(At(n))) << n;
    for (std::size_t i = 0; i < c.restored; ++i) EXPECT_FALSE(PathExists(At("backup/" + names[i]))) << names[i];
    EXPECT_TRUE(NothingStaged());
  }
}

TEST_F(CommitTest, AFailedRerunNeverBringsBackWhatAnEarlierRunReplaced) {
  ASSERT_EQ(0, Run(FiveRecords()));
  for (const std::string& n : names) ASSERT_EQ(oldOf[n], ReadFile(At("backup/" + n)));

  // The same files again, now all new, and a record that fails after the commit pass.
  ResetEngineState();
  TargetFolder = Root();
  RegistryBlockRecord block;
  block.rootKey = 0x80000002;
  block.subKey = "Software\\Nobody";
  block.valueName = "Missing";
  EXPECT_NE(0, Run(FiveRecords() + Encoded(block)));
  for (const std::string& n : names) {
    EXPECT_EQ(newOf[n], ReadFile(At(n))) << n << ": the installation must not go back";
    EXPECT_EQ(oldOf[n], ReadFile(At("backup/" + n))) << n;
  }
}

TEST_F(CommitTest, AddedObsoleteAndTimeStamps) {
  // 2024-05-17 13:45:30 as a DOS date-time.
  const std::uint32_t stamp = (((44u << 9) | (5u << 5) | 17u) << 16) | ((13u << 11) | (45u << 5) | 15u);
  PatchedFileRecord patched = Patched("sub\\deep\\p.dll", {v1}, fresh);
  patched.newTime = stamp;
  PatchedFileRecord alreadyNew = Patched("new.dll", {v1}, fresh);
  alreadyNew.newTime = stamp;
  AddedFileRecord added;
  added.fileName = "plugins\\added.dll";
  added.contents = "added whole";
  added.fileTime = stamp;
  WriteFile(At("sub/deep/p.dll"), v1);
  WriteFile(At("new.dll"), fresh);
  WriteFile(At("tools/obsolete.exe"), "no longer wanted");
  WriteFile(At("backup/sub/deep/p.dll"), "read-only stale backup");
  chmod(At("backup/sub/deep/p.dll").c_str(), 0444);
  const std::string records = Encoded(patched) + Encoded(alreadyNew) + Encoded(added) +
                              Encoded(ObsoleteFileRecord{"tools\\obsolete.exe"}) +
                              Encoded(ObsoleteFileRecord{"never-there.dll"});
  ASSERT_EQ(0, Run(records));
  EXPECT_EQ(fresh, ReadFile(At("sub/deep/p.dll")));
  EXPECT_EQ(v1, ReadFile(At("backup/sub/deep/p.dll"))) << "the read-only stale backup was replaced";
  EXPECT_EQ("added whole", ReadFile(At("plugins/added.dll")));
  EXPECT_EQ("no longer wanted", ReadFile(At("backup/tools/obsolete.exe")));
  EXPECT_TRUE(fs::is_directory(At("tools"))) << "the obsolete file's folder stays";
  EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
  for (const char* name : {"sub/deep/p.dll", "new.dll", "plugins/added.dll"}) {
    struct stat st;
    ASSERT_EQ(0, stat(At(name).c_str(), &st));
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(13, local.tm_hour) << name;
    EXPECT_EQ(45, local.tm_min) << name;
  }
}

TEST_F(CommitTest, RollbackPutsObsoleteFilesBackAndTakesOutAddedOnes) {
  AddedFileRecord added;
  added.fileName = "plugins\\deep\\added.dll";
  added.contents = "added whole";
  WriteFile(At("sub/obsolete.exe"), "no longer wanted");
  WriteFile(At("plugins/kept.txt"), "the folder was there before");
  // The staged file of the last record cannot be moved in: the commit stops with 37.
  const std::string records = Encoded(added) + Encoded(ObsoleteFileRecord{"sub\\obsolete.exe"}) +
                              Encoded(Patched("a.dll", {oldOf["a.dll"]}, newOf["a.dll"]));
  LoadScript(scratch, SingleGroupScript(records));
  ArmFault(FaultKind::Move, 4);  // added in, obsolete aside, a.dll aside, a.dll's staged file in
  EXPECT_EQ(kMsgStructureError, ApplyRun());
  DisarmFaults();
  EXPECT_EQ("no longer wanted", ReadFile(At("sub/obsolete.exe")));
  EXPECT_EQ(oldOf["a.dll"], ReadFile(At("a.dll")));
  EXPECT_FALSE(PathExists(At("plugins/deep"))) << "the added file and the folder made for it go";
  EXPECT_EQ("the folder was there before", ReadFile(At("plugins/kept.txt")));
  EXPECT_FALSE(PathExists(At("backup/sub"))) << "emptied backup sub-folders are removed";
  EXPECT_TRUE(NothingStaged());
}

}  // namespace

// A second file moved to a backup path this run already filled would delete the only copy of
// the old version there: the run fails with 8 and rolls back instead.
TEST_F(CommitTest, ABackupMadeEarlierInTheRunIsNeverDeleted) {
  ScriptGroup group;
  group.backupFolderName = "backup";
  group.records = ::Patched("a.dll", oldOf["a.dll"], newOf["a.dll"]);
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"a patched and an obsolete record of one name",
       SingleGroupScript(group.records + Encoded(ObsoleteFileRecord{"a.dll"}))},
      {"two groups on one root patching the same file", ScriptOf({group, group})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    TargetFolder = Root();
    fs::remove_all(At("backup"));
    WriteFile(At("a.dll"), oldOf["a.dll"]);
    LoadScript(scratch, c.script);
    EXPECT_EQ(kResultBackupPathTaken, ApplyRun());
    EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("a.dll")));
    EXPECT_TRUE(!PathExists(At("backup")) || fs::is_empty(At("backup")));
    EXPECT_TRUE(NothingStaged());
  }
}

// Two groups on one root patch the same file, each into a backup folder of its own: the
// second group's commit moves aside the first group's new file. Undone first to last, the
// first group's old file would come back and then go to the second group's work folder as if
// it were that group's new one, and the clean-up would delete it: the installed version would
// exist nowhere. The later group is undone first, by the run's rollback and by the next run
// when the rollback could not move anything.
TEST_F(CommitTest, TheLaterGroupIsUndoneFirst) {
  RegistryBlockRecord missing;
  missing.rootKey = 0x80000002;
  missing.subKey = "Software\\Nobody";
  missing.valueName = "Missing";
  const std::string v1 = oldOf["a.dll"], v2 = newOf["a.dll"], v3 = Edited(v2, 89, 5);
  ScriptGroup first, second;
  first.backupFolderName = "backup1";
  first.records = ::Patched("a.dll", v1, v2);
  second.backupFolderName = "backup2";
  second.records = ::Patched("a.dll", v1, v3) + Encoded(missing);  // fails after the commit
  struct Case {
    const char* what;
    bool rollbackMoves;  // else every move of the rollback fails, and the next run undoes
  } cases[] = {{"the rollback of the run", true}, {"the next run, after a rollback that moved nothing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOverOnAnEmptyRoot();
    WriteFile(At("a.dll"), v1);
    LoadScript(scratch, ScriptOf({first, second}));
    if (!c.rollbackMoves) ArmFault(FaultKind::Move, 5, true);  // the commit makes four
    EXPECT_EQ(kResultRegistryConditionUnmet, ApplyRun());
    DisarmFaults();
    if (!c.rollbackMoves) {
      ASSERT_TRUE(v3 == ReadFile(At("a.dll")));
      bool waiting = false;
      EXPECT_EQ(0, RecoverWorkFolders(Root(), &waiting));
    }
    EXPECT_TRUE(v1 == ReadFile(At("a.dll")));
    EXPECT_FALSE(PathExists(At("backup1/a.dll")));
    EXPECT_FALSE(PathExists(At("backup2/a.dll")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
    EXPECT_FALSE(PathExists(At("PATCH1.TMP")));
  }
}

TEST_F(CommitTest, AFileIsNeverBackedUpOntoItself) {
  // The backup folder "." puts the backup path on the target: deleting the "old backup"
  // there would delete the file.
  StartCommitPlan();
  CurrentTargetRoot = Root();
  CurrentBackupFolderName = ".";
  CurrentRecord.fileName = "a.dll";
  bool moved = true;
  EXPECT_EQ(kResultBackupPathTaken, BackUpTarget(Root() + "\\a.dll", &moved));
  EXPECT_FALSE(moved);
  EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("a.dll")));
}

// A run that fails after the commit (a registry block whose condition value is missing),
// while one move of its rollback fails. Moves: a.dll aside (1), the staged file in (2); the
// rollback's new file back to the work folder (3), the old one back from the backup folder
// (4), and where that fails the new one in again (5). No move may leave a.dll missing, and
// the next run undoes what is left and applies the patch.
TEST_F(CommitTest, TheRollbackMovesTheNewFileAsideBeforeTheOldOneComesBack) {
  RegistryBlockRecord block;
  block.rootKey = 0x80000002;
  block.subKey = "Software\\Nobody";
  block.valueName = "Missing";
  const std::string records = ::Patched("a.dll", oldOf["a.dll"], newOf["a.dll"]);
  bool fired = true;
  std::uint32_t n = 3;
  for (; fired; ++n) {
    SCOPED_TRACE("move " + std::to_string(n) + " fails");
    StartOverOnAnEmptyRoot();
    WriteFile(At("a.dll"), oldOf["a.dll"]);
    LoadScript(scratch, SingleGroupScript(records + Encoded(block)));
    ArmFault(FaultKind::Move, n);
    EXPECT_EQ(kResultRegistryConditionUnmet, ApplyRun());
    fired = FaultFired(FaultKind::Move);
    DisarmFaults();
    ASSERT_TRUE(FileIsPresent(At("a.dll").c_str()));
    const std::string installed = ReadFile(At("a.dll"));
    if (installed != oldOf["a.dll"]) {
      EXPECT_TRUE(newOf["a.dll"] == installed);
      EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("backup/a.dll")));
    }
    if (n == 4) {
      EXPECT_TRUE(fired);
      EXPECT_TRUE(newOf["a.dll"] == installed) << "the old version could not come back";
    }

    ResetEngineState();
    TargetFolder = Root();
    ASSERT_EQ(0, Run(records));
    EXPECT_TRUE(newOf["a.dll"] == ReadFile(At("a.dll")));
    EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("backup/a.dll")));
    EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
    EXPECT_FALSE(PathExists(At("PATCH1.TMP")));
    if (HasFailure()) return;
  }
  EXPECT_GT(n, 5u) << "the rollback makes two moves and one more where the second fails";
}

// A status query of the staged file that fails in the commit pass is no sign that nothing was
// staged: taken for that, the run would end as a success with the old file in place. For
// every status query of the run: success only with the new file, failure only with the old.
TEST_F(CommitTest, AFailedStatusQueryIsNotAbsence) {
  const std::string records = ::Patched("a.dll", oldOf["a.dll"], newOf["a.dll"]);
  bool fired = true;
  for (std::uint32_t n = 1; fired; ++n) {
    SCOPED_TRACE("status query " + std::to_string(n) + " fails");
    StartOverOnAnEmptyRoot();
    WriteFile(At("a.dll"), oldOf["a.dll"]);
    LoadScript(scratch, SingleGroupScript(records));
    ArmFault(FaultKind::Status, n);
    const MessageNumber r = ApplyRun();
    fired = FaultFired(FaultKind::Status);
    DisarmFaults();
    if (r == 0) {
      EXPECT_TRUE(newOf["a.dll"] == ReadFile(At("a.dll")));
      EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("backup/a.dll")));
    } else {
      EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("a.dll"))) << "message " << r;
      EXPECT_FALSE(PathExists(At("backup/a.dll"))) << "message " << r;
    }
    if (HasFailure()) return;
  }
}

namespace {

// What the run tells support, line by line.
std::vector<std::string> diagnosed;
void KeepDiagnostic(const std::string& line) { diagnosed.push_back(line); }

// Short 8.3 aliases, as the posix layer gives them for a test, gone again afterwards.
using ShortNameList = std::vector<std::pair<std::string, std::string>>;
struct ScopedShortNames {
  explicit ScopedShortNames(const ShortNameList& longToShort) {
    SetShortNames(longToShort);
  }
  ~ScopedShortNames() { SetShortNames({}); }
};

}  // namespace

// On Windows LONG~KBA.DLL may be another name of LongLibraryName.dll. A record that names a
// file by such an alias would reach a file another record names too, which no comparison of
// names can see: the second backup would land on the first one's (the only copy of the old
// version) and the new version would move aside. Such a name is refused before anything moves.
TEST_F(CommitTest, ARecordThatNamesAFileByItsShortAliasIsRefused) {
  const ScopedShortNames aliases(ShortNameList{{"LongLibraryName.dll", "LONG~KBA.DLL"}, {"LongFolder", "LONGFO~1"}});
  const std::string old = oldOf["a.dll"], fresh = newOf["a.dll"];
  struct Case {
    const char* what;
    std::string records;
  } cases[] = {
      {"patched, then obsolete by its alias",
       ::Patched("LongLibraryName.dll", old, fresh) + Encoded(ObsoleteFileRecord{"LONG~KBA.DLL"})},
      {"obsolete by its alias, then patched",
       Encoded(ObsoleteFileRecord{"LONG~KBA.DLL"}) + ::Patched("LongLibraryName.dll", old, fresh)},
      {"a folder on the way named by its alias",
       ::Patched("LongFolder\\LongLibraryName.dll", old, fresh) +
           Encoded(ObsoleteFileRecord{"LONGFO~1\\LongLibraryName.dll"})},
  };
  for (const bool folding : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (folding ? ", names folded" : ""));
      StartOverOnAnEmptyRoot();
      SetCaseFolding(folding);
      WriteFile(At("LongLibraryName.dll"), old);
      WriteFile(At("LongFolder/LongLibraryName.dll"), old);
      diagnosed.clear();
      SetDiagnosticSink(KeepDiagnostic);
      EXPECT_EQ(kMsgStructureError, Run(c.records));
      SetDiagnosticSink(nullptr);
      SetCaseFolding(false);
      EXPECT_TRUE(old == ReadFile(At("LongLibraryName.dll")));
      EXPECT_TRUE(old == ReadFile(At("LongFolder/LongLibraryName.dll")));
      EXPECT_FALSE(PathExists(At("backup")));
      EXPECT_TRUE(NothingStaged());
      bool named = false;
      for (const std::string& line : diagnosed) named = named || line.find("by another name") != std::string::npos;
      EXPECT_TRUE(named) << "a diagnostic names the alias";
    }
  }
}

// An alias can also appear during the run: a file the run adds under a long name gets its
// short one then. What the run moved is known by what it is, not only by its names: a record
// that reaches it again stops the commit with 8, and the rollback leaves the old version.
TEST_F(CommitTest, AFileTheRunMovedIsNeverMovedAgainUnderAnotherName) {
  const ScopedShortNames aliases(ShortNameList{{"LongNewName.dat", "LONGNE~1.DAT"}});
  const std::string records = Added("LongNewName.dat", "added whole") + Encoded(ObsoleteFileRecord{"LONGNE~1.DAT"});
  EXPECT_EQ(kResultBackupPathTaken, Run(records));
  EXPECT_FALSE(PathExists(At("LongNewName.dat"))) << "the added file goes with the rollback";
  EXPECT_TRUE(!PathExists(At("backup")) || fs::is_empty(At("backup")));
  EXPECT_TRUE(NothingStaged());
  for (const std::string& n : names) EXPECT_TRUE(oldOf[n] == ReadFile(At(n))) << n;
}

// Hard links are names of their own, not aliases: installed files that share their bytes
// through hard links (as a deduplicated folder has them) are each backed up and replaced.
TEST_F(CommitTest, HardLinkedInstalledFilesAreEachReplaced) {
  WriteFile(At("one/a.dll"), oldOf["a.dll"]);
  fs::create_directories(At("two"));
  fs::create_hard_link(At("one/a.dll"), At("two/a.dll"));
  const std::string records = ::Patched("one\\a.dll", oldOf["a.dll"], newOf["a.dll"]) +
                              ::Patched("two\\a.dll", oldOf["a.dll"], newOf["a.dll"]);
  ASSERT_EQ(0, Run(records));
  for (const char* name : {"one/a.dll", "two/a.dll"}) {
    EXPECT_TRUE(newOf["a.dll"] == ReadFile(At(name))) << name;
    EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At(std::string("backup/") + name))) << name;
  }
}

// A failed run leaves exactly the old version: no folder that it made on the way to a target
// or a backup path stays, nor a target root that it had to make; and a move that finds no room
// on the disk is a full disk (38), not a file in use to wait for the restart.
TEST_F(CommitTest, AFailedRunLeavesNoFolderItMade) {
  struct Case {
    const char* what;
    std::string records;
    FailureCause cause;  // of the first move's failure
    MessageNumber result;
  } cases[] = {
      {"an added file's new folders", Added("sub\\deep\\new.dll", "new"), FailureCause::Other, kMsgStructureError},
      {"the same, the disk full", Added("sub\\deep\\new.dll", "new"), FailureCause::DiskFull, kMsgDiskFull},
      {"the backup folders, the disk full",
       ::Patched("old\\a.dll", oldOf["a.dll"], newOf["a.dll"]), FailureCause::DiskFull, kMsgDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOverOnAnEmptyRoot();
    WriteFile(At("old/a.dll"), oldOf["a.dll"]);
    LoadScript(scratch, SingleGroupScript(c.records));
    ArmFault(FaultKind::Move, 1, false, c.cause);
    EXPECT_EQ(c.result, ApplyRun());
    EXPECT_TRUE(FaultFired(FaultKind::Move));
    DisarmFaults();
    EXPECT_TRUE(oldOf["a.dll"] == ReadFile(At("old/a.dll")));
    EXPECT_FALSE(PathExists(At("sub")));
    EXPECT_FALSE(PathExists(At("backup")));
    EXPECT_TRUE(NothingStaged());
    EXPECT_FALSE(PathExists(scratch / "pending.txt")) << "nothing waits for a restart";
  }

  // A target root that the run had to make goes again when the run fails.
  StartOverOnAnEmptyRoot();
  fs::remove_all(Root());
  TargetFolder = Root() + "/made/root";
  LoadScript(scratch, SingleGroupScript(::Patched("a.dll", oldOf["a.dll"], newOf["a.dll"])));
  EXPECT_EQ(kMsgRequiredFileFailed, ApplyRun());
  EXPECT_FALSE(PathExists(Root())) << "the root and the folder above it, both made by the run";
}

// An installed file that is there but does not open is neither missing nor a file that
// matches no version: held by another program, 8 (close it and run again); otherwise 3 (it
// cannot be read). Either way nothing changes, and the diagnostic says what it found.
TEST_F(RebuildTest, AnInstalledFileThatDoesNotOpenIsNamedAsSuch) {
  struct Case {
    const char* what;
    bool held;
    std::uint32_t nthOpen;  // 0: none fails; opens: the target root, the already-new test, ...
    bool persistent;
    MessageNumber result;
    const char* diagnostic;
  } cases[] = {
      {"held open for writing by another program", true, 0, false, kMsgReplacementInUse, "another program holds it open"},
      {"no rights to read it", false, 2, true, kMsgSourceUnreadable, "no rights to read it"},
      {"one open refused, the next allowed", false, 2, false, kMsgSourceUnreadable, "no rights to read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOverOnAnEmptyRoot();
    WriteFile(At("app.exe"), v1);
    LoadScript(scratch, SingleGroupScript(::Patched("app.exe", v1, fresh)));
    if (c.held) HoldFile(At("app.exe"), true);
    if (c.nthOpen != 0) ArmFault(FaultKind::Open, c.nthOpen, c.persistent, FailureCause::NoRights);
    diagnosed.clear();
    SetDiagnosticSink(KeepDiagnostic);
    EXPECT_EQ(c.result, ApplyRun()) << Log();
    SetDiagnosticSink(nullptr);
    ReleaseHeldFiles();
    DisarmFaults();
    EXPECT_EQ(v1, ReadFile(At("app.exe")));
    EXPECT_TRUE(NothingStaged());
    EXPECT_EQ(std::string::npos, Log().find(Big5("(沒有符合的來源檔案)")));
    std::string all;
    for (const std::string& line : diagnosed) all += line + "\n";
    EXPECT_NE(std::string::npos, all.find("app.exe is there but cannot be opened for reading: " + std::string(c.diagnostic))) << all;
    EXPECT_EQ(std::string::npos, all.find("matches no version")) << all;
  }
}
