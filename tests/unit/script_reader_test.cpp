// The patch script: the maker's writer byte for byte, the engine's reader as its mirror (every
// record kind written, read back from the working file and compared field by field), and the
// reader's refusals: bad kinds, truncation, limits, wrapping offsets and unsafe names.

#include <set>

#include "container/container.h"
#include "engine/location_records.h"
#include "engine/script_reader.h"
#include "format/container_layout.h"
#include "platform/utf8_text.h"
#include "state/engine_state.h"
#include "support/script_fixture.h"

namespace {

// Overwrites the u32 at `offset` of some encoded bytes, for lengths no real stream could have.
void PutLe32At(std::string* bytes, std::size_t offset, std::uint32_t value) {
  // The string keeps its length, so the offset must leave four bytes before its end. The value
  // goes in low byte first, as the writer stores its integers.
  WriteLe32(reinterpret_cast<std::uint8_t*>(&(*bytes)[offset]), value);
}

// Tests compare this with Container.scriptStart plus the encoded sizes to see where a read left
// off. The next record is read from exactly this place, so a position one byte out would break
// whatever follows.
std::uint32_t Position() { return FilePosition(Container.workingFile); }

// Almost every field depends on the seed, so a reader that mixed up two versions or two fields
// would show it. Seed 1 gives oldCrc 0xC0000001, oldSize 1001, literalPeriod 0x0101, runChunk 5,
// windowStart 11 and the streams "number1" and "bitsA11". Seeds stay between 0 and 9, which keeps
// the tag a digit, and runChunk then cannot become 0, a value the reader refuses.
ScriptVersion Version(const std::string& oldName, std::uint32_t seed) {
  ScriptVersion v;
  v.oldName = oldName;
  v.oldCrc = 0xC0000000u + seed;
  v.oldSize = 1000 + seed;
  v.literalPeriod = static_cast<std::uint16_t>(0x0100 + seed);
  v.deltaFlags = kSpanOldPlusNew | kPlainLiterals;
  v.runChunk = static_cast<std::uint8_t>(4 + seed);
  v.windowStart = 10 + seed;
  v.windowLength = 20 + seed;
  const char tag = static_cast<char>('0' + seed);
  v.numberStream = std::string("number") + tag;
  v.bitsA = std::string("bitsA") + tag + tag;
  // An empty stream between filled ones: its length is written as 0 and the run stream follows
  // bitsA directly.
  v.bitsB = "";
  v.runStream = std::string("run") + tag;
  v.literalStream = std::string("literal bytes ") + tag;
  return v;
}

// The base record that many tests copy and then change in one point. Its second version has an
// empty oldName, which the reader must replace by the fileName, and its flags switch on the window
// fields of both the file and its versions.
PatchedFileRecord TwoVersionFile() {
  PatchedFileRecord r;
  r.newCrc = 0x89ABCDEFu;
  r.newSize = 123456;
  r.newTime = 0x5A6B7C8Du;
  r.reserved = 0xFFFF;
  r.flags = kHasCrcWindows | kOptional;
  r.newWindowStart = 0x40;
  r.newWindowLength = 0x10;
  r.fileName = "sub\\app.exe";
  r.versions = {Version("old\\app.exe", 1), Version("", 2)};
  return r;
}

// The order in which the writer puts the streams after a version's header. They are joined without
// gaps or separators, so only the lengths in the header tell them apart.
std::string Streams(const ScriptVersion& v) {
  return v.numberStream + v.bitsA + v.bitsB + v.runStream + v.literalStream;
}

class ScriptReaderTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;

  void TearDown() override {
    ClosePatchContainer();
    ResetEngineState();
    FaultFreeTest::TearDown();
  }

  // Loads `script` and reads one record from scriptStart.
  bool LoadAndRead(const std::string& script, RecordKind* kind) {
    LoadScript(scratch, script);
    if (::testing::Test::HasFatalFailure()) return false;
    return ReadRecord(kind);
  }

  // CurrentRecord against what was written, the working file's bulk bytes included.
  void ExpectPatchedFile(const PatchedFileRecord& w) {
    const ScriptRecord& r = CurrentRecord;
    const bool windows = (w.flags & kHasCrcWindows) != 0;
    EXPECT_EQ(RecordKind::kPatchedFile, r.kind);
    EXPECT_EQ(w.fileName, r.fileName);
    EXPECT_EQ(w.newCrc, r.newCrc);
    EXPECT_EQ(w.newSize, r.newSize);
    EXPECT_EQ(w.newTime, r.newTime);
    EXPECT_EQ((w.flags & kOptional) != 0, r.optional);
    EXPECT_EQ((w.flags & kQuiet) != 0, r.quiet);
    EXPECT_EQ(windows ? w.newWindowStart : 0u, r.newWindowStart);
    EXPECT_EQ(windows ? w.newWindowLength : 0u, r.newWindowLength);
    ASSERT_EQ(w.versions.size(), r.versionCount);
    for (std::size_t i = 0; i < w.versions.size(); ++i) {
      SCOPED_TRACE("version " + std::to_string(i));
      const ScriptVersion& v = w.versions[i];
      const OldVersion& o = r.versions[i];
      EXPECT_EQ(v.oldName.empty() ? w.fileName : v.oldName, o.oldName);
      EXPECT_EQ(v.oldCrc, o.header.oldCrc);
      EXPECT_EQ(v.oldSize, o.header.oldSize);
      EXPECT_EQ(v.numberStream.size(), o.header.numberLength);
      EXPECT_EQ(v.bitsA.size(), o.header.bitsALength);
      EXPECT_EQ(v.bitsB.size(), o.header.bitsBLength);
      EXPECT_EQ(v.runStream.size(), o.header.runLength);
      EXPECT_EQ(v.literalStream.size(), o.header.literalLength);
      EXPECT_EQ(v.literalPeriod, o.header.literalPeriod);
      EXPECT_EQ(v.deltaFlags, o.header.deltaFlags);
      EXPECT_EQ(v.runChunk, o.header.runChunk);
      EXPECT_EQ(windows ? v.windowStart : 0u, o.windowStart);
      EXPECT_EQ(windows ? v.windowLength : 0u, o.windowLength);
      const std::string streams = Streams(v);
      EXPECT_EQ(streams, WorkingFileBytes(o.dataOffset, static_cast<std::uint32_t>(streams.size())));
    }
  }
};

