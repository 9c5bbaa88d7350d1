// The maker's verification: scripts written record by record are applied to copies of the
// folders; what the engine refuses and what it gets wrong without noticing (an added file
// with other bytes, a file left that the new version lacks) must both fail, naming the file
// and the folder, and no temporary folder may stay behind.
#include <cstdlib>
#include <filesystem>

#include "format/crc.h"
#include "maker/checks/verify.h"
#include "maker/encoder/version_encoder.h"
#include "maker/writers/container_writer.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// TMPDIR points into the test's scratch folder, so that what the check leaves there shows.
class VerifyTest : public FaultFreeTest {
 protected:
  void SetUp() override {
    FaultFreeTest::SetUp();
    const char* before = std::getenv("TMPDIR");
    if (before != nullptr) savedTmpdir_ = before, hadTmpdir_ = true;
    fs::create_directories(scratch_ / "tmp");
    setenv("TMPDIR", (scratch_ / "tmp").c_str(), 1);

    old1 = Pattern(3000, 1);
    old2 = Edited(old1, 97, 3);
    next = Edited(old2, 61, 5);
    WriteFile(scratch_ / "v1/app.exe", old1);
    WriteFile(scratch_ / "v1/gone.txt", "only the old version has this");
    WriteFile(scratch_ / "v2/app.exe", old2);
    WriteFile(scratch_ / "v3/app.exe", next);
    WriteFile(scratch_ / "v3/doc/added.txt", "new in version 3");
    group.oldFolders = {scratch_ / "v1", scratch_ / "v2"};
    group.newFolder = scratch_ / "v3";
  }
  void TearDown() override {
    if (hadTmpdir_) setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    else unsetenv("TMPDIR");
    FaultFreeTest::TearDown();
  }

  // The records of a right patch from v1 and v2 to v3.
  std::string RightRecords() const {
    PatchedFileRecord record;
    record.fileName = "app.exe";
    record.newCrc = CrcUpdate(kCrcRegisterStart, next.data(), next.size());
    record.newSize = static_cast<std::uint32_t>(next.size());
    for (const auto& [from, to] : {std::make_pair(old1, old2), std::make_pair(old2, next)}) {
      ScriptVersion version;
      std::string error;
      EXPECT_TRUE(EncodeVersionDelta(from, to, &version, &error)) << error;
      version.oldCrc = CrcUpdate(kCrcRegisterStart, from.data(), from.size());
      version.oldSize = static_cast<std::uint32_t>(from.size());
      record.versions.push_back(version);
    }
    return Encoded(record) + Added("doc\\added.txt", "new in version 3") + Obsolete("gone.txt");
  }

  bool TemporaryFoldersGone() const { return fs::is_empty(scratch_ / "tmp"); }

  ScratchFolder scratch_;
  std::string old1, old2, next;
  VerifyGroup group;

 private:
  std::string savedTmpdir_;
  bool hadTmpdir_ = false;
};

TEST_F(VerifyTest, RightPatchPassesAndLeavesTheFoldersAsTheyWere) {
  // A registry block is passed over: there is no registry store here, so carrying it out
  // would end the run with message 40.
  RegistryBlockRecord block;
  block.rootKey = 0x80000002;
  block.subKey = "Software\\Acme";
  block.valueName = "Path";
  block.operations = {SetValue("Version", 1, std::string("3\0", 2))};
  std::string error;
  EXPECT_TRUE(VerifyPatch(SingleGroupScript(RightRecords() + Encoded(block)), {group}, &error)) << error;
  EXPECT_TRUE(TemporaryFoldersGone());
  // The check works on copies only.
  EXPECT_EQ(old1, ReadFile(scratch_ / "v1/app.exe"));
  EXPECT_TRUE(PathExists(scratch_ / "v1/gone.txt"));
  EXPECT_FALSE(PathExists(scratch_ / "v1/backup"));
}

