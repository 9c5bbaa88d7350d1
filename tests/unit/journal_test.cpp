// The journal of a work folder on its own: which journals read as sound, and how undoing one
// goes on past an entry it cannot undo and leaves the journal for the next run to finish.
#include "staging/journal.h"

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kReplaced = kEntryHadTarget | kEntryStaged;

class JournalTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;

  void SetUp() override {
    FaultFreeTest::SetUp();
    fs::create_directories(At("PATCH0.TMP"));
    ASSERT_TRUE(CreateJournal(Work()));
  }

  std::string Root() { return scratch / "root"; }
  std::string Work() { return Root() + "\\PATCH0.TMP"; }
  std::string At(const std::string& name) { return Root() + "/" + name; }
  std::string JournalFile() { return At("PATCH0.TMP/VELUMOR.JNL"); }

  JournalState StateOnDisk() {
    Journal journal;
    EXPECT_EQ(JournalRead::Readable, ReadJournal(Work(), &journal));
    return journal.state;
  }
};

// The header is flushed before anything is staged, the entries before the state says
// Committing; what is past the header counts only as a whole under its CRC. An entry damaged
// on the disk could name a file the commit never moved, or say a target was there that was
// not: the journal is damaged, and nothing is undone by it.
TEST_F(JournalTest, EntriesThatFailTheCrcMakeTheJournalDamaged) {
  const std::vector<JournalEntry> entries = {{RecordKind::kPatchedFile, kReplaced, 0, "a.dll"}, {RecordKind::kAddedFile, kEntryStaged, 3, "sub\\b.dll"}};
  ASSERT_TRUE(WriteCommitEntries(Work(), "backup", entries));
  const std::string sound = ReadFile(JournalFile());
  Journal journal;
  ASSERT_EQ(JournalRead::Readable, ReadJournal(Work(), &journal));
  ASSERT_EQ(JournalState::Committing, journal.state);
  ASSERT_EQ("backup", journal.backupFolderName);
  ASSERT_EQ(2u, journal.entries.size());
  EXPECT_EQ("sub\\b.dll", journal.entries[1].fileName);
  EXPECT_EQ(3u, journal.entries[1].created);

  // Each damage keeps the layout whole: only the CRC tells.
  const std::size_t nameA = sound.find("a.dll"), nameB = sound.find("sub\\b.dll");
  ASSERT_NE(std::string::npos, nameA);
  ASSERT_NE(std::string::npos, nameB);
  const struct {
    const char* what;
    std::size_t at;
    char byte;
  } cases[] = {
      {"a letter of an entry's name", nameA, 'c'},
      {"an entry's flags", nameA - 5, static_cast<char>(kEntryStaged)},
      {"an entry's kind", nameB - 6, '\x01'},
      {"the folders an entry's commit makes", nameB - 4, '\x00'},
      {"a letter of the backup folder's name", 18, 'x'},
      {"the CRC itself", 12, static_cast<char>(sound[12] ^ 0x01)},
  };
  for (const JournalState state : {JournalState::Committing, JournalState::Deferred}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (state == JournalState::Deferred ? ", Deferred" : ", Committing"));
      std::string damaged = sound;
      damaged[4] = static_cast<char>(state);
      ASSERT_NE(damaged[c.at], c.byte);
      damaged[c.at] = c.byte;
      WriteFile(JournalFile(), damaged);
      Journal read;
      EXPECT_EQ(JournalRead::Damaged, ReadJournal(Work(), &read));
    }
  }

  // The next run settles nothing by such a journal and leaves its folder alone (a run goes on
  // in a work folder of its own): the file named by the damaged entry and the one at its
  // backup path stay where they are.
  std::string damaged = sound;
  damaged[nameA] = 'c';
  WriteFile(JournalFile(), damaged);
  WriteFile(At("backup/c.dll"), "a backup of an earlier run");
  bool waiting = false;
  EXPECT_EQ(0, RecoverWorkFolders(Root(), &waiting));
  EXPECT_FALSE(PathExists(At("c.dll")));
  EXPECT_EQ("a backup of an earlier run", ReadFile(At("backup/c.dll")));
  EXPECT_TRUE(damaged == ReadFile(JournalFile()));
}

