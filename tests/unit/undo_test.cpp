// The run record a successful run leaves in the backup folder, read as outside input, and the
// undo that goes by it: after a run, after a second run of the same patch, with a file changed
// since (refused, nothing changed; then forced), with an old version missing, and with the
// record of another patch.
#include <filesystem>
#include <functional>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/undo_run.h"
#include "format/crc.h"
#include "platform/byte_order.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "staging/run_record.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kHklm = 0x80000002;

RunRecord SampleRecord() {
  RunRecord r;
  r.patchBodyCrc = 0x12345678;
  r.patchBodySize = 4096;
  r.group = 0;
  r.backupFolderName = "backup";
  r.files = {{RecordKind::kPatchedFile, kRecordedBefore | kRecordedAfter, 0, "app.exe", 5, 0x11, 6, 0x22},
             {RecordKind::kAddedFile, kRecordedAfter, 3, "new\\x.dat", 0, 0, 4, 0x33},
             {RecordKind::kObsoleteFile, kRecordedBefore, 0, "gone.txt", 2, 0x44, 0, 0}};
  r.values = {{kHklm, "Software\\Acme", "Version", true, 1, std::string("1.0\0", 4)},
              {kHklm, "Software\\Acme", "Added", false, 0, ""}};
  return r;
}

// The record with one field's bytes replaced, and its length and CRC made right again, so that
// only the field's content is what the reader refuses.
std::string Resealed(std::string bytes) {
  RunRecord unused;
  std::string length;
  PutLe32(&length, static_cast<std::uint32_t>(bytes.size()));
  bytes.replace(8, 4, length);
  std::string zeroed = bytes;
  zeroed.replace(12, 4, 4, '\0');
  std::string crc;
  PutLe32(&crc, CrcUpdate(kCrcRegisterStart, zeroed.data(), zeroed.size()));
  bytes.replace(12, 4, crc);
  return bytes;
}

// The record with the first file's name (app.exe) put as `name`.
std::string WithFirstName(const std::string& name) {
  RunRecord r = SampleRecord();
  r.files[0].fileName = name;
  return EncodeRunRecord(r);
}

RunRecordRead Decoded(const std::string& bytes) {
  RunRecord record;
  return DecodeRunRecord(bytes, 0x12345678, 4096, 0, "backup", &record);
}

TEST(RunRecordReader, ReadsWhatTheWriterWroteAndRefusesDamagedOrHostileRecords) {
  const std::string good = EncodeRunRecord(SampleRecord());
  RunRecord back;
  ASSERT_EQ(RunRecordRead::Readable, DecodeRunRecord(good, 0x12345678, 4096, 0, "BACKUP", &back));
  EXPECT_EQ(good, EncodeRunRecord(back));

  std::string badCrc = good;
  badCrc[30] ^= 1;
  std::string flags = good;
  flags[good.find("app.exe") - 5] |= 8;  // the first file's flags byte
  std::string obsoleteWithAfter = good;
  obsoleteWithAfter[good.find("gone.txt") - 5] |= kRecordedAfter;
  std::string longValue = good;  // the last value's data length, far past the record's end
  longValue.replace(good.size() - 4, 4, std::string("\xFF\xFF\x00\x00", 4));
  std::string version = good;
  version[4] = 2;
  struct Case {
    const char* what;
    std::string bytes;
    RunRecordRead read;
  } cases[] = {
      {"empty", "", RunRecordRead::Damaged},
      {"cut in the header", good.substr(0, 20), RunRecordRead::Damaged},
      {"cut in a value", good.substr(0, good.size() - 3), RunRecordRead::Damaged},
      {"cut, resealed", Resealed(good.substr(0, good.size() - 3)), RunRecordRead::Damaged},
      {"a byte more, resealed", Resealed(good + "x"), RunRecordRead::Damaged},
      {"a wrong CRC", badCrc, RunRecordRead::Damaged},
      {"another layout version", Resealed(version), RunRecordRead::Damaged},
      {"unknown flags", Resealed(flags), RunRecordRead::Damaged},
      {"an obsolete file that left a file", Resealed(obsoleteWithAfter), RunRecordRead::Damaged},
      {"a value longer than the record", Resealed(longValue), RunRecordRead::Damaged},
      {"a name with ..", WithFirstName("..\\outside\\app.exe"), RunRecordRead::Damaged},
      {"a name of dots only", WithFirstName("sub\\..."), RunRecordRead::Damaged},
      {"an absolute name", WithFirstName("\\Windows\\app.exe"), RunRecordRead::Damaged},
      {"a drive", WithFirstName("C:app.exe"), RunRecordRead::Damaged},
      {"a work folder", WithFirstName("PATCH0.TMP\\app.exe"), RunRecordRead::Damaged},
      {"the journal", WithFirstName("velumor.jnl"), RunRecordRead::Damaged},
      {"one file twice, as Windows compares names", WithFirstName("GONE.TXT"), RunRecordRead::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read, Decoded(c.bytes));
  }
  // Every cut of the record is refused.
  for (std::size_t n = 0; n < good.size(); ++n) ASSERT_EQ(RunRecordRead::Damaged, Decoded(good.substr(0, n))) << n;

  // Sound, but not this patch's, group's or backup folder's.
  RunRecord record;
  EXPECT_EQ(RunRecordRead::OtherPatch, DecodeRunRecord(good, 0x12345679, 4096, 0, "backup", &record));
  EXPECT_EQ(RunRecordRead::OtherPatch, DecodeRunRecord(good, 0x12345678, 4097, 0, "backup", &record));
  EXPECT_EQ(RunRecordRead::OtherPatch, DecodeRunRecord(good, 0x12345678, 4096, 1, "backup", &record));
  EXPECT_EQ(RunRecordRead::OtherPatch, DecodeRunRecord(good, 0x12345678, 4096, 0, "old", &record));
}