// ---- The writer's bytes, checked against hand-written hex -----------------------------------

TEST_F(ScriptReaderTest, WriterProducesTheDocumentedBytes) {
  // The values have differing bytes so that their order shows in the hex below: newCrc 0x11223344
  // must appear as 44 33 22 11, and literalPeriod 0x0302 as 02 03. The version count 1 and the
  // flags follow the reserved field as 01 00 and 05 00.
  PatchedFileRecord patched;
  patched.newCrc = 0x11223344u;
  patched.newSize = 0x10;
  patched.newTime = 0x55667788u;
  patched.reserved = 0xAAAA;
  patched.flags = kHasCrcWindows | kQuiet;
  patched.newWindowStart = 1;
  patched.newWindowLength = 2;
  patched.fileName = "f";
  ScriptVersion v;
  v.oldName = "o";
  v.oldCrc = 0x01020304u;
  v.oldSize = 7;
  v.numberStream = "N";
  v.bitsA = "A";
  v.runStream = "R";
  v.literalStream = "LL";
  v.literalPeriod = 0x0302;
  v.deltaFlags = 3;
  v.runChunk = 4;
  v.windowStart = 5;
  v.windowLength = 6;
  patched.versions = {v};

  AddedFileRecord added;
  added.fileName = "a\\b";
  added.fileTime = 0x12345678u;
  added.reserved = 0xBEEF;
  added.contents = "xyz";

  // The block's length counts everything after the length field itself, the closing 00 of the
  // operations included. Here that is 13 bytes up to the reserved byte, then operations of 7, 1
  // and 13 bytes, then the 00: 35 in all, written as 23 00 00 00.
  RegistryBlockRecord block;
  block.rootKey = 0x80000002u;
  block.subKey = "Sw";
  block.trimCount = 3;
  block.reserved = 9;
  RegistryOperation open, unknown, set;
  open.code = kOpOpenKey;
  open.rootKey = 0x80000001u;
  open.subKey = "K";
  unknown.code = 7;  // carried as its one byte
  set.code = kOpSetValue;
  set.valueName = "v";
  set.valueType = 1;
  set.data = "ab";
  block.operations = {open, unknown, set};

  ScriptGroup first, second;
  first.location.kind = kRegistryPath;
  first.location.rootKey = 0x80000002u;
  first.location.subKey = "S";
  first.location.valueName = "V";
  first.backupFolderName = "bk";
  first.records = Encoded(ObsoleteFileRecord{"x"});
  second.location.kind = 9;  // reuses the previous root
  // The bit given here must not reach the script, since the last location may not announce another
  // one. The byte comes out as 81, while the first location, which sets no flag bits itself, gets
  // 02 because a second one follows.
  second.location.otherFlagBits = 0x81 | kMoreLocations;  // the writer decides MoreLocations
  second.backupFolderName = "b2";

  struct Case {
    const char* what;
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"PatchedFile with windows", Encoded(patched),
       "01  44 33 22 11  10 00 00 00  88 77 66 55  AA AA  01 00  05 00"
       "    01 00 00 00  02 00 00 00  01 66"
       "    01 6F  04 03 02 01  07 00 00 00  01 00 00 00  01 00 00 00  00 00 00 00"
       "           01 00 00 00  02 00 00 00  02 03  03  04"
       "           05 00 00 00  06 00 00 00  4E 41 52 4C 4C"},
      {"AddedFile", Encoded(added), "02  03 61 5C 62  03 00 00 00  78 56 34 12  EF BE  78 79 7A"},
      {"ObsoleteFile", Encoded(ObsoleteFileRecord{"ob"}), "03  02 6F 62"},
      {"RegistryBlock with operation code 7", Encoded(block),
       "05  23 00 00 00  02 00 00 80  02 53 77  00  03 00 00 00  09"
       "    01 01 00 00 80 01 4B  07  02 01 76 01 00 00 00 02 00 00 00 61 62  00"},
      {"two locations, then two bodies", ScriptOf({first, second}),
       "01 02  02 00 00 80  01 53  01 56    09 81"
       "02 62 6B  03 01 78  00    02 62 32  00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FromHex(c.hex), c.bytes);
  }
}