// An entry's kind is that of a file record (patched, added, obsolete). Any other byte under a
// CRC that matches is no entry a run wrote: the journal is damaged, and nothing is undone by it.
TEST_F(JournalTest, AnEntryOfAKindWithoutAFileMakesTheJournalDamaged) {
  for (int byte = 0; byte <= 255; ++byte) {
    SCOPED_TRACE("kind byte " + std::to_string(byte));
    const JournalEntry entry{static_cast<RecordKind>(byte), kEntryHadTarget, 0, "a.dll"};
    ASSERT_TRUE(WriteCommitEntries(Work(), "backup", {entry}));
    const bool fileKind = byte == 1 || byte == 2 || byte == 3;
    Journal journal;
    EXPECT_EQ(fileKind ? JournalRead::Readable : JournalRead::Damaged, ReadJournal(Work(), &journal));
    if (fileKind) {
      ASSERT_EQ(1u, journal.entries.size());
      EXPECT_EQ(entry.kind, journal.entries[0].kind);
    }
  }
}

// A commit that got through three replaced files: each new file in place, its old version in
// the backup folder, its staged file gone. Undoing one makes two moves, the new file back to
// the work folder and the old one back in place, the last entry first; the first move fails
// as a file in use would.
class HalfUndoneTest : public JournalTest {
 protected:
  const std::vector<std::string> names = {"a.dll", "b.dll", "c.dll"};
  Journal journal;

  void SetUp() override {
    JournalTest::SetUp();
    journal.state = JournalState::Committing;
    journal.backupFolderName = "backup";
    for (const std::string& n : names) {
      WriteFile(At(n), "new " + n);
      WriteFile(At("backup/" + n), "old " + n);
      journal.entries.push_back({RecordKind::kPatchedFile, kReplaced, 0, n});
    }
    ASSERT_TRUE(WriteCommitEntries(Work(), journal.backupFolderName, journal.entries));
  }

  bool UndoWithTheFirstMoveFailing() {
    ArmFault(FaultKind::Move, 1);
    const bool undone = UndoJournal(Root(), Work(), journal);
    EXPECT_TRUE(FaultFired(FaultKind::Move));
    DisarmFaults();
    return undone;
  }
};

TEST_F(HalfUndoneTest, AnEntryThatCannotBeUndoneDoesNotStopTheOthers) {
  EXPECT_FALSE(UndoWithTheFirstMoveFailing());
  EXPECT_EQ("new c.dll", ReadFile(At("c.dll"))) << "the entry whose move failed";
  EXPECT_EQ("old c.dll", ReadFile(At("backup/c.dll")));
  for (const char* n : {"a.dll", "b.dll"}) {
    EXPECT_EQ("old " + std::string(n), ReadFile(At(n))) << n;
    EXPECT_FALSE(PathExists(At("backup/") + n)) << n;
  }
}

// Marked Settled, the next run would take the folder for one with nothing left to undo and
// remove it, and c.dll would stay new for good while every other file is old.
TEST_F(HalfUndoneTest, AJournalLeftHalfUndoneStaysCommittingForTheNextRunToFinish) {
  EXPECT_FALSE(UndoWithTheFirstMoveFailing());
  EXPECT_EQ(JournalState::Committing, StateOnDisk());

  bool waiting = false;
  EXPECT_EQ(0, RecoverWorkFolders(Root(), &waiting));
  EXPECT_FALSE(waiting);
  for (const std::string& n : names) {
    EXPECT_EQ("old " + n, ReadFile(At(n))) << n;
    EXPECT_FALSE(PathExists(At("backup/" + n))) << n;
  }
  EXPECT_FALSE(PathExists(At("PATCH0.TMP")));
}

}  // namespace