// Each wrong script fails with the file and the version named; `needles` must all appear.
TEST_F(VerifyTest, WrongPatchesFailNamingFileAndVersion) {
  const std::string patched12 = RightRecords().substr(0, RightRecords().find(Added("doc\\added.txt", "new in version 3")));
  struct Case {
    const char* what;
    std::string records;
    std::vector<std::string> needles;
  } cases[] = {
      {"added file with other bytes", patched12 + Added("doc\\added.txt", "new in version 4") + Obsolete("gone.txt"),
       {"doc\\added.txt", "differs", "v1", "old version 1 of 2"}},
      {"an obsolete file not removed", patched12 + Added("doc\\added.txt", "new in version 3"),
       {"gone.txt", "still there", "v1"}},
      {"a new file left out", patched12 + Obsolete("gone.txt"), {"doc\\added.txt", "missing", "v1"}},
      // Only version 2 is known: the oldest folder holds no version the patch rebuilds.
      {"a version not carried", Patched("app.exe", old2, next) + Added("doc\\added.txt", "new in version 3") + Obsolete("gone.txt"),
       {"app.exe", "message 33", "v1", "old version 1 of 2"}},
      // Builds other bytes than the new file's, with their own CRC: the engine is content,
      // only the comparison sees it.
      {"a delta that builds other bytes", Patched("app.exe", old1, Edited(next, 5, 1)) + Added("doc\\added.txt", "new in version 3") + Obsolete("gone.txt"),
       {"app.exe differs", "v1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(VerifyPatch(SingleGroupScript(c.records), {group}, &error));
    for (const std::string& needle : c.needles) EXPECT_NE(std::string::npos, error.find(needle)) << error;
    EXPECT_TRUE(TemporaryFoldersGone());
  }
}

// The new folder itself must come out as it is: a patch that only knows how to bring v2 up
// changes a file that is already new in v3 here.
TEST_F(VerifyTest, NewFolderMustComeOutUnchanged) {
  VerifyGroup onlyNew;
  onlyNew.oldFolders = {scratch_ / "v2"};
  onlyNew.newFolder = scratch_ / "v3";
  WriteFile(scratch_ / "v2/doc/added.txt", "new in version 3");
  WriteFile(scratch_ / "v3/left.txt", "not in the patch");
  std::string error;
  // v2 lacks left.txt and the patch does not add it.
  EXPECT_FALSE(VerifyPatch(SingleGroupScript(Patched("app.exe", old2, next)), {onlyNew}, &error));
  EXPECT_NE(std::string::npos, error.find("left.txt is missing")) << error;
  // Named files only: left.txt is out of the comparison, and v3 comes out as it is.
  onlyNew.files = {"app.exe", "doc\\added.txt"};
  EXPECT_TRUE(VerifyPatch(SingleGroupScript(Patched("app.exe", old2, next)), {onlyNew}, &error)) << error;
  // An optional file that v2 lacks may stay absent there, but the patch removes v3's own copy:
  // only the round on the new folder shows it.
  onlyNew.files.push_back("left.txt");
  onlyNew.optionalFiles = {"left.txt"};
  EXPECT_FALSE(VerifyPatch(SingleGroupScript(Patched("app.exe", old2, next) + Obsolete("left.txt")), {onlyNew}, &error));
  EXPECT_NE(std::string::npos, error.find("the new version")) << error;
  EXPECT_NE(std::string::npos, error.find("left.txt is missing")) << error;
  EXPECT_TRUE(TemporaryFoldersGone());
}

// Groups rooted in the Windows or System folder or a registry value get their copies as
// roots too; every group is checked, and the failing one is named.
TEST_F(VerifyTest, EveryLocationKindIsVerifiedOnItsCopy) {
  WriteFile(scratch_ / "sys1/lib.dll", "library 1");
  WriteFile(scratch_ / "sys2/lib.dll", "library 2");
  VerifyGroup system;
  system.oldFolders = {scratch_ / "sys1"};
  system.newFolder = scratch_ / "sys2";

  ScriptGroup app;
  app.backupFolderName = "backup";
  app.records = RightRecords();
  ScriptGroup sys;
  sys.backupFolderName = "old";
  sys.records = Patched("lib.dll", "library 1", "library 2");
  for (std::uint8_t kind : {kRegistryPath, kWindowsFolder, kSystemFolder}) {
    SCOPED_TRACE(static_cast<int>(kind));
    sys.location.kind = kind;
    sys.location.rootKey = 0x80000002;
    sys.location.subKey = "Software\\Nowhere";
    sys.location.valueName = "Path";
    std::string error;
    EXPECT_TRUE(VerifyPatch(ScriptOf({app, sys}), {group, system}, &error)) << error;

    ScriptGroup wrong = sys;
    wrong.records = Added("lib.dll", "library 3");
    EXPECT_FALSE(VerifyPatch(ScriptOf({app, wrong}), {group, system}, &error));
    EXPECT_NE(std::string::npos, error.find("location group 2")) << error;
    EXPECT_NE(std::string::npos, error.find("lib.dll differs")) << error;
    EXPECT_TRUE(TemporaryFoldersGone());
  }
  std::string error;
  EXPECT_FALSE(VerifyPatch(ScriptOf({app, sys}), {group}, &error));
  EXPECT_NE(std::string::npos, error.find("2 location groups")) << error;
}

// Big5 names are the script's: the copy holds the file under its Big5 name, as an
// installation under code page 950 does, and the new folder's UTF-8 name matches it.
TEST_F(VerifyTest, NamesAreComparedAsTheScriptHoldsThem) {
  // "許可.txt": the second byte of 許 in Big5 is 0x5C, a separator anywhere else.
  const std::string big5 = "\xB3\x5C\xA5\x69.txt";
  const std::string utf8 = "\xE8\xA8\xB1\xE5\x8F\xAF.txt";
  WriteFile(scratch_ / ("v2/" + utf8), "old text");
  WriteFile(scratch_ / ("v3/" + utf8), "new text");
  WriteFile(scratch_ / "v2/doc/added.txt", "new in version 3");
  VerifyGroup g;
  g.oldFolders = {scratch_ / "v2"};
  g.newFolder = scratch_ / "v3";
  std::string error;
  EXPECT_TRUE(VerifyPatch(SingleGroupScript(Patched("app.exe", old2, next) + Patched(big5, "old text", "new text")),
                          {g}, &error))
      << error;
}

}  // namespace

namespace {

// The container is read back with the applier's reader: a body deflated in several pieces
// gives the script back, and a body with one byte changed is caught.
TEST(VerifyContainerTest, ScriptMustComeBackFromTheContainer) {
  const std::string script = Pattern(1500000, 5) + std::string(1500000, 'z') + Pattern(700000, 6);
  for (bool deflate : {true, false}) {
    for (bool record : {true, false}) {
      SCOPED_TRACE(std::string(deflate ? "deflated" : "stored") + (record ? ", checked" : ", unchecked"));
      ContainerContents contents;
      contents.description = "text";
      contents.script = script;
      contents.codec = deflate ? BodyCodec::kDeflate : BodyCodec::kStored;
      contents.integrityRecord = record;
      std::vector<std::uint8_t> container;
      std::string error;
      ASSERT_TRUE(BuildContainer(contents, &container, &error)) << error;
      EXPECT_TRUE(VerifyContainer(container, script, &error)) << error;

      // With the record the reader itself refuses the damaged body; without it the
      // comparison finds it.
      std::vector<std::uint8_t> damaged = container;
      damaged[damaged.size() / 2] ^= 0x01;
      EXPECT_FALSE(VerifyContainer(damaged, script, &error));
      const char* expected = record ? "cannot be opened (message 1)"
                             : deflate ? "verification"
                                       : "differing from byte";
      EXPECT_NE(std::string::npos, error.find(expected)) << error;
    }
  }
}

}  // namespace