TEST_F(ScriptReaderTest, WriterRefusesWhatTheLayoutCannotHold) {
  std::string out = "kept", error;
  // The length of a string is stored in one byte, so 255 characters are the most it can have.
  EXPECT_TRUE(AppendScriptString(&out, std::string(255, 'n'), &error));
  // The four bytes of "kept", then one length byte and 255 characters: the function appends and
  // leaves what was there.
  EXPECT_EQ(4u + 256u, out.size());
  out = "kept";
  EXPECT_FALSE(AppendScriptString(&out, std::string(256, 'n'), &error));
  EXPECT_EQ("kept", out);

  PatchedFileRecord patched;
  patched.fileName = "f";
  // The name that is too long sits in the version, behind a header and a file name that do fit. A
  // writer that appended to the output piece by piece would already have changed it before it got
  // here.
  patched.versions = {Version(std::string(256, 'o'), 1)};
  EXPECT_FALSE(AppendPatchedFile(&out, patched, &error));
  EXPECT_EQ("kept", out) << "nothing of a refused record is appended";

  ScriptGroup group;
  group.backupFolderName = std::string(300, 'b');
  std::string script;
  EXPECT_FALSE(BuildScript({group}, &script, &error));
  // The locations end with a record whose MoreLocations bit is clear, so a script without any
  // group has no valid form.
  EXPECT_FALSE(BuildScript({}, &script, &error));
}

// ---- Round trips ----------------------------------------------------------------------------

