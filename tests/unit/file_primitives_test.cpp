// The file primitives on Linux: what the engine relies on from every operation, the path
// walks, and the fault injector that later tests use to prove that no failure loses a file.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/platform.h"
#include "platform/posix/fault_check.h"  // CaseResolvedPath
#include "platform/posix/posix_settings.h"
#include "staging/file_walks.h"
#include "test_support.h"

namespace {

class FilePrimitives : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  std::string At(const std::string& name) { return scratch / name; }
};

TEST_F(FilePrimitives, OpeningGivesZeroOnFailureNeverAnInvalidHandle) {
  EXPECT_EQ(0u, OpenFileRead(At("missing").c_str()));
  EXPECT_EQ(0u, OpenFileReadWrite(At("missing").c_str()));
  EXPECT_EQ(0u, CreateNewFile(At("no/such/folder/file").c_str()));
  std::filesystem::create_directory(At("folder"));
  EXPECT_EQ(0u, OpenFileRead(At("folder").c_str())) << "folders do not open as files";
}

TEST_F(FilePrimitives, ReadWriteSeekAndLength) {
  FileHandle f = CreateNewFile(At("data").c_str());
  ASSERT_NE(0u, f);
  EXPECT_TRUE(WriteBlock(f, "abcdefg", 7));
  EXPECT_EQ(7u, FilePosition(f));
  EXPECT_EQ(7u, FileLength(f));
  EXPECT_EQ(4u, SeekFromStart(f, 4));
  char buffer[4] = {};
  EXPECT_FALSE(ReadBlock(f, buffer, 4)) << "4 asked, 3 left";
  EXPECT_EQ(0, std::memcmp(buffer, "efg", 3)) << "what was there is still delivered";
  SeekFromStart(f, 1);
  EXPECT_TRUE(ReadBlock(f, buffer, 3));
  EXPECT_EQ(0, std::memcmp(buffer, "bcd", 3));
  CloseFile(f);

  // A positioned read needs no seek and, like ReadBlock, fails where it meets the end.
  f = OpenFileRead(At("data").c_str());
  ASSERT_NE(0u, f);
  EXPECT_TRUE(ReadBlockAt(f, 2, buffer, 3));
  EXPECT_EQ(0, std::memcmp(buffer, "cde", 3));
  EXPECT_TRUE(ReadBlockAt(f, 0, buffer, 2));
  EXPECT_EQ(0, std::memcmp(buffer, "ab", 2));
  EXPECT_FALSE(ReadBlockAt(f, 5, buffer, 3)) << "3 asked, 2 left";
  EXPECT_FALSE(ReadBlockAt(f, 9, buffer, 1)) << "past the end";
  CloseFile(f);

  FileHandle full = OpenFileReadWrite("/dev/full");
  ASSERT_NE(0u, full);
  EXPECT_FALSE(WriteBlock(full, "x", 1)) << "a full disk";
  CloseFile(full);
}