// A record reached through a link below the root is never read, however sound: the link may
// lead anywhere.
TEST(RunRecordReader, NeverReadsThroughALink) {
  ScratchFolder scratch;
  const std::string bytes = EncodeRunRecord(SampleRecord());
  WriteFile(scratch / "outside/VELUMOR.U00", bytes);
  fs::create_directories(scratch / "root");
  RunRecord record;
  fs::create_directory_symlink(scratch / "outside", scratch / "root/backup");
  EXPECT_EQ(RunRecordRead::Damaged, ReadRunRecord(scratch / "root", 0, "backup", 0x12345678, 4096, &record));
  fs::remove(scratch / "root/backup");
  fs::create_directories(scratch / "root/backup");
  fs::create_symlink(scratch / "outside/VELUMOR.U00", scratch / "root/backup/VELUMOR.U00");
  EXPECT_EQ(RunRecordRead::Damaged, ReadRunRecord(scratch / "root", 0, "backup", 0x12345678, 4096, &record));
  fs::remove(scratch / "root/backup/VELUMOR.U00");
  WriteFile(scratch / "root/backup/VELUMOR.U00", bytes);
  EXPECT_EQ(RunRecordRead::Readable, ReadRunRecord(scratch / "root", 0, "backup", 0x12345678, 4096, &record));
  EXPECT_EQ(RunRecordRead::Missing, ReadRunRecord(scratch / "root", 1, "backup", 0x12345678, 4096, &record));
}

class UndoTest : public FaultFreeTest {
 public:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  Tree v1, v2;
  std::string script;

  void SetUp() override {
    FaultFreeTest::SetUp();
    v1 = {{"app.exe", Pattern(20000, 1)}, {"lib/core.dll", Pattern(3000, 2)}, {"old.txt", "obsolete"}};
    v2 = {{"app.exe", Edited(v1["app.exe"], 97, 1)}, {"lib/core.dll", Edited(v1["lib/core.dll"], 31, 2)},
          {"plug/in/new.dll", "added in a folder of its own"}};
    RegistryBlockRecord block;
    block.rootKey = kHklm;
    block.subKey = "Software\\Acme";
    block.valueName = "InstallPath";
    block.operations = {OpenKey(kHklm, "Software\\Acme"), SetValue("Version", 1, std::string("2.0\0", 4)),
                        SetValue("Channel", 1, std::string("stable\0", 7))};
    script = SingleGroupScript(Patched("app.exe", v1["app.exe"], v2["app.exe"]) +
                               Patched("lib\\core.dll", v1["lib/core.dll"], v2["lib/core.dll"]) +
                               Added("plug\\in\\new.dll", v2["plug/in/new.dll"]) + Obsolete("old.txt") +
                               Encoded(block));
    WriteRegistry();
    WriteTree(Target(), v1);
  }
  // The registry before the run, as the store writes it out (it is compared as text).
  void WriteRegistry() {
    WriteFile(Registry(), kRegistryBefore);
    SetRegistryStorePath(Registry());
    const RegistryKey key = OpenRegistryKey(kHklm, "Software\\Acme", kKeyAllAccess);
    ASSERT_NE(0u, key);
    ASSERT_TRUE(SetRegistryValue(key, "Version", 1, "1.0", 4));
    CloseRegistryKey(key);
    registryBefore = ReadFile(Registry());
  }
  std::string registryBefore;
  void TearDown() override {
    SetRegistryStorePath("");
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  static constexpr const char* kRegistryBefore =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"InstallPath\"=\"C:\\\\App\"\n\"Version\"=\"1.0\"\n\n";

  std::string Target() { return scratch / "target"; }
  std::string Registry() { return scratch / "registry.reg"; }
  // Every file and folder of the target, as the disk has it, and the registry.
  Tree Everything() {
    Tree all = Snapshot(Target());
    all["(registry)"] = ReadFile(Registry());
    return all;
  }
  Tree Installed() {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(Target()))
      if (e.is_regular_file()) tree[e.path().lexically_relative(Target()).generic_string()] = ReadFile(e.path());
    return tree;
  }