TEST_F(ScriptReaderTest, PatchedFileRoundTrips) {
  PatchedFileRecord noWindows = TwoVersionFile();
  // Window values in the struct are not written without the flag, and read back as 0; the
  // high flag byte and bit 3 are never read.
  noWindows.flags = kQuiet | 0x0008 | 0xFF00;
  PatchedFileRecord noVersions = TwoVersionFile();
  noVersions.versions.clear();
  PatchedFileRecord emptyStreams = TwoVersionFile();
  for (ScriptVersion& v : emptyStreams.versions)
    v.numberStream = v.bitsA = v.bitsB = v.runStream = v.literalStream = "";
  PatchedFileRecord big5Name = TwoVersionFile();
  big5Name.fileName = "\xB3\x5C..";  // one character and two full stops: a single component

  struct Case {
    const char* what;
    PatchedFileRecord record;
  } cases[] = {
      {"windows, Optional, an empty oldName", TwoVersionFile()},
      {"no windows, Quiet, unread flag bits", noWindows},
      {"versionCount 0", noVersions},
      {"empty streams", emptyStreams},
      {"Big5 file name with trail byte 5C", big5Name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = Encoded(c.record);
    RecordKind kind = static_cast<RecordKind>(0xEE);
    ASSERT_TRUE(LoadAndRead(bytes, &kind));
    EXPECT_EQ(RecordKind::kPatchedFile, kind);
    ExpectPatchedFile(c.record);
    EXPECT_EQ(Container.scriptStart + bytes.size(), Position()) << "left at the record's end";
  }
}

TEST_F(ScriptReaderTest, AddedFileRoundTripsWithoutReadingItsContents) {
  AddedFileRecord added;
  added.fileName = "data/new.dat";
  added.fileTime = 0x3C214A60u;
  added.reserved = 0x1234;
  added.contents = std::string(70000, 'c') + "end";
  const std::string bytes = Encoded(added);
  LoadScript(scratch, bytes);
  DisarmFaults();  // counts reads from here

  RecordKind kind = RecordKind::kEndOfGroup;
  ASSERT_TRUE(ReadRecord(&kind));
  EXPECT_EQ(RecordKind::kAddedFile, kind);
  EXPECT_EQ(RecordKind::kAddedFile, CurrentRecord.kind);
  EXPECT_EQ(added.fileName, CurrentRecord.fileName);
  EXPECT_EQ(added.contents.size(), CurrentRecord.dataLength);
  EXPECT_EQ(added.fileTime, CurrentRecord.fileTime);
  EXPECT_EQ(4u, FaultCallCount(FaultKind::Read)) << "kind, name length, name, the 10 bytes";
  EXPECT_EQ(Container.scriptStart + bytes.size(), Position());
  EXPECT_EQ(added.contents, WorkingFileBytes(CurrentRecord.dataOffset, CurrentRecord.dataLength));
}

TEST_F(ScriptReaderTest, ObsoleteFileEndOfGroupAndRegistryBlockRoundTrip) {
  RegistryBlockRecord block;
  block.rootKey = 0x80000001u;
  block.subKey = "Software\\Velumor";
  block.valueName = "Path";
  RegistryOperation set;
  set.code = kOpSetValue;
  set.valueName = "Version";
  set.valueType = 4;
  set.data = std::string("\x02\x00\x00\x00", 4);
  block.operations = {set};
  const std::string registryBytes = Encoded(block);
  const std::string blockBytes = registryBytes.substr(5);  // after the kind and blockLength

  // A record of each kind in a row, as a group body holds them.
  const std::string obsoleteBytes = Encoded(ObsoleteFileRecord{"old\\gone.txt"});
  LoadScript(scratch, obsoleteBytes + registryBytes + FromHex("00"));
  const std::uint32_t start = Container.scriptStart;
  RecordKind kind = static_cast<RecordKind>(0xEE);

  ASSERT_TRUE(ReadRecord(&kind));
  EXPECT_EQ(RecordKind::kObsoleteFile, kind);
  EXPECT_EQ("old\\gone.txt", CurrentRecord.fileName);
  EXPECT_EQ(start + obsoleteBytes.size(), Position());

  ASSERT_TRUE(ReadRecord(&kind));
  EXPECT_EQ(RecordKind::kRegistryBlock, kind);
  EXPECT_EQ("", CurrentRecord.fileName) << "nothing is left over from the record before";
  EXPECT_EQ(start + obsoleteBytes.size() + 5, CurrentRecord.dataOffset);
  EXPECT_EQ(blockBytes, WorkingFileBytes(CurrentRecord.dataOffset,
                                         static_cast<std::uint32_t>(blockBytes.size())));

  ASSERT_TRUE(ReadRecord(&kind));
  EXPECT_EQ(RecordKind::kEndOfGroup, kind);
  EXPECT_EQ(start + obsoleteBytes.size() + registryBytes.size() + 1, Position());
}

TEST_F(ScriptReaderTest, ScriptStringIsCutAtItsFirstNulButConsumedWhole) {
  struct Case {
    const char* hex;  // a ScriptString followed by the sentinel byte 7E
    std::string value;
  } cases[] = {
      {"00 7E", ""},
      {"05 61 62 00 63 64 7E", "ab"},
      {"03 00 41 42 7E", ""},
      {"02 61 62 7E", "ab"},
      {"03 B3 5C 61 7E", "\xB3\x5C" "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    LoadScript(scratch, FromHex(c.hex));
    std::string value = "stale";
    ASSERT_TRUE(ReadScriptString(&value));
    EXPECT_EQ(c.value, value);
    std::uint8_t next = 0;
    ASSERT_TRUE(ReadU8(&next));
    EXPECT_EQ(0x7E, next);
  }
  // As a record's name: the next record starts after all five bytes.
  LoadScript(scratch, FromHex("03 05 61 62 00 63 64  03 01 7A"));
  RecordKind kind = RecordKind::kEndOfGroup;
  ASSERT_TRUE(ReadRecord(&kind));
  EXPECT_EQ("ab", CurrentRecord.fileName);
  ASSERT_TRUE(ReadRecord(&kind));
  EXPECT_EQ("z", CurrentRecord.fileName);
}

TEST_F(ScriptReaderTest, IntegerReadsAreLittleEndianAndFailAtTheEnd) {
  // Seven bytes fit one read of each width exactly: 01, then 02 03 as 0x0302, then 04 to 07 as
  // 0x07060504. The read after them has nothing left and must fail.
  LoadScript(scratch, FromHex("01 02 03 04 05 06 07"));
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  ASSERT_TRUE(ReadU8(&u8));
  ASSERT_TRUE(ReadU16(&u16));
  ASSERT_TRUE(ReadU32(&u32));
  EXPECT_EQ(0x01, u8);
  EXPECT_EQ(0x0302, u16);
  EXPECT_EQ(0x07060504u, u32);
  EXPECT_FALSE(ReadU8(&u8));

  LoadScript(scratch, FromHex("04 61 62 63"));
  std::string value = "kept";
  EXPECT_FALSE(ReadScriptString(&value)) << "one byte short";
  // The output is set only once the whole string is there, so a caller's value survives a failed
  // read.
  EXPECT_EQ("kept", value);
}

// ---- Refusals -------------------------------------------------------------------------------

TEST_F(ScriptReaderTest, KindsOtherThan0To3And5Fail) {
  for (int k = 4; k <= 255; ++k) {
    if (k == KindByte(RecordKind::kRegistryBlock)) continue;
    SCOPED_TRACE(k);
    RecordKind kind = RecordKind::kEndOfGroup;
    // What follows would make a valid record of any valid kind.
    EXPECT_FALSE(LoadAndRead(std::string(1, static_cast<char>(k)) + std::string(40, '\x01'), &kind));
    EXPECT_EQ(k, KindByte(kind));
  }
}

// A record of each kind as the maker writes it. A kind added to RecordKind leaves this switch
// incomplete, and the build asks for a record of it here.
std::string SampleRecordOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kEndOfGroup:
      return std::string(1, '\0');
    case RecordKind::kPatchedFile:
      return Encoded(TwoVersionFile());
    case RecordKind::kAddedFile: {
      AddedFileRecord added;
      added.fileName = "new.dat";
      added.fileTime = 0x3C214A60u;
      added.contents = "contents";
      return Encoded(added);
    }
    case RecordKind::kObsoleteFile:
      return Encoded(ObsoleteFileRecord{"gone.txt"});
    case RecordKind::kRegistryBlock: {
      RegistryBlockRecord block;
      block.rootKey = 0x80000001u;
      block.subKey = "Software\\Velumor";
      block.valueName = "Path";
      return Encoded(block);
    }
  }
  return "";
}