// Reserving room and early write-out are hints for a file being written: neither may change
// its length or a byte of it, also when the writer closes the file while write-outs are still
// waiting and when it asks for more of them than are kept.
TEST_F(FilePrimitives, ReservedRoomAndEarlyWriteOutChangeNothingInTheFile) {
  const std::string path = At("staged");
  FileHandle f = CreateNewFile(path.c_str());
  ASSERT_NE(0u, f);
  ReserveFileSpace(f, 8 * 1024 * 1024);
  EXPECT_EQ(0u, FileLength(f)) << "room is reserved without making the file longer";
  std::string expected;
  for (std::uint32_t block = 0; block < 100; ++block) {
    const std::string bytes(64 * 1024, static_cast<char>('a' + block % 26));
    ASSERT_TRUE(WriteBlock(f, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    StartWriteOut(f, static_cast<std::uint32_t>(expected.size()), static_cast<std::uint32_t>(bytes.size()));
    expected += bytes;
  }
  EXPECT_EQ(expected.size(), FileLength(f));
  CloseFile(f);
  f = OpenFileReadWrite(path.c_str());
  ASSERT_NE(0u, f);
  ASSERT_TRUE(WriteBlock(f, "changed", 7)) << "a file still being written out opens and changes";
  expected.replace(0, 7, "changed");
  CloseFile(f);
  EXPECT_EQ(expected, ReadFile(path));
}

TEST_F(FilePrimitives, CreateNewFileRefusesAnythingThatExists) {
  WriteFile(At("empty"), "");
  std::filesystem::create_directory(At("folder"));
  EXPECT_EQ(0u, CreateNewFile(At("empty").c_str()));
  EXPECT_EQ(0u, CreateNewFile(At("folder").c_str()));
  FileHandle f = CreateNewFile(At("fresh").c_str());
  EXPECT_NE(0u, f);
  CloseFile(f);
}

TEST_F(FilePrimitives, MovesNeverReplace) {
  WriteFile(At("from"), "new");
  WriteFile(At("to"), "old");
  EXPECT_FALSE(MoveFileTo(At("from").c_str(), At("to").c_str()));
  EXPECT_EQ("new", ReadFile(At("from")));
  EXPECT_EQ("old", ReadFile(At("to")));

  EXPECT_TRUE(MoveFileTo(At("from").c_str(), At("elsewhere").c_str()));
  EXPECT_FALSE(PathExists(At("from")));
  EXPECT_EQ("new", ReadFile(At("elsewhere")));

  std::filesystem::create_directory(At("dir"));
  EXPECT_TRUE(MoveFileTo(At("dir").c_str(), At("dir2").c_str())) << "folders move too";
  EXPECT_TRUE(FolderExists(At("dir2").c_str()));
}

TEST_F(FilePrimitives, WindowsSeparatorsWorkAndTwoByteCharactersStayWhole) {
  // 許 in Big5 is B3 5C: its second byte is a backslash, not a separator.
  const std::string big5Name = "\xB3\x5C.txt";
  std::filesystem::create_directory(At("sub"));
  FileHandle f = CreateNewFile((scratch.path() + "\\sub\\" + big5Name).c_str());
  ASSERT_NE(0u, f);
  CloseFile(f);
  EXPECT_TRUE(PathExists(At("sub/" + big5Name)));
}

TEST_F(FilePrimitives, ForceDeleteRemovesReadOnlyFilesButNotFolders) {
  WriteFile(At("readonly"), "x");
  chmod(At("readonly").c_str(), 0444);
  EXPECT_TRUE(FileOpensForReading(At("readonly").c_str())) << "read-only files still exist for readers";
  EXPECT_TRUE(ForceDeleteFile(At("readonly").c_str()));
  EXPECT_FALSE(PathExists(At("readonly")));
  EXPECT_FALSE(ForceDeleteFile(At("readonly").c_str()));
  std::filesystem::create_directory(At("folder"));
  EXPECT_FALSE(ForceDeleteFile(At("folder").c_str()));
}

TEST_F(FilePrimitives, FileAndFolderExistence) {
  WriteFile(At("file"), "x");
  std::filesystem::create_directory(At("folder"));
  std::filesystem::create_directory(At("locked"));
  chmod(At("locked").c_str(), 0555);
  EXPECT_TRUE(FileOpensForReading(At("file").c_str()));
  EXPECT_FALSE(FileOpensForReading(At("folder").c_str()));
  EXPECT_FALSE(FileOpensForReading(At("missing").c_str()));
  EXPECT_TRUE(FolderExists(At("folder").c_str()));
  EXPECT_TRUE(FolderExists(At("locked").c_str())) << "attributes do not hide a folder";
  EXPECT_FALSE(FolderExists(At("file").c_str()));
  EXPECT_FALSE(FolderExists(At("missing").c_str()));
  EXPECT_TRUE(CreateFolder(At("new").c_str()));
  EXPECT_FALSE(CreateFolder(At("new").c_str()));
  EXPECT_FALSE(CreateFolder(At("a/b").c_str())) << "one level only";
  WriteFile(At("new/inside"), "x");
  EXPECT_FALSE(RemoveFolder(At("new").c_str())) << "only empty folders go";
  std::filesystem::remove(At("new/inside"));
  EXPECT_TRUE(RemoveFolder(At("new").c_str()));
}

TEST_F(FilePrimitives, DosTimeSetsTheLastWriteTimeAsLocalTime) {
  WriteFile(At("file"), "x");
  // 2024-05-17 13:45:30: date (44 << 9) | (5 << 5) | 17, time (13 << 11) | (45 << 5) | 15.
  const std::uint32_t stamp = (((44u << 9) | (5u << 5) | 17u) << 16) | ((13u << 11) | (45u << 5) | 15u);
  FileHandle f = OpenFileReadWrite(At("file").c_str());
  ASSERT_NE(0u, f);
  EXPECT_TRUE(SetFileDosTime(f, stamp));
  struct stat st;
  ASSERT_EQ(0, fstat(static_cast<int>(f) - 1, &st));
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(2024, local.tm_year + 1900);
  EXPECT_EQ(4, local.tm_mon);
  EXPECT_EQ(17, local.tm_mday);
  EXPECT_EQ(13, local.tm_hour);
  EXPECT_EQ(45, local.tm_min);
  EXPECT_EQ(30, local.tm_sec);

  const std::uint32_t invalid[] = {
      0,                                        // no date at all
      ((44u << 9) | (13u << 5) | 1u) << 16,     // month 13
      ((44u << 9) | (2u << 5) | 30u) << 16,     // 30 February
      (((44u << 9) | (1u << 5) | 1u) << 16) | (24u << 11),  // hour 24
  };
  for (std::uint32_t bad : invalid) EXPECT_FALSE(SetFileDosTime(f, bad)) << std::hex << bad;
  CloseFile(f);
}

TEST_F(FilePrimitives, TemporaryFilesAreGoneOnceClosed) {
  setenv("TMPDIR", scratch.path().c_str(), 1);
  FileHandle f = CreateTempFile();
  ASSERT_NE(0u, f);
  EXPECT_TRUE(WriteBlock(f, "body", 4));
  SeekFromStart(f, 0);
  char buffer[4];
  EXPECT_TRUE(ReadBlock(f, buffer, 4));
  CloseFile(f);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

  // A temporary folder that cannot take the file: the fallback folder is used.
  setenv("TMPDIR", At("missing").c_str(), 1);
  f = CreateTempFile();
  EXPECT_NE(0u, f);
  CloseFile(f);
  unsetenv("TMPDIR");
}

struct WalkCase {
  const char* path;               // relative to the scratch folder (which is the current folder)
  std::vector<std::string> made;  // folders that must exist afterwards
  std::vector<std::string> absent;
};

TEST_F(FilePrimitives, ForceFoldersCreatesEveryFolderButTheLastComponent) {
  const WalkCase cases[] = {
      {"a/b/file.txt", {"a", "a/b"}, {"a/b/file.txt"}},
      {"c\\d\\file.txt", {"c", "c/d"}, {"c/d/file.txt"}},
      {"bare.txt", {}, {"bare.txt"}},
      {"e/\xB3\x5C/f", {"e", "e/\xB3\x5C"}, {"e/\xB3"}},  // 許 is one component
      {"a/b/again/x", {"a/b/again"}, {"a/b/again/x"}},     // existing folders are fine
  };
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  for (const WalkCase& c : cases) {
    ForceFolders(c.path);
    for (const std::string& m : c.made) EXPECT_TRUE(FolderExists(m.c_str())) << c.path << ": " << m;
    for (const std::string& a : c.absent) EXPECT_FALSE(PathExists(a)) << c.path << ": " << a;
  }
  std::filesystem::current_path(previous);
}

TEST_F(FilePrimitives, ForceFoldersKeepsLeadingSeparators) {
  // Relative to a different current folder, a prefix that lost its leading separators would
  // create the folders there instead.
  ScratchFolder elsewhere;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  ForceFolders(("//" + scratch.path() + "/net/share/file").c_str());
  std::filesystem::current_path(previous);
  EXPECT_TRUE(FolderExists(At("net/share").c_str()));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_F(FilePrimitives, RemoveEmptyParentsStopsOnlyWhereFoldersHoldSomething) {
  std::filesystem::create_directories(At("keep/PATCH0.TMP/sub/deeper"));
  WriteFile(At("keep/other"), "x");
  RemoveEmptyParents((scratch.path() + "\\keep\\PATCH0.TMP\\sub\\deeper\\a.dll").c_str());
  EXPECT_FALSE(PathExists(At("keep/PATCH0.TMP")));
  EXPECT_TRUE(FolderExists(At("keep").c_str()));
  EXPECT_TRUE(FolderExists(scratch.path().c_str()));

  // A non-empty folder in the middle stays, and the walk goes on above it.
  std::filesystem::create_directories(At("top/mid/low"));
  WriteFile(At("top/mid/file"), "x");
  RemoveEmptyParents(At("top/mid/low/x").c_str());
  EXPECT_FALSE(PathExists(At("top/mid/low")));
  EXPECT_TRUE(PathExists(At("top/mid/file")));

  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(At("top/mid"));
  std::filesystem::create_directory("bare");
  RemoveEmptyParents("bare");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(FolderExists(At("top/mid/bare").c_str())) << "a bare name has no parent";
}

TEST_F(FilePrimitives, InjectedFaultsFailTheNthCallOrEveryCallFromIt) {
  FileHandle f = CreateNewFile(At("f").c_str());
  ASSERT_NE(0u, f);
  ArmFault(FaultKind::Write, 2);
  EXPECT_TRUE(WriteBlock(f, "a", 1));
  EXPECT_FALSE(FaultFired(FaultKind::Write));
  EXPECT_FALSE(WriteBlock(f, "b", 1));
  EXPECT_TRUE(FaultFired(FaultKind::Write));
  EXPECT_TRUE(WriteBlock(f, "c", 1));
  EXPECT_EQ("ac", ReadFile(At("f"))) << "a faulted write changes nothing";

  ArmFault(FaultKind::Write, 2, true);
  EXPECT_TRUE(WriteBlock(f, "d", 1));
  EXPECT_FALSE(WriteBlock(f, "e", 1));
  EXPECT_FALSE(WriteBlock(f, "f", 1));
  CloseFile(f);

  WriteFile(At("g"), "x");
  ArmFault(FaultKind::Move, 1);
  EXPECT_FALSE(MoveFileTo(At("g").c_str(), At("h").c_str()));
  EXPECT_TRUE(PathExists(At("g")));
  ArmFault(FaultKind::Delete, 1);
  EXPECT_FALSE(ForceDeleteFile(At("g").c_str()));
  EXPECT_TRUE(PathExists(At("g")));
  ArmFault(FaultKind::Open, 1);
  EXPECT_FALSE(FileOpensForReading(At("g").c_str()));
  ArmFault(FaultKind::CreateFolder, 1);
  EXPECT_FALSE(CreateFolder(At("d").c_str()));
  EXPECT_FALSE(PathExists(At("d")));
  EXPECT_TRUE(AnyFaultFired());

  DisarmFaults();
  EXPECT_FALSE(AnyFaultFired());
  EXPECT_EQ(0u, FaultCallCount(FaultKind::Write));
  EXPECT_TRUE(ForceDeleteFile(At("g").c_str()));
  EXPECT_EQ(1u, FaultCallCount(FaultKind::Delete));
}

// The case-folding mode, which the maker's verification and velumor-apply run the engine in:
// names reach files and folders as on Windows, whatever their letter case. Every case runs
// twice: as between runs, and as during a run, when the names of the folders listed are kept
// (and must follow every change).
class CaseFoldingMode : public FilePrimitives, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FilePrimitives::SetUp();
    SetCaseFolding(true);
    if (GetParam()) StartKeepingFolderNames();
    WriteFile(At("Lib/App.exe"), "app");
    WriteFile(At("\xA2\xCF.txt"), "full-width A");   // Ａ.txt
    WriteFile(At("\xA4\x61.dat"), "trail byte a");   // a character whose second byte is 'a'
    WriteFile(At("\xA5\x5C/x.txt"), "in a folder whose name ends in the byte 0x5C");
  }
  void TearDown() override {
    if (GetParam()) StopKeepingFolderNames();
    SetCaseFolding(false);
    FilePrimitives::TearDown();
  }
  // A change that another process makes. Kept names follow it through the folder's times,
  // which a coarse clock moves only from one tick to the next: it comes a tick after the
  // layer's last look at the folder.
  void ChangeFromOutside(const std::function<void()>& change) {
    if (GetParam()) usleep(20000);
    change();
  }
  // What opening the name for reading gives: the file's bytes, or "(none)".
  std::string Opened(const std::string& name) {
    const FileHandle f = OpenFileRead((scratch.path() + "\\" + name).c_str());
    if (f == 0) return "(none)";
    std::string bytes(FileLength(f), '\0');
    EXPECT_TRUE(bytes.empty() || ReadBlock(f, &bytes[0], static_cast<std::uint32_t>(bytes.size())));
    CloseFile(f);
    return bytes;
  }
  std::string Listed(const std::string& folder) {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder((scratch.path() + "\\" + folder).c_str(), &entries));
    std::vector<std::string> names;
    for (const FolderEntry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
  }
};

TEST_P(CaseFoldingMode, LookupsFoldLettersButNeverASecondByte) {
  struct Case {
    const char* name;
    std::string asked, opens;
  } cases[] = {
      {"exact", "Lib\\App.exe", "app"},
      {"file and folder in other cases", "lib\\APP.EXE", "app"},
      {"'/' separates too", "LIB/app.exe", "app"},
      {"full-width a for full-width A", "\xA2\xE9.txt", "full-width A"},
      {"a second byte 'A' is no letter", "\xA4\x41.dat", "(none)"},
      {"a second byte 0x5C is no separator", "\xA5\x5C\\X.TXT", "in a folder whose name ends in the byte 0x5C"},
      {"other names stay other", "lib\\app.ex", "(none)"},
      {"below a file there is nothing", "lib\\app.exe\\x", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.opens, Opened(c.asked));
  }
  EXPECT_EQ(PathKind::Folder, PathStatus(At("LIB").c_str()));
  EXPECT_TRUE(FileIsPresent(At("lib/app.EXE").c_str()));
  std::uint32_t stamp = 0;
  EXPECT_TRUE(GetFileDosTime(At("LIB/APP.exe").c_str(), &stamp));
  EXPECT_EQ(FolderIdentity(At("Lib").c_str()), FolderIdentity(At("lIB").c_str()));
  EXPECT_EQ("App.exe ", Listed("LIB"));

  SetCaseFolding(false);
  EXPECT_EQ("(none)", Opened("lib\\app.exe")) << "off, names are bytes";
  EXPECT_EQ(PathKind::Absent, PathStatus(At("LIB").c_str()));
}

TEST_P(CaseFoldingMode, CreatingANameThatFoldsAlikeMeetsTheEntryThere) {
  EXPECT_EQ(0u, CreateNewFile(At("lib/APP.EXE").c_str())) << "the file is there";
  EXPECT_EQ("app", ReadFile(At("Lib/App.exe")));
  EXPECT_FALSE(CreateFolder(At("LIB").c_str())) << "the folder is there";
  const FileHandle f = CreateNewFile(At("LIB/New.txt").c_str());
  ASSERT_NE(0u, f) << "a new name keeps its own spelling, in the folder that is there";
  CloseFile(f);
  ForceFolders(At("lib/Sub/deeper/x").c_str());
  EXPECT_EQ("App.exe New.txt Sub ", Listed("Lib"));
  EXPECT_TRUE(FolderExists(At("Lib/Sub/deeper").c_str()));
  EXPECT_TRUE(RemoveFolder(At("LIB/SUB/DEEPER").c_str()));
  EXPECT_TRUE(ForceDeleteFile(At("lib/new.TXT").c_str()));
  EXPECT_EQ("App.exe Sub ", Listed("lib"));
  RemoveEmptyParents(At("LIB/sub/x").c_str());
  EXPECT_EQ("App.exe ", Listed("lib"));
  bool busy = true;
  ChangeFromOutside([&] { WriteFile(At("Lib/velumor.lck"), ""); });
  const FileHandle lock = LockFolder(At("LIB").c_str(), &busy);
  ASSERT_NE(0u, lock) << "the lock file that is there, in whatever case";
  UnlockFolder(lock, At("LIB").c_str());
  EXPECT_EQ("App.exe velumor.lck ", Listed("lib")) << "a file the lock did not make stays";
}

TEST_P(CaseFoldingMode, MovesRenameInPlaceButReplaceNothing) {
  WriteFile(At("Backup/OTHER.TXT"), "other");
  EXPECT_FALSE(MoveFileTo(At("lib/app.exe").c_str(), At("BACKUP/other.txt").c_str()))
      << "another file folds alike: it is in the way";
  EXPECT_EQ("app", ReadFile(At("Lib/App.exe")));
  EXPECT_EQ("other", ReadFile(At("Backup/OTHER.TXT")));

  EXPECT_TRUE(MoveFileTo(At("LIB/APP.EXE").c_str(), At("lib/app.exe").c_str()))
      << "another spelling of its own name";
  EXPECT_EQ("app.exe ", Listed("Lib"));

  EXPECT_TRUE(MoveFileTo(At("lib/APP.exe").c_str(), At("backup/App.exe").c_str()));
  EXPECT_EQ("App.exe OTHER.TXT ", Listed("Backup")) << "into the folder there, under the name given";
  EXPECT_EQ("", Listed("Lib"));
  EXPECT_TRUE(MoveFileTo(At("lib").c_str(), At("LIBRARY").c_str())) << "folders move too";
  EXPECT_TRUE(FolderExists(At("LIBRARY").c_str()));
}

// What another process changes meanwhile is seen, and of several names that fold alike (a
// case-sensitive file system) the smallest is taken, before and after one of them goes.
TEST_P(CaseFoldingMode, ChangesFromOutsideAndNamesThatFoldAlike) {
  EXPECT_EQ("(none)", Opened("lib\\extra.txt"));
  ChangeFromOutside([&] {
    WriteFile(At("Lib/Extra.TXT"), "extra");
    std::filesystem::remove(At("Lib/App.exe"));
  });
  EXPECT_EQ("extra", Opened("LIB\\EXTRA.txt"));
  EXPECT_EQ("(none)", Opened("lib\\app.exe"));

  ChangeFromOutside([&] {
    WriteFile(At("Twins/b.txt"), "b");
    WriteFile(At("Twins/B.txt"), "B");
  });
  EXPECT_EQ("B", Opened("twins\\b.TXT")) << "the smallest name";
  EXPECT_TRUE(ForceDeleteFile(At("Twins/B.txt").c_str()));
  EXPECT_EQ("b", Opened("twins\\b.TXT")) << "the other one, once the first is gone";
  EXPECT_TRUE(MoveFileTo(At("twins/B.TXT").c_str(), At("twins/c.txt").c_str()));
  EXPECT_EQ("(none)", Opened("twins\\B.txt"));
  EXPECT_EQ("b", Opened("TWINS\\C.TXT"));
  EXPECT_EQ("c.txt ", Listed("twins"));
}

// Kept names against the folders themselves: a long run of random creates, deletes, moves and
// folder changes, through the layer and now and then from outside, over names that fold alike.
// After every step each name leads where a listing of every folder on its way leads.
TEST_P(CaseFoldingMode, KeptNamesFindWhatAListingFinds) {
  static const char* const kNames[] = {"a.txt", "A.TXT", "b.txt", "B.txt", "d", "D", "d/a.txt",
                                       "D/A.txt", "d/e", "D/E/b.txt", "d/e/B.TXT", "e"};
  constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
  // Besides those, spellings that nothing makes: found only through names that fold alike.
  static const char* const kProbes[] = {"a.txt", "A.TXT", "A.txt", "b.txt", "B.txt", "b.TXT", "d", "D",
                                        "d/a.txt", "D/A.txt", "d/A.TXT", "d/e", "D/e", "D/E/b.txt",
                                        "d/e/B.TXT", "D/e/B.txt", "e", "E"};
  const std::string root = At("walk");
  std::filesystem::create_directories(root);
  // What Windows would find: component by component, the entry itself, else the smallest one
  // that folds alike; "" when there is none.
  const auto found = [&](const std::string& name) -> std::string {
    std::string path = root;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = name.find('/', start);
      const std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      std::error_code ec;
      if (!std::filesystem::is_directory(path, ec)) return "";
      std::string match;
      if (std::filesystem::exists(std::filesystem::symlink_status(path + "/" + component))) {
        match = component;
      } else {
        for (const auto& e : std::filesystem::directory_iterator(path)) {
          const std::string entry = e.path().filename().string();
          if (FoldedPath(entry) == FoldedPath(component) && (match.empty() || entry < match)) match = entry;
        }
      }
      if (match.empty()) return "";
      path += "/" + match;
      if (slash == std::string::npos) return path;
      start = slash + 1;
    }
  };
  const auto kindOf = [](const std::string& path) {
    if (path.empty()) return PathKind::Absent;
    return std::filesystem::is_directory(path) ? PathKind::Folder : PathKind::File;
  };
  std::uint32_t seed = 20261221;
  const auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 1500; ++step) {
    const std::string a = root + "/" + kNames[next(kCount)], b = root + "/" + kNames[next(kCount)];
    SCOPED_TRACE("step " + std::to_string(step) + ": " + a + " " + b);
    // Now and then another process changes a folder, and a change of ours follows before
    // anything is looked up.
    if (next(100) < 8) {
      ChangeFromOutside([&] {
        std::error_code ec;
        const std::string outside = root + "/" + kNames[next(kCount)];
        if (next(2) == 0)
          std::filesystem::remove_all(outside, ec);
        else if (std::filesystem::is_directory(std::filesystem::path(outside).parent_path(), ec) &&
                 !std::filesystem::is_directory(outside, ec))
          WriteFile(outside, "from outside");
      });
    }
    const std::uint32_t what = next(100);
    if (what < 30) {
      CloseFile(CreateNewFile(a.c_str()));
    } else if (what < 45) {
      ForceDeleteFile(a.c_str());
    } else if (what < 65) {
      MoveFileTo(a.c_str(), b.c_str());
    } else if (what < 82) {
      CreateFolder(a.c_str());
    } else {
      RemoveFolder(a.c_str());
    }
    for (const char* name : kProbes) {
      const std::string asked = root + "/" + name, there = found(name);
      ASSERT_EQ(kindOf(there), PathStatus(asked.c_str())) << name;
      if (!there.empty()) {
        ASSERT_EQ(there, CaseResolvedPath(asked)) << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NamesKept, CaseFoldingMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("DuringARun") : std::string("BetweenRuns");
                         });

// Two names for one file must compare equal, or a second backup onto the same path would
// delete the first; names Windows tells apart must not.
TEST(FoldedPathTest, NamesCompareAsWindowsComparesThem) {
  struct Case {
    const char* what;
    std::string a, b;
    bool same;
  } cases[] = {
      {"either separator, letter case", "a\\b", "A/B", true},
      {"repeated separators", "a\\\\b", "a\\b", true},
      {"dots and blanks at a component's end", "App.exe. ", "app.exe", true},
      {"inside a path", "dir. \\x", "DIR\\x", true},
      {"other names", "a.dll", "b.dll", false},
      {"full-width a and A", "\xA2\xE9", "\xA2\xCF", true},
      {"full-width z and Z across a lead byte", "\xA3\x43", "\xA2\xE8", true},
      {"Greek alpha and Alpha", "\xA3\x5C", "\xA3\x44", true},
      {"full-width a is no ASCII A", "\xA2\xE9", "A", false},
      {"a trail byte 'a' is no letter", "\xA4\x61", "\xA4\x41", false},
      // 0x5C trail bytes: not a separator, so nothing is collapsed or trimmed around it.
      {"trail byte 0x5C before a separator", "\xA5\x5C\\b", "\xA5\\b", false},
      {"trail byte 0x5C then a dot", "\xA5\x5C.", "\xA5\x5C", true},
      {"trail byte 0x5C, a dot, a separator", "\xA5\x5C.\\b", "\xA5\x5C\\b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.same, FoldedPath(c.a) == FoldedPath(c.b));
  }
  EXPECT_EQ("\xA5\x5C\\B", FoldedPath("\xA5\x5C\\b")) << "the character stays whole";
}

TEST(TextConversion, Big5AndUtf8RoundTripAndNameTheFirstBadCharacter) {
  const std::string utf8 = "許功蓋 C:\\程式";
  std::string big5, back;
  ASSERT_TRUE(Utf8ToBig5(utf8, &big5));
  EXPECT_EQ("\xB3\x5C\xA5\x5C\xBB\x5C C:\\\xB5\x7B\xA6\xA1", big5);
  ASSERT_TRUE(Big5ToUtf8(big5, &back));
  EXPECT_EQ(utf8, back);

  std::size_t bad = 99;
  EXPECT_FALSE(Utf8ToBig5("ab\xF0\x9F\x98\x80", &big5, &bad));  // an emoji
  EXPECT_EQ(2u, bad);
  EXPECT_FALSE(Big5ToUtf8("ok\xFF\xFF", &back, &bad));
  EXPECT_EQ(2u, bad);
}

}  // namespace