  MessageNumber Apply(const std::string& patch) {
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, patch);
    const MessageNumber r = ApplyRun();
    ClosePatchContainer();
    return r;
  }
  MessageNumber Undo(bool force, const std::string& patch = "") {
    ResetEngineState();
    TargetFolder = Target();
    LoadScript(scratch, patch.empty() ? script : patch);
    recorder->lines.clear();
    const MessageNumber r = UndoRun(force);
    ClosePatchContainer();
    return r;
  }
  bool Logged(const std::string& piece) {
    for (const std::string& line : recorder->lines)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
  // Exactly the installation before the run: its files and folders, and the registry.
  void ExpectExactlyOld() {
    Tree before = Snapshot(scratch / "v1-as-installed");
    before["(registry)"] = registryBefore;
    EXPECT_EQ("", Differences(before, Everything()));
  }
  void KeepTheOldInstallation() {
    fs::remove_all(scratch / "v1-as-installed");
    fs::copy(Target(), scratch / "v1-as-installed", fs::copy_options::recursive);
  }
};

TEST_F(UndoTest, AfterARunEverythingIsAsBefore) {
  KeepTheOldInstallation();
  ASSERT_EQ(0, Apply(script));
  Tree outsideBackup = Installed();
  for (auto it = outsideBackup.begin(); it != outsideBackup.end();)
    it = it->first.rfind("backup/", 0) == 0 ? outsideBackup.erase(it) : std::next(it);
  EXPECT_EQ("", Differences(v2, outsideBackup));
  ASSERT_TRUE(PathExists(Target() + "/backup/VELUMOR.U00"));
  EXPECT_NE(std::string::npos, ReadFile(Registry()).find("Channel"));
  EXPECT_EQ(0, Undo(false));
  ExpectExactlyOld();
}

// A second run of the same patch finds everything new: it adds nothing to the backup folder
// and leaves the record of the first as it is, so that the undo still takes the folder back
// to what it was before the first.
TEST_F(UndoTest, ASecondRunAddsNothingToTheBackupFolderAndTheUndoGoesBackToTheFirstState) {
  KeepTheOldInstallation();
  ASSERT_EQ(0, Apply(script));
  const Tree backupAfterFirst = Snapshot(Target() + "/backup");
  ASSERT_EQ(0, Apply(script));
  EXPECT_EQ("", Differences(backupAfterFirst, Snapshot(Target() + "/backup")));
  EXPECT_EQ(0, Undo(false));
  ExpectExactlyOld();
}