// Every byte that is a kind: the writer stores it, the reader gives the same kind back and
// ends at the record's end, each kind has a word of its own, and the kinds that name a file
// (the ones the file passes and the journal take) are the ones whose record holds a name.
TEST_F(ScriptReaderTest, EveryKindRoundTripsThroughWriterAndReader) {
  std::set<std::string> names;
  for (int byte = 0; byte <= 255; ++byte) {
    RecordKind kind = RecordKind::kEndOfGroup;
    if (!RecordKindOf(static_cast<std::uint8_t>(byte), &kind)) continue;
    SCOPED_TRACE(RecordKindName(kind));
    EXPECT_EQ(byte, KindByte(kind));
    const std::string bytes = SampleRecordOf(kind);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(byte, static_cast<std::uint8_t>(bytes[0])) << "the kind byte as written";
    RecordKind read = static_cast<RecordKind>(0xEE);
    ASSERT_TRUE(LoadAndRead(bytes, &read));
    EXPECT_EQ(kind, read);
    EXPECT_EQ(kind, CurrentRecord.kind);
    EXPECT_EQ(Container.scriptStart + bytes.size(), Position()) << "left at the record's end";
    EXPECT_TRUE(names.insert(RecordKindName(kind)).second) << "a word of its own";
    EXPECT_EQ(IsFileRecord(kind), !CurrentRecord.fileName.empty());
  }
}

TEST_F(ScriptReaderTest, EveryTruncationOfARecordFails) {
  PatchedFileRecord noWindows = TwoVersionFile();
  noWindows.flags = 0;
  PatchedFileRecord noStreams = TwoVersionFile();
  noStreams.versions[1].numberStream = noStreams.versions[1].bitsA = noStreams.versions[1].bitsB =
      noStreams.versions[1].runStream = noStreams.versions[1].literalStream = "";
  AddedFileRecord added{"added.bin", 0x11111111u, 0, "contents"};
  AddedFileRecord emptyAdded{"empty.bin", 0, 0, ""};
  RegistryBlockRecord block;
  block.subKey = "k";
  block.valueName = "v";

  struct Case {
    const char* what;
    std::string bytes;
    std::size_t trailingBulk;  // bulk bytes at the end, moved over rather than read
  } cases[] = {
      {"PatchedFile with windows", Encoded(TwoVersionFile()),
       Streams(TwoVersionFile().versions[1]).size()},
      {"PatchedFile without windows", Encoded(noWindows), Streams(noWindows.versions[1]).size()},
      {"PatchedFile whose last version has no streams", Encoded(noStreams), 0},
      {"AddedFile", Encoded(added), added.contents.size()},
      {"empty AddedFile", Encoded(emptyAdded), 0},
      {"ObsoleteFile", Encoded(ObsoleteFileRecord{"obsolete.txt"}), 0},
      {"RegistryBlock", Encoded(block), Encoded(block).size() - 5},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.what) + ", cut after " + std::to_string(cut) + " bytes");
      RecordKind kind = RecordKind::kEndOfGroup;
      const bool read = LoadAndRead(c.bytes.substr(0, cut), &kind);
      ASSERT_FALSE(HasFatalFailure());
      // A cut inside the trailing bulk data shows only at the next read.
      EXPECT_EQ(cut >= c.bytes.size() - c.trailingBulk, read);
      if (read) {
        EXPECT_FALSE(ReadRecord(&kind));
      }
    }
  }
}

TEST_F(ScriptReaderTest, AFailedReadAnywhereFailsTheRecord) {
  const std::string bytes = Encoded(TwoVersionFile());
  for (std::uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth));
    LoadScript(scratch, bytes);
    ArmFault(FaultKind::Read, nth);
    RecordKind kind = RecordKind::kEndOfGroup;
    const bool read = ReadRecord(&kind);
    const bool fired = FaultFired(FaultKind::Read);
    DisarmFaults();
    EXPECT_NE(fired, read);
    if (!fired) {
      ExpectPatchedFile(TwoVersionFile());
      break;
    }
  }
}