TEST_F(UndoTest, AChangedOrMissingFileIsRefusedWithNothingChangedUnlessForced) {
  struct Case {
    const char* what;
    std::function<void(UndoTest*)> change;
    MessageNumber refusal;
    const char* named;
    Tree forced;  // every file after a forced undo
  } cases[] = {
      {"a replaced file changed since", [](UndoTest* t) { WriteFile(t->Target() + "/lib/core.dll", "edited"); },
       kMsgUndoFileChanged, "lib\\core.dll", v1},
      {"an added file changed since", [](UndoTest* t) { WriteFile(t->Target() + "/plug/in/new.dll", "edited"); },
       kMsgUndoFileChanged, "plug\\in\\new.dll", v1},
      {"an obsolete file back again", [](UndoTest* t) { WriteFile(t->Target() + "/old.txt", "another one"); },
       kMsgUndoFileChanged, "old.txt", v1},
      {"an old version gone from the backup folder", [](UndoTest* t) { fs::remove(t->Target() + "/backup/app.exe"); },
       kMsgUndoOldVersionMissing, "app.exe", {{"app.exe", v2["app.exe"]}, {"lib/core.dll", v1["lib/core.dll"]},
                                              {"old.txt", v1["old.txt"]}}},
      {"an old version changed in the backup folder",
       [](UndoTest* t) { WriteFile(t->Target() + "/backup/old.txt", "not the old one"); }, kMsgUndoOldVersionMissing,
       "old.txt", {{"app.exe", v1["app.exe"]}, {"lib/core.dll", v1["lib/core.dll"]}, {"backup/old.txt", "not the old one"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Target());
    WriteTree(Target(), v1);
    WriteRegistry();
    KeepTheOldInstallation();
    ASSERT_EQ(0, Apply(script));
    c.change(this);
    const Tree changed = Everything();
    EXPECT_EQ(c.refusal, Undo(false));
    EXPECT_TRUE(Logged(c.named)) << "the refusal names the file";
    EXPECT_EQ("", Differences(changed, Everything())) << "the refused undo changed nothing";
    // Forced: every file the undo can bring back is old, a changed one too; one whose old
    // version is gone stays as it is.
    EXPECT_EQ(0, Undo(true));
    EXPECT_EQ("", Differences(c.forced, Installed()));
    EXPECT_EQ(registryBefore, ReadFile(Registry()));
    EXPECT_FALSE(PathExists(Target() + "/plug"));
  }
}

// A run that finds the files new but a registry value changed by hand writes the value again:
// the record keeps its files and the value as it was before the first run.
TEST_F(UndoTest, ARunThatChangesOnlyAValueKeepsTheRecord) {
  KeepTheOldInstallation();
  ASSERT_EQ(0, Apply(script));
  const std::string record = ReadFile(Target() + "/backup/VELUMOR.U00");
  const RegistryKey key = OpenRegistryKey(kHklm, "Software\\Acme", kKeyAllAccess);
  ASSERT_TRUE(SetRegistryValue(key, "Version", 1, "9.9", 4));
  CloseRegistryKey(key);
  ASSERT_EQ(0, Apply(script));
  EXPECT_EQ(record, ReadFile(Target() + "/backup/VELUMOR.U00"));
  EXPECT_EQ(0, Undo(false));
  ExpectExactlyOld();
}

// A move of the undo that fails (a file in use) rolls every move back: the folder is exactly
// as the run left it, its record too, and a later undo goes through.
TEST_F(UndoTest, AFailedMoveRollsTheUndoBack) {
  KeepTheOldInstallation();
  ASSERT_EQ(0, Apply(script));
  const Tree applied = Everything();
  // Each file's moves: the new version aside (a file in use: 8), then the old one in (37).
  const std::pair<std::uint32_t, MessageNumber> moves[] = {
      {1, kMsgReplacementInUse}, {2, kMsgStructureError}, {3, kMsgReplacementInUse}, {6, kMsgStructureError}};
  for (const auto& [nth, result] : moves) {
    SCOPED_TRACE("move " + std::to_string(nth));
    ArmFault(FaultKind::Move, nth);
    EXPECT_EQ(result, Undo(false));
    EXPECT_TRUE(FaultFired(FaultKind::Move));
    DisarmFaults();
    EXPECT_EQ("", Differences(applied, Everything()));
  }
  EXPECT_EQ(0, Undo(false));
  ExpectExactlyOld();
}

TEST_F(UndoTest, AnotherPatchsRecordOrNoneIsRefused) {
  // Nothing applied: no record.
  const Tree untouched = Everything();
  EXPECT_EQ(kMsgUndoNoRecord, Undo(false));
  EXPECT_EQ("", Differences(untouched, Everything()));
  ASSERT_EQ(0, Apply(script));
  const Tree applied = Everything();
  // Another patch with the same backup folder: its undo does not take this run back.
  const std::string other = SingleGroupScript(Added("other.txt", "another patch's file"));
  EXPECT_EQ(kMsgUndoNoRecord, Undo(false, other));
  EXPECT_EQ(kMsgUndoNoRecord, Undo(true, other));
  EXPECT_EQ("", Differences(applied, Everything()));
  // A damaged record is no record.
  std::string bytes = ReadFile(Target() + "/backup/VELUMOR.U00");
  bytes[bytes.size() / 2] ^= 0x40;
  WriteFile(Target() + "/backup/VELUMOR.U00", bytes);
  const Tree damaged = Everything();
  EXPECT_EQ(kMsgUndoNoRecord, Undo(true));
  EXPECT_EQ("", Differences(damaged, Everything()));
}

}  // namespace