TEST_F(ScriptReaderTest, VersionCountAbove20AndRunChunk0AreRefused) {
  PatchedFileRecord twenty;
  twenty.fileName = "f";
  for (std::uint32_t i = 0; i < 20; ++i) twenty.versions.push_back(Version("", i % 7));
  PatchedFileRecord twentyOne = twenty;
  twentyOne.versions.push_back(Version("", 3));
  PatchedFileRecord firstChunk0 = TwoVersionFile();
  firstChunk0.versions[0].runChunk = 0;
  PatchedFileRecord lastChunk0 = TwoVersionFile();
  lastChunk0.versions[1].runChunk = 0;
  PatchedFileRecord chunkLimits = TwoVersionFile();
  chunkLimits.versions[0].runChunk = 1;
  chunkLimits.versions[1].runChunk = 255;

  struct Case {
    const char* what;
    PatchedFileRecord record;
    bool read;
  } cases[] = {
      {"20 versions", twenty, true},
      {"21 versions", twentyOne, false},
      {"runChunk 0 in the first version", firstChunk0, false},
      {"runChunk 0 in the last version", lastChunk0, false},
      {"runChunk 1 and 255", chunkLimits, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordKind kind = RecordKind::kEndOfGroup;
    EXPECT_EQ(c.read, LoadAndRead(Encoded(c.record), &kind));
    if (c.read) ExpectPatchedFile(c.record);
  }
}

TEST_F(ScriptReaderTest, BulkDataEndingBeyond4GiBIsRefused) {
  // Where an AddedFile's contents start in the working file, from an empty one.
  const AddedFileRecord added{"a", 0, 0, ""};
  std::string bytes = Encoded(added);
  RecordKind kind = RecordKind::kEndOfGroup;
  ASSERT_TRUE(LoadAndRead(bytes, &kind));
  const std::uint32_t dataOffset = CurrentRecord.dataOffset;
  const std::size_t lengthAt = 1 + 2;  // kind, the name "a"

  PatchedFileRecord oneVersion;
  oneVersion.fileName = "f";
  oneVersion.versions = {Version("", 1)};
  std::string patched = Encoded(oneVersion);
  const std::size_t numberLengthAt = 1 + kPatchedFileHeaderSize + 2 + 1 + kNumberLengthOffset;
  PutLe32At(&patched, numberLengthAt, 0x80000000u);
  PutLe32At(&patched, numberLengthAt + 4, 0x80000000u);  // bitsALength: the sum wraps

  std::string registry = FromHex("05 FF FF FF FF");

  struct Case {
    const char* what;
    std::string bytes;
    bool read;
  } cases[] = {
      {"AddedFile ending at 0xFFFFFFFF", bytes, true},
      {"AddedFile ending one byte later", bytes, false},
      {"AddedFile with dataLength 0xFFFFFFFF", bytes, false},
      {"PatchedFile streams adding up past 32 bits", patched, false},
      {"RegistryBlock with blockLength 0xFFFFFFFF", registry, false},
  };
  PutLe32At(&cases[0].bytes, lengthAt, 0xFFFFFFFFu - dataOffset);
  PutLe32At(&cases[1].bytes, lengthAt, 0xFFFFFFFFu - dataOffset + 1);
  PutLe32At(&cases[2].bytes, lengthAt, 0xFFFFFFFFu);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read, LoadAndRead(c.bytes, &kind));
    if (c.read) {
      EXPECT_EQ(0xFFFFFFFFu, Position()) << "moved, not read";
      EXPECT_FALSE(ReadRecord(&kind));
    }
  }
}

// Names as Windows reads them: outside the root, components that read as ".", ".." or
// nothing (Windows drops trailing dots and blanks), and the work folder at the start. Read
// from a Big5 patch and from a UTF-8 one (kFeatureUtf8Texts): there a byte 0x5C is always a
// separator, letters of every script fold, and a name that is not well-formed UTF-8 is a
// damaged record whatever it says.
TEST_F(ScriptReaderTest, NamesThatDoNotNameAPlaceOfTheirOwnAreRefused) {
  constexpr int kSame = -1;
  struct Case {
    std::string name;
    bool safe;
    int utf8 = kSame;  // as `safe`, or how a UTF-8 patch reads it: 0 refused, 1 safe
  } cases[] = {
      {"\\a", false},
      {"/a", false},
      {"C:a", false},
      {"C:", false},
      {"\\\\server\\share\\a", false},
      {"..\\a", false},
      {"../a", false},
      {"a\\..\\b", false},
      {"a/../b", false},
      {"a/..", false},
      {"a\\..", false},
      {"..", false},
      {"\xB3\x5C\\..", false},  // a real separator after the double-byte character
      {".", false},
      {"...", false},
      {". ", false},
      {" ", false},
      {".\\a", false},
      {"a\\.", false},
      {"a\\. .\\b", false},
      {"a/ /b", false},
      {"a\\\\b", false},  // an empty component
      {"a\\", false},
      {"PATCH0.TMP", false},
      {"PATCH0.TMP\\a.dll", false},
      {"patch12.tmp/a.dll", false},
      {"Patch3.Tmp\\old", false},
      {"PATCH0.TMP. \\a", false},  // read without its trailing dot and blank
      {"PATCH007.TMP", false},
      {"a..b", true},
      {"sub\\file", true},
      {"..a", true},
      {"a..", true},
      {" a", true},
      {"a. \\b", true},
      {"\xB3\x5C..", true, 0},  // 5C is the character's trail byte, not a separator (in UTF-8 it is)
      {"\xB3\x5C", true, 0},
      {"sub\\PATCH0.TMP", true},  // work folders are made in the root only
      {"PATCH.TMP", true},
      {"PATCHx.TMP", true},
      {"PATCH0.TMPX", true},
      {"XPATCH0.TMP", true},
      // The engine's own files: the lock in the root, the journal and scratch files beside
      // the staged ones.
      {"velumor.lck", false},
      {"VELUMOR.JNL", false},
      {"BinTmp1.tmp\\a", false},
      {"BINTMP2.TMP.", false},
      {"sub\\VELUMOR.JNL", true},
      {"BINTMP3.TMP", true},
      {"PATCH0.TM", true},
      // UTF-8 names: accents, Cyrillic, Greek, Japanese and a CJK character outside Big5. Big5
      // reads their bytes as pairs: the 97 5C of ヘルプ\ is one character there.
      {"\xC3\x9C" "bersicht.txt", true},                                                   // Übersicht.txt
      {"\xD0\xA1\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0\\..", false},  // Справка\..
      {"\xCE\xB1\xCE\xB2/./x", false},                                                   // αβ/./x
      {"\xE3\x83\x98\xE3\x83\xAB\xE3\x83\x97\\. \\a", true, 0},                        // ヘルプ\. \a
      {"\xE4\xB6\xB5\\r\xC3\xA9sum\xC3\xA9.txt", true},                                  // 䶵\résumé.txt
      // The engine's own names, folded as Windows folds: dotless i is I.
      {"B\xC4\xB1NTMP1.TMP", true, 0},  // BıNTMP1.TMP
      // Not well-formed UTF-8: names a UTF-8 patch reads as a damaged record (an overlong
      // "..", a surrogate, past U+10FFFF, cut short, a stray continuation byte).
      {"\xC0\xAE\xC0\xAE\\a", true},
      {"\xED\xA0\x80.txt", true},
      {"\xF4\x90\x80\x80.txt", true},
      {"a\xE3\x83", true},
      {"\x80" "a", true},
  };
  for (const Case& c : cases)
    for (const bool utf8 : {false, true}) {
      SCOPED_TRACE("name \"" + c.name + (utf8 ? "\" in a UTF-8 patch" : "\" in a Big5 patch"));
      const bool safe = utf8 && c.utf8 != kSame ? c.utf8 == 1 : c.safe;
      const ScopedUtf8Patches form(utf8);
      SetUtf8Names(utf8);
      EXPECT_EQ(safe, IsSafeRelativeName(c.name));
      const bool readable = safe && (!utf8 || IsWellFormedUtf8(c.name));
      PatchedFileRecord asOldName = TwoVersionFile();
      asOldName.versions[1].oldName = c.name;
      PatchedFileRecord asFileName = TwoVersionFile();
      asFileName.fileName = c.name;
      const std::string asRecords[] = {
          Encoded(asFileName),
          Encoded(asOldName),
          Encoded(AddedFileRecord{c.name, 0, 0, "x"}),
          Encoded(ObsoleteFileRecord{c.name}),
      };
      for (const std::string& bytes : asRecords) {
        SCOPED_TRACE("kind " + std::to_string(bytes[0]));
        RecordKind kind = RecordKind::kEndOfGroup;
        EXPECT_EQ(readable, LoadAndRead(bytes, &kind));
      }
      ClosePatchContainer();
    }
  EXPECT_TRUE(IsSafeRelativeName("")) << "emptiness is the caller's test";
}

// The backup path of a file is root\backupFolderName\fileName: a backup folder that reads as
// the root itself, or as the work folder, makes it the file's own path or a staged file's.
TEST_F(ScriptReaderTest, BackupFolderNamesMustNameAFolderOfTheirOwn) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"", false},
      {".", false},
      {".\\", false},
      {"sub\\..\\.", false},
      {". ", false},
      {"...", false},
      {"..\\bk", false},
      {"C:bk", false},
      {"\\bk", false},
      {"PATCH0.TMP", false},
      {"patch3.tmp\\old", false},
      {"PATCH12.TMP.", false},
      {"BACKUP", true},
      {"old\\PATCH0.TMP", true},
      {"\xC2\xC2\xC0\xC9\xAE\xD7", true},  // 舊檔案
      {"\xC3\x84ltere\\..", false},            // Ältere\..
      {"\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2", true},  // Архив
  };
  // Alike in both forms: none of these bytes reads differently in UTF-8.
  for (const bool utf8 : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE("backup folder \"" + c.name + (utf8 ? "\" in a UTF-8 patch" : "\" in a Big5 patch"));
      SetUtf8Names(utf8);
      EXPECT_EQ(c.safe, IsSafeBackupFolderName(c.name));
      SetUtf8Names(false);
    }
}

// An empty fileName makes the target path the target root itself; an empty oldName stands for
// the fileName and is fine.
TEST_F(ScriptReaderTest, AnEmptyFileNameIsRefused) {
  PatchedFileRecord patched = TwoVersionFile();
  patched.fileName = "";
  const std::string records[] = {
      Encoded(patched),
      Encoded(AddedFileRecord{"", 0, 0, "x"}),
      Encoded(ObsoleteFileRecord{""}),
  };
  for (const std::string& bytes : records) {
    SCOPED_TRACE("kind " + std::to_string(bytes[0]));
    RecordKind kind = RecordKind::kEndOfGroup;
    EXPECT_FALSE(LoadAndRead(bytes, &kind));
  }
  LoadScript(scratch, FromHex("02 62 6B  03 00  00"));
  EXPECT_EQ(kMsgStructureError, SkipGroupBody());
}

// ---- Group bodies ---------------------------------------------------------------------------

TEST_F(ScriptReaderTest, SkipGroupBodyFindsWhereEachGroupStarts) {
  RegistryBlockRecord block;
  block.rootKey = 0x80000002u;
  block.subKey = "k";
  ScriptGroup groups[3];
  groups[0].location.kind = kGivenFolder;
  groups[0].backupFolderName = "backup0";
  groups[0].records = Encoded(TwoVersionFile()) + Encoded(AddedFileRecord{"n.dat", 0, 0, "data"});
  groups[1].location.kind = kRegistryPath;
  groups[1].location.rootKey = 0x80000002u;
  groups[1].location.subKey = "Software\\App";
  groups[1].location.valueName = "InstallPath";
  groups[1].backupFolderName = "backup1";
  groups[1].records = Encoded(block) + Encoded(ObsoleteFileRecord{"gone"});
  groups[2].location.kind = kWindowsFolder;
  groups[2].backupFolderName = "backup2";

  for (std::size_t count : {2u, 3u}) {
    SCOPED_TRACE(std::to_string(count) + " groups");
    const std::vector<ScriptGroup> used(groups, groups + count);
    std::string locations, error;
    std::vector<std::size_t> bodySizes;
    for (std::size_t g = 0; g < count; ++g) {
      ASSERT_TRUE(AppendLocationRecord(&locations, used[g].location, g + 1 < count, &error));
      std::string body;
      ASSERT_TRUE(AppendGroupBody(&body, used[g], &error));
      bodySizes.push_back(body.size());
    }
    const std::string script = ScriptOf(used);
    LoadScript(scratch, script);

    // The location records come first, as the target-root code reads them.
    std::size_t located = 0;
    auto visit = [&](int g, const LocationRecord& record) -> MessageNumber {
      const ScriptLocation& written = used[static_cast<std::size_t>(g)].location;
      EXPECT_EQ(written.kind, record.kind);
      EXPECT_EQ(static_cast<std::size_t>(g) + 1 < count, record.more);
      EXPECT_EQ(written.kind == kRegistryPath ? written.rootKey : 0u, record.rootKey);
      EXPECT_EQ(written.subKey, record.subKey);
      EXPECT_EQ(written.valueName, record.valueName);
      ++located;
      return 0;
    };
    ASSERT_EQ(0, WalkLocationRecords(visit));
    EXPECT_EQ(count, located);
    std::uint32_t expected = Container.scriptStart + static_cast<std::uint32_t>(locations.size());
    for (std::size_t g = 0; g < count; ++g) {
      SCOPED_TRACE("group " + std::to_string(g));
      ASSERT_EQ(expected, Position());
      std::string name;
      ASSERT_TRUE(ReadScriptString(&name));
      EXPECT_EQ(used[g].backupFolderName, name);
      SeekFromStart(Container.workingFile, expected);
      EXPECT_EQ(0, SkipGroupBody());
      expected += static_cast<std::uint32_t>(bodySizes[g]);
    }
    EXPECT_EQ(Container.scriptStart + script.size(), Position());
  }
}

TEST_F(ScriptReaderTest, TheLocationWalkTellsWhichRecordCannotBeRead) {
  const std::string more21 = [] {
    std::string hex;
    for (int i = 0; i < 21; ++i) hex += "02 02 ";
    return hex;
  }();
  struct Case {
    const char* what;
    std::string hex;
    int visited;     // records visited before the walk ends
    int unreadable;  // the group whose record cannot be read; -1 for none
  } cases[] = {
      {"nothing at all", "", 0, 0},
      {"no flags byte", "00", 0, 0},
      {"a registry record without its value name", "01 00  02 00 00 80  02 6B 31", 0, 0},
      {"a second record cut in its root key", "02 02  01 00  02 00", 1, 1},
      {"21 records", more21, 20, kMaxLocationGroups},
      {"the last record has no kMoreLocations", "00 02  01 02  02 00 00 80  02 6B 31  01 76  03 00  05", 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadScript(scratch, FromHex(c.hex));
    int visited = 0, unreadable = -1;
    auto count = [&visited](int g, const LocationRecord&) -> MessageNumber {
      EXPECT_EQ(visited, g);
      ++visited;
      return 0;
    };
    EXPECT_EQ(c.unreadable < 0 ? 0 : kMsgPatchBroken, WalkLocationRecords(count, &unreadable));
    EXPECT_EQ(c.visited, visited);
    EXPECT_EQ(c.unreadable, unreadable);
  }

  // A visit that fails ends the walk with its result, and the record's fields are read whole.
  LoadScript(scratch, FromHex("01 02  02 00 00 80  02 6B 31  01 76  00 00"));
  LocationRecord seen;
  auto stop = [&seen](int, const LocationRecord& record) -> MessageNumber {
    seen = record;
    return kMsgInstallPathNotFound;
  };
  EXPECT_EQ(kMsgInstallPathNotFound, WalkLocationRecords(stop));
  EXPECT_EQ(kRegistryPath, seen.kind);
  EXPECT_TRUE(seen.more);
  EXPECT_EQ(0x80000002u, seen.rootKey);
  EXPECT_EQ("k1", seen.subKey);
  EXPECT_EQ("v", seen.valueName);
}

// The result depends on where the body breaks: kMsgPatchBroken while the backupFolderName is being
// read, kMsgStructureError for anything wrong in the records after it, a missing EndOfGroup
// included. The unsafe name in the hex is "..\x".
TEST_F(ScriptReaderTest, SkipGroupBodyFailures) {
  struct Case {
    const char* what;
    const char* hex;
    MessageNumber result;
  } cases[] = {
      {"nothing at all", "", kMsgPatchBroken},
      {"backupFolderName cut short", "05 62 61", kMsgPatchBroken},
      {"no EndOfGroup", "02 62 6B  03 01 78", kMsgStructureError},
      {"kind 4", "02 62 6B  04", kMsgStructureError},
      {"record cut short", "02 62 6B  03 05 78", kMsgStructureError},
      {"unsafe file name", "02 62 6B  03 04 2E 2E 5C 78  00", kMsgStructureError},
      {"empty group", "02 62 6B  00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadScript(scratch, FromHex(c.hex));
    EXPECT_EQ(c.result, SkipGroupBody());
  }
}

}  // namespace
