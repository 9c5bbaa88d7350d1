// Opening the patch container at the end of the program file: every layout the reader must
// take, every failure number, and the inflate loop's behaviour on bad streams.
#include <cstring>
#include <functional>
#include <random>

#include <zlib.h>

#include "container/container.h"
#include "maker/writers/container_writer.h"
#include "test_support.h"

namespace {

const std::string kStub = "MZ\x90\x00 pretend program bytes that come before the container";

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string Le32(std::uint32_t v) {
  std::uint8_t b[4];
  WriteLe32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

class ContainerTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;

  void TearDown() override {
    ClosePatchContainer();
    WorkingFileLimit = 0xFFFFFFFFu;
    FaultFreeTest::TearDown();
  }

  // The program file is the stub followed by `tail`.
  void UseProgramFile(const std::string& tail) {
    const std::string path = scratch / "Patchname.exe";
    WriteFile(path, kStub + tail);
    std::strcpy(ProgramPath, path.c_str());
  }

  std::string ContainerOf(const ContainerContents& contents) {
    std::vector<std::uint8_t> container;
    std::string error;
    EXPECT_TRUE(BuildContainer(contents, &container, &error)) << error;
    return Bytes(container);
  }

  // A container whose body is given as it lies in the file.
  std::string RawContainer(std::uint8_t flags, std::uint16_t l1, std::uint16_t l2,
                           const std::string& body) {
    std::string header(kContainerHeaderSize, '\0');
    header[kHeaderFlagsOffset] = static_cast<char>(flags);
    WriteLe16(reinterpret_cast<std::uint8_t*>(&header[kFirstTextLengthOffset]), l1);
    WriteLe16(reinterpret_cast<std::uint8_t*>(&header[kDescriptionLengthOffset]), l2);
    return header + body + Le32(static_cast<std::uint32_t>(body.size() + kContainerOverhead)) +
           Le32(0);
  }

  std::string WorkingFileBytes() {
    const std::uint32_t position = FilePosition(Container.workingFile);
    const std::uint32_t length = FileLength(Container.workingFile);
    std::string bytes(length, '\0');
    SeekFromStart(Container.workingFile, 0);
    if (length > 0) {
      EXPECT_TRUE(ReadBlock(Container.workingFile, &bytes[0], length));
    }
    SeekFromStart(Container.workingFile, position);
    return bytes;
  }
};

TEST_F(ContainerTest, StoredAndDeflatedBodiesGiveTheSameWorkingFile) {
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    ContainerContents contents;
    contents.firstText = "first text block";
    contents.description = std::string("line one\0line two\0\0end", 22);
    contents.script = RandomBytes(5000, 1) + std::string(20000, 'z');
    contents.codec = deflate ? BodyCodec::kDeflate : BodyCodec::kStored;
    // Fields the reader never examines hold anything (the integrity record lives in one).
    contents.integrityRecord = false;
    contents.otherFlagBits = 0xFE;
    contents.headerReserved.fill(0xA5);
    contents.reservedBlock.fill(0x5A);
    contents.trailerReserved = 0xDEADBEEF;
    UseProgramFile(ContainerOf(contents));

    ASSERT_EQ(0, OpenPatchContainer());
    EXPECT_EQ(contents.firstText + contents.description + contents.script, WorkingFileBytes());
    EXPECT_EQ(16u + 22u, Container.scriptStart);
    EXPECT_EQ(Container.scriptStart, FilePosition(Container.workingFile));
    EXPECT_STREQ("line one\x01line two\x01\x01" "end", Container.descriptionText);
    ClosePatchContainer();
  }
}

TEST_F(ContainerTest, StoredBodyIsCopiedInChunksOf1024Bytes) {
  ContainerContents contents;
  contents.script = RandomBytes(1025, 2);
  contents.codec = BodyCodec::kStored;
  UseProgramFile(ContainerOf(contents));
  ASSERT_EQ(0, OpenPatchContainer());
  EXPECT_EQ(contents.script, WorkingFileBytes());
  EXPECT_EQ(2u, FaultCallCount(FaultKind::Write)) << "one chunk of 1024 bytes and one of 1";
}

TEST_F(ContainerTest, HighlyCompressedBodyIsInflatedWhole) {
  // Each 1024-byte chunk of input inflates to far more than one output buffer.
  ContainerContents contents;
  contents.script = std::string(3 << 20, '\0') + "tail";
  UseProgramFile(ContainerOf(contents));
  ASSERT_EQ(0, OpenPatchContainer());
  EXPECT_EQ(contents.script, WorkingFileBytes());
}

// The script's offsets are 32-bit, so a body that extracts to more than 0xFFFFFFFF bytes is no
// patch: a few megabytes of deflate data once filled the temporary folder with gigabytes and
// then succeeded. The limit is lowered here so that it is reached without writing 4 GiB.
TEST_F(ContainerTest, ABodyThatWouldExtractPastTheLimitFailsAtOnce) {
  const std::uint32_t limit = 100 * 1024 + 7;
  struct Case {
    const char* what;
    bool deflate;
    std::uint32_t bodySize;  // of the extracted body: first text, description and script
    MessageNumber result;
  } cases[] = {
      {"deflated, up to the limit", true, limit, 0},
      {"deflated, one byte past it", true, limit + 1, kMsgPatchBroken},
      {"deflated, far past it", true, 3u << 20, kMsgPatchBroken},
      {"stored, up to the limit", false, limit, 0},
      {"stored, one byte past it", false, limit + 1, kMsgPatchBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerContents contents;
    contents.firstText = "t";
    contents.description = "d";
    contents.script = std::string(c.bodySize - 2, '\0');
    contents.codec = c.deflate ? BodyCodec::kDeflate : BodyCodec::kStored;
    UseProgramFile(ContainerOf(contents));
    WorkingFileLimit = limit;
    DisarmFaults();  // counts the writes
    EXPECT_EQ(c.result, OpenPatchContainer());
    if (c.result == 0) {
      EXPECT_EQ(c.bodySize, FileLength(Container.workingFile));
    } else {
      EXPECT_EQ(0u, Container.workingFile) << "the working file is closed, and so deleted";
      EXPECT_LE(FaultCallCount(FaultKind::Write), limit / kExtractChunkSize + 1)
          << "nothing is written past the limit";
    }
    ClosePatchContainer();
  }
}

// The integrity record: record bytes as a reader of its own layout writes them, with the CRC
// register taken from zlib (the complement of its CRC-32), so that the reader's and the
// writer's shared code is checked against something else.
std::uint32_t Register(const std::string& bytes) {
  return static_cast<std::uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))) ^
         0xFFFFFFFFu;
}

struct RecordFields {
  std::string magic = std::string("VLMRCHK\x1A", 8);
  std::uint16_t version = 1, size = 32;
  std::uint32_t bodySize = 0, bodyCrc = 0, headerCrc = 0, containerSize = 0;
  std::uint32_t features = 0, codecParameter = 0;  // written only when version and size are 2 and 40
  std::int64_t recordCrcChange = 0;  // added to the right record CRC
};

// `container` with its record replaced by one of `fields`.
std::string WithRecord(std::string container, const RecordFields& f) {
  std::string record = f.magic;
  record += std::string{static_cast<char>(f.version), static_cast<char>(f.version >> 8),
                        static_cast<char>(f.size), static_cast<char>(f.size >> 8)};
  record += Le32(f.bodySize) + Le32(f.bodyCrc) + Le32(f.headerCrc) + Le32(f.containerSize);
  if (f.version == 2 && f.size == 40) record += Le32(f.features) + Le32(f.codecParameter);
  record += Le32(static_cast<std::uint32_t>(Register(record) + f.recordCrcChange));
  container.replace(kIntegrityRecordOffset, record.size(), record);
  return container;
}

// The record the maker writes, read back through this test's own layout.
RecordFields FieldsOf(const std::string& container) {
  RecordFields f;
  const auto* r = reinterpret_cast<const std::uint8_t*>(container.data()) + kIntegrityRecordOffset;
  f.bodySize = ReadLe32(r + 12);
  f.bodyCrc = ReadLe32(r + 16);
  f.headerCrc = ReadLe32(r + 20);
  f.containerSize = ReadLe32(r + 24);
  return f;
}

TEST_F(ContainerTest, TheIntegrityRecordIsCheckedBeforeAnythingRuns) {
  ContainerContents contents;
  contents.firstText = "first";
  contents.description = "notes";
  contents.script = RandomBytes(50000, 5);
  const std::string plain = contents.firstText + contents.description + contents.script;
  struct Case {
    const char* what;
    bool deflate;
    std::function<std::string(std::string)> change;
    MessageNumber result;
    bool checked;  // whether the record was taken
  } cases[] = {
      {"stored, intact", false, [](std::string c) { return c; }, 0, true},
      {"deflated, intact", true, [](std::string c) { return c; }, 0, true},
      {"stored, one body byte changed", false,
       [](std::string c) { c[kContainerHeaderSize + 20000] ^= 0x10; return c; }, kMsgPatchBroken, false},
      {"deflated, one body byte changed", true,
       [](std::string c) { c[kContainerHeaderSize + 300] ^= 0x10; return c; }, kMsgPatchBroken, false},
      {"flags changed", false, [](std::string c) { c[kHeaderFlagsOffset] ^= 0x02; return c; }, kMsgPatchBroken, false},
      {"first text length changed", false,
       [](std::string c) { c[kFirstTextLengthOffset] ^= 0x01; return c; }, kMsgPatchBroken, false},
      {"description length changed", true,
       [](std::string c) { c[kDescriptionLengthOffset + 1] ^= 0x01; return c; }, kMsgPatchBroken, false},
      // A record whose own CRC fails is no record: the container reads as if none were there,
      // and its sizes are never trusted.
      {"record CRC wrong, body size huge", false,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.bodySize = 0xFFFFFFF0u;
         f.recordCrcChange = 1;
         return WithRecord(c, f);
       }, 0, false},
      {"record of an unknown version", true,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.version = 3;
         f.bodyCrc ^= 1;
         return WithRecord(c, f);
       }, 0, false},
      {"version 2 with the size of version 1", true,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.version = 2;
         f.bodyCrc ^= 1;
         return WithRecord(c, f);
       }, 0, false},
      {"version 2 without features", false,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.version = 2;
         f.size = 40;
         return WithRecord(c, f);
       }, 0, true},
      {"version 2 naming a feature this reader does not know", true,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.version = 2;
         f.size = 40;
         f.features = 0x80000000u;
         return WithRecord(c, f);
       }, kMsgPatchBroken, false},
      {"record of another size", false,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.size = 36;
         f.bodyCrc ^= 1;
         return WithRecord(c, f);
       }, 0, false},
      {"another magic", false,
       [](std::string c) {
         RecordFields f = FieldsOf(c);
         f.magic[7] = 'X';
         f.bodyCrc ^= 1;
         return WithRecord(c, f);
       }, 0, false},
      // Valid records that do not match what is there.
      {"body one byte longer than recorded", false,
       [](std::string c) { RecordFields f = FieldsOf(c); f.bodySize -= 1; return WithRecord(c, f); }, 1, false},
      {"body one byte shorter than recorded", true,
       [](std::string c) { RecordFields f = FieldsOf(c); f.bodySize += 1; return WithRecord(c, f); }, kMsgPatchBroken, false},
      {"another body CRC", true,
       [](std::string c) { RecordFields f = FieldsOf(c); f.bodyCrc ^= 0x80000000u; return WithRecord(c, f); }, kMsgPatchBroken, false},
      {"another header CRC", false,
       [](std::string c) { RecordFields f = FieldsOf(c); f.headerCrc += 1; return WithRecord(c, f); }, kMsgPatchBroken, false},
      {"another container size", false,
       [](std::string c) { RecordFields f = FieldsOf(c); f.containerSize += 8; return WithRecord(c, f); }, kMsgPatchBroken, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    contents.codec = c.deflate ? BodyCodec::kDeflate : BodyCodec::kStored;
    const std::string built = ContainerOf(contents);
    const RecordFields f = FieldsOf(built);
    ASSERT_EQ(plain.size(), f.bodySize);
    ASSERT_EQ(Register(plain), f.bodyCrc);
    ASSERT_EQ(built.size(), f.containerSize);
    ASSERT_EQ(built, WithRecord(built, f)) << "the maker writes the layout this test reads";
    UseProgramFile(c.change(built));
    DisarmFaults();  // counts the writes
    EXPECT_EQ(c.result, OpenPatchContainer());
    if (c.result == 0) {
      EXPECT_EQ(c.checked, Container.bodyChecked);
      EXPECT_EQ(plain, WorkingFileBytes());
    } else {
      EXPECT_EQ(0u, Container.workingFile) << "the working file is closed, and so deleted";
    }
    ClosePatchContainer();
  }
}

// The three codecs through the one extraction loop: the same working file from a stored, a
// deflated and an LZMA2 body, on a body that compresses hard (each chunk of input gives far
// more than an output buffer), one that does not compress, and an empty script.
TEST_F(ContainerTest, EveryBodyCodecGivesTheSameWorkingFile) {
  struct Body {
    const char* what;
    std::string script;
  } bodies[] = {
      {"compresses hard", std::string(3 << 20, '\0') + RandomBytes(3000, 6) + std::string(70000, 'x')},
      {"does not compress", RandomBytes(200000, 7)},
      {"empty script", ""},
  };
  struct Case {
    const char* what;
    BodyCodec asked;
    std::uint32_t dictionary;
    bool lzma2Always;
    BodyCodec codec;  // what the maker takes; an empty string's
  } cases[] = {
      {"stored", BodyCodec::kStored, 0, false, BodyCodec::kStored},
      {"deflated", BodyCodec::kDeflate, 0, false, BodyCodec::kDeflate},
      {"LZMA2, smallest dictionary", BodyCodec::kLzma2, kMinLzma2Dictionary, true, BodyCodec::kLzma2},
      {"LZMA2, largest dictionary", BodyCodec::kLzma2, kMaxLzma2Dictionary, true, BodyCodec::kLzma2},
  };
  for (const Body& b : bodies) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.what) + ", " + c.what);
      ContainerContents contents;
      contents.firstText = "first";
      contents.description = "notes";
      contents.script = b.script;
      contents.codec = c.asked;
      contents.lzma2Dictionary = c.dictionary;
      contents.lzma2Always = c.lzma2Always;
      std::vector<std::uint8_t> container;
      std::string error;
      BodyCodec codec;
      ASSERT_TRUE(BuildContainer(contents, &container, &error, nullptr, &codec)) << error;
      EXPECT_EQ(c.codec, codec);
      UseProgramFile(Bytes(container));
      ASSERT_EQ(0, OpenPatchContainer());
      EXPECT_TRUE(Container.bodyChecked);
      EXPECT_EQ(c.codec, OpenedContainerCodec()) << "the codec as the reader tells it";
      EXPECT_EQ(c.codec == BodyCodec::kLzma2 ? kFeatureLzma2Body : 0u, Container.integrity.features);
      if (c.codec == BodyCodec::kLzma2) {
        EXPECT_EQ(kLzma2BodyLead, container[kContainerHeaderSize]);
        EXPECT_EQ(Lzma2DictionaryFor(10 + b.script.size(), c.dictionary), Container.integrity.codecParameter);
      }
      EXPECT_TRUE(WorkingFileBytes() == contents.firstText + contents.description + contents.script);
      EXPECT_EQ(10u, Container.scriptStart);
      ClosePatchContainer();
    }
  }
}

// The maker takes LZMA2 only when it is smaller, only with the integrity record, and a small
// body gets a dictionary just large enough for it. A container it does not take LZMA2 for is
// byte for byte the one made without it.
TEST_F(ContainerTest, LzmaTwoIsTakenOnlyWhenSmallerAndMarked) {
  struct Case {
    const char* what;
    std::string script;
    bool record;
    BodyCodec codec;
  } cases[] = {
      {"repetitive, with the record", Pattern(400000, 3) + Pattern(400000, 3), true, BodyCodec::kLzma2},
      {"repetitive, no record", Pattern(400000, 3) + Pattern(400000, 3), false, BodyCodec::kDeflate},
      {"a few bytes", "tiny script", true, BodyCodec::kDeflate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerContents contents;
    contents.script = c.script;
    contents.integrityRecord = c.record;
    const std::string plain = ContainerOf(contents);
    contents.codec = BodyCodec::kLzma2;
    contents.lzma2Dictionary = kDefaultLzma2Dictionary;
    std::vector<std::uint8_t> container;
    std::vector<BodyPiece> pieces;
    std::string error;
    BodyCodec codec;
    ASSERT_TRUE(BuildContainer(contents, &container, &error, &pieces, &codec)) << error;
    EXPECT_EQ(c.codec, codec);
    if (codec == BodyCodec::kLzma2) {
      EXPECT_LT(container.size(), plain.size());
      std::size_t stored = 0;
      for (const BodyPiece& p : pieces) stored += p.stored;
      EXPECT_NEAR(static_cast<double>(container.size() - kContainerOverhead), static_cast<double>(stored),
                  static_cast<double>(pieces.size()))
          << "the pieces' estimates add up to the body";
      UseProgramFile(Bytes(container));
      ASSERT_EQ(0, OpenPatchContainer());
      EXPECT_EQ(1048576u, Container.integrity.codecParameter) << "800,000 bytes fit in 1 MiB";
      ClosePatchContainer();
    } else {
      EXPECT_TRUE(Bytes(container) == plain);
    }
  }
  EXPECT_EQ(kMinLzma2Dictionary, Lzma2DictionaryFor(0, kMaxLzma2Dictionary));
  EXPECT_EQ(8192u, Lzma2DictionaryFor(4097, kMaxLzma2Dictionary));
  EXPECT_EQ(kMaxLzma2Dictionary, Lzma2DictionaryFor(100u << 20, kMaxLzma2Dictionary));
  EXPECT_EQ(3u << 20, Lzma2DictionaryFor(100u << 20, 3u << 20));
}

// An LZMA2 body's record is checked before anything is allocated or written: a dictionary
// outside 4 KiB to 16 MiB, or an LZMA2 body with flags bit 0 clear, is refused with 1 before
// the working file exists. A bad lead byte or stream is a corrupt body. Without its record the
// body is read as a plain reader would, as raw deflate, and fails at its first byte.
TEST_F(ContainerTest, AnLzmaTwoBodyIsReadOnlyAsItsRecordSays) {
  ContainerContents contents;
  contents.description = "notes";
  contents.script = Pattern(100000, 4) + Pattern(100000, 4);
  contents.codec = BodyCodec::kLzma2;
  contents.lzma2Dictionary = kMaxLzma2Dictionary;
  contents.lzma2Always = true;
  const std::string built = ContainerOf(contents);
  auto withParameter = [](std::uint32_t dictionary) {
    return [dictionary](std::string c) {
      RecordFields f = FieldsOf(c);
      f.version = 2;
      f.size = 40;
      f.features = kFeatureLzma2Body;
      f.codecParameter = dictionary;
      return WithRecord(c, f);
    };
  };
  struct Case {
    const char* what;
    std::function<std::string(std::string)> change;
    MessageNumber result;
    bool extracted;  // whether the working file was created
    bool nothingWritten;
  } cases[] = {
      {"as made", [](std::string c) { return c; }, 0, true, false},
      {"the smallest dictionary the stream allows", withParameter(256u << 10), 0, true, false},
      {"a dictionary one byte over 16 MiB", withParameter(kMaxLzma2Dictionary + 1), kMsgPatchBroken, false, true},
      {"a dictionary of 4 GiB - 1", withParameter(0xFFFFFFFFu), kMsgPatchBroken, false, true},
      {"a dictionary under 4 KiB", withParameter(kMinLzma2Dictionary - 1), kMsgPatchBroken, false, true},
      {"no dictionary", withParameter(0), kMsgPatchBroken, false, true},
      {"flags bit 0 clear, the record matching", [](std::string c) {
         c[kHeaderFlagsOffset] = static_cast<char>(c[kHeaderFlagsOffset] & ~kFlagDeflatedBody);
         RecordFields f = FieldsOf(c);
         f.version = 2;
         f.size = 40;
         f.features = kFeatureLzma2Body;
         f.codecParameter = kMaxLzma2Dictionary;
         f.headerCrc = Register(c.substr(kHeaderFlagsOffset, 1) + c.substr(kFirstTextLengthOffset, 4));
         return WithRecord(c, f);
       }, kMsgPatchBroken, false, true},
      {"another lead byte", [](std::string c) { c[kContainerHeaderSize] = 0x01; return c; }, kMsgPatchBroken, true, true},
      {"the stream damaged", [](std::string c) { c[kContainerHeaderSize + 40] ^= 0x20; return c; }, kMsgPatchBroken, true, false},
      {"no record: read as raw deflate", [](std::string c) {
         std::fill(c.begin() + kIntegrityRecordOffset, c.begin() + kIntegrityRecordOffset + 40, '\0');
         return c;
       }, kMsgPatchBroken, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseProgramFile(c.change(built));
    DisarmFaults();  // counts the calls
    EXPECT_EQ(c.result, OpenPatchContainer());
    EXPECT_EQ(c.extracted ? 1u : 0u, FaultCallCount(FaultKind::Create));
    if (!c.extracted) {
      EXPECT_EQ(0u, FaultCallCount(FaultKind::Memory)) << "nothing allocated";
    }
    if (c.result == 0) {
      EXPECT_TRUE(WorkingFileBytes() == contents.description + contents.script);
    } else {
      EXPECT_EQ(0u, Container.workingFile);
    }
    if (c.nothingWritten) {
      EXPECT_EQ(0u, FaultCallCount(FaultKind::Write)) << "it fails before any output";
    }
    ClosePatchContainer();
  }
}

// Extraction stops at the recorded size: a record that claims a small body stops a body that
// inflates to far more after about that many bytes.
TEST_F(ContainerTest, ExtractionStopsAtTheRecordedSize) {
  for (bool lzma2 : {false, true}) {
    SCOPED_TRACE(lzma2 ? "LZMA2" : "deflated");
    ContainerContents contents;
    contents.script = std::string(8u << 20, '\0');
    contents.codec = lzma2 ? BodyCodec::kLzma2 : BodyCodec::kDeflate;
    contents.lzma2Dictionary = kDefaultLzma2Dictionary;
    contents.lzma2Always = lzma2;
    std::string built = ContainerOf(contents);
    RecordFields f = FieldsOf(built);
    f.bodySize = 4096;
    if (lzma2) {
      f.version = 2;
      f.size = 40;
      f.features = kFeatureLzma2Body;
      f.codecParameter = kDefaultLzma2Dictionary;
    }
    UseProgramFile(WithRecord(built, f));
    DisarmFaults();
    EXPECT_EQ(kMsgPatchBroken, OpenPatchContainer());
    EXPECT_LE(FaultCallCount(FaultKind::Write), 4096 / kExtractChunkSize + 1);
    ClosePatchContainer();
  }
}

TEST_F(ContainerTest, DescriptionLongerThan1000BytesIsCut) {
  ContainerContents contents;
  contents.description = std::string(999, 'd') + "XY" + std::string(500, 'e');
  contents.script = "script";
  UseProgramFile(ContainerOf(contents));
  ASSERT_EQ(0, OpenPatchContainer());
  EXPECT_EQ(std::string(999, 'd') + "X", Container.descriptionText);
  EXPECT_EQ(1501u, Container.scriptStart) << "the whole description is still read past";
}

TEST_F(ContainerTest, DeflateStreamEndingBeforeTheBodyStopsThere) {
  const std::string data = "the patch script";
  const std::string body = Bytes(DeflateRaw(data)) + "garbage after the stream's end";
  UseProgramFile(RawContainer(kFlagDeflatedBody, 0, 0, body));
  ASSERT_EQ(0, OpenPatchContainer());
  EXPECT_EQ(data, WorkingFileBytes());
}

TEST_F(ContainerTest, DeflateStreamCutShortKeepsWhatWasInflated) {
  const std::string data = RandomBytes(40000, 3);
  const std::string deflated = Bytes(DeflateRaw(data));
  UseProgramFile(RawContainer(kFlagDeflatedBody, 0, 0, deflated.substr(0, deflated.size() / 2)));
  ASSERT_EQ(0, OpenPatchContainer()) << "the script reader finds what is missing";
  const std::string got = WorkingFileBytes();
  EXPECT_GT(got.size(), 10000u);
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(data.substr(0, got.size()), got);
}

// Bodies over a megabyte are deflated in pieces side by side and joined at the bit level. The
// whole must still be one raw stream that the applier's reader inflates to exactly the body,
// and, being made at the strongest level, smaller than zlib's best (which is also what the
// maker falls back on if a join ever failed its own check).
TEST_F(ContainerTest, BodiesDeflatedInPiecesAreOneStream) {
  std::string data;
  std::uint32_t x = 7;
  const char* words[] = {"copy ", "run ", "literal ", "0x00401000 ", "\x00\x00\x00", "patch "};
  while (data.size() < 3 * 1024 * 1024 + 12345) {
    x = x * 1103515245u + 12345u;
    data += words[(x >> 16) % 6];
    if ((x >> 8) % 7 == 0) data += static_cast<char>(x >> 24);
  }
  const std::string deflated = Bytes(DeflateRaw(data));

  uLongf zlibSize = compressBound(data.size());
  std::string zlibBest(zlibSize, '\0');
  ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&zlibBest[0]), &zlibSize,
                            reinterpret_cast<const Bytef*>(data.data()), data.size(), 9));
  EXPECT_LT(deflated.size(), zlibSize - 6) << "zlib's stream has 6 bytes of wrapper";

  UseProgramFile(RawContainer(kFlagDeflatedBody, 0, 0, deflated));
  ASSERT_EQ(0, OpenPatchContainer());
  EXPECT_TRUE(WorkingFileBytes() == data);
}

// Pieces also start where the maker's records start, when that leaves 64 KiB on both sides, so
// that a large record's share of the body is exactly the pieces it fills; the pieces' stored
// bytes are the body, and it still reads back whole.
TEST_F(ContainerTest, BodiesAreCutWhereRecordsStart) {
  ContainerContents contents;
  contents.description = "notes";
  contents.script = "head" + Pattern(300000, 1) + std::string(200000, 'z') + "tiny" + Pattern(100000, 2);
  const std::size_t prefix = contents.description.size();
  const std::size_t bigAt = 4, tinyAt = bigAt + 500000, lastAt = tinyAt + 4;
  contents.scriptCuts = {lastAt, bigAt, tinyAt};
  std::vector<std::uint8_t> container;
  std::vector<BodyPiece> pieces;
  std::string error;
  ASSERT_TRUE(BuildContainer(contents, &container, &error, &pieces)) << error;

  // The cut 4 bytes in and the one 4 bytes after another are too close; the big record is cut
  // every 256 KiB.
  std::vector<std::size_t> starts;
  std::size_t stored = 0;
  for (const BodyPiece& p : pieces) {
    starts.push_back(p.start);
    stored += p.stored;
  }
  EXPECT_EQ((std::vector<std::size_t>{0, 262144, prefix + tinyAt}), starts);
  EXPECT_EQ(container.size() - kContainerOverhead, stored);
  ASSERT_EQ(3u, pieces.size());
  EXPECT_EQ(pieces[1].stored, BodyShare(contents, pieces, 262144 - prefix, pieces[1].length));
  EXPECT_EQ(pieces[2].stored, BodyShare(contents, pieces, tinyAt, 4 + 100000));

  UseProgramFile(Bytes(container));
  ASSERT_EQ(0, OpenPatchContainer());
  EXPECT_TRUE(WorkingFileBytes() == contents.description + contents.script);
}

TEST_F(ContainerTest, EmptyBodies) {
  struct Case {
    const char* what;
    std::string tail;
    MessageNumber result;
  } cases[] = {
      {"D = 86, no text blocks", RawContainer(kFlagDeflatedBody, 0, 0, ""), 0},
      {"D = 86, a first text block", RawContainer(0, 1, 0, ""), kMsgNoPatchInside},
      {"D = 86, a description", RawContainer(0, 0, 1, ""), kMsgNoPatchInside},
      // D = 80: the header overlaps the trailer, whose reserved word gives L2 = 0 here.
      {"D between 78 and 85", std::string(80 - 8, '\x01') + Le32(80) + Le32(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseProgramFile(c.tail);
    EXPECT_EQ(c.result, OpenPatchContainer());
    if (c.result == 0) {
      EXPECT_EQ("", WorkingFileBytes());
      EXPECT_EQ(0u, Container.scriptStart);
      EXPECT_STREQ("", Container.descriptionText);
    }
    ClosePatchContainer();
  }
}

TEST_F(ContainerTest, MalformedTailsGiveAMessageNumber) {
  struct Case {
    const char* what;
    std::string tail;
    MessageNumber result;
  } cases[] = {
      {"no container, last 8 bytes zero (D = 0)", std::string(8, '\0'), kMsgNotAPatchProgram},
      {"D larger than the file", Le32(1u << 20) + Le32(0), kMsgNotAPatchProgram},
      {"D below the header size", std::string(40, 'x') + Le32(50) + Le32(0), kMsgNotAPatchProgram},
      {"D = 0xFFFFFFFF", Le32(0xFFFFFFFFu) + Le32(0), kMsgNotAPatchProgram},
      {"text blocks longer than the body", RawContainer(0, 10, 10, "short"), kMsgNoPatchInside},
      {"corrupt deflate data", RawContainer(kFlagDeflatedBody, 0, 0, "\xFF\xFF\xFF\xFF"), kMsgPatchBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseProgramFile(c.tail);
    EXPECT_EQ(c.result, OpenPatchContainer());
    ClosePatchContainer();
  }
}

TEST_F(ContainerTest, ProgramFileShorterThanTheTrailer) {
  const std::string path = scratch / "tiny.exe";
  WriteFile(path, "MZ");
  std::strcpy(ProgramPath, path.c_str());
  EXPECT_EQ(kMsgNotAPatchProgram, OpenPatchContainer());
  ClosePatchContainer();
  std::strcpy(ProgramPath, (scratch / "missing.exe").c_str());
  EXPECT_EQ(kMsgCannotOpenPatchProgram, OpenPatchContainer());
}

TEST_F(ContainerTest, EverySystemFailureHasItsNumber) {
  ContainerContents contents;
  contents.firstText = "t";
  contents.description = "d";
  contents.script = RandomBytes(3000, 4);
  contents.lzma2Dictionary = kMinLzma2Dictionary;
  struct Case {
    const char* what;
    int codec;  // 0 stored, 1 deflated, 2 LZMA2
    FaultKind kind;
    std::uint32_t nth;
    MessageNumber result;
  } cases[] = {
      {"program file cannot be opened", false, FaultKind::Open, 1, kMsgCannotOpenPatchProgram},
      // The stub starts with "MZ": its DOS header is read, then what its e_lfanew points at.
      {"DOS header", false, FaultKind::Read, 1, 16},
      {"PE headers", false, FaultKind::Read, 2, kMsgNotAPatchProgram},
      {"trailer word 1", false, FaultKind::Read, 3, kMsgNotAPatchProgram},
      {"trailer word 2", false, FaultKind::Read, 4, kMsgNotAPatchProgram},
      {"header", false, FaultKind::Read, 5, kMsgNotAPatchProgram},
      {"stored body, first chunk", false, FaultKind::Read, 6, kMsgPatchBroken},
      {"stored body, last chunk", false, FaultKind::Read, 8, kMsgPatchBroken},
      {"deflated body", true, FaultKind::Read, 6, kMsgPatchBroken},
      {"first text block", false, FaultKind::Read, 9, kMsgNoPatchInside},
      {"description", false, FaultKind::Read, 10, kMsgNoPatchInside},
      {"working file cannot be created", false, FaultKind::Create, 1, kMsgTemporaryDiskFull},
      {"stored body, working-file write", false, FaultKind::Write, 2, kMsgTemporaryDiskFull},
      {"deflated body, working-file write", true, FaultKind::Write, 1, kMsgTemporaryDiskFull},
      {"inflate stream cannot be initialised", true, FaultKind::Memory, 1, kMsgPatchBroken},
      {"LZMA2 body", 2, FaultKind::Read, 6, kMsgPatchBroken},
      {"LZMA2 body, working-file write", 2, FaultKind::Write, 1, kMsgTemporaryDiskFull},
      {"LZMA2 decoder cannot be initialised", 2, FaultKind::Memory, 1, kMsgPatchBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deflated: LZMA2 is tried and, being no smaller, not taken.
    contents.codec = c.codec == 0 ? BodyCodec::kStored : BodyCodec::kLzma2;
    contents.lzma2Always = c.codec == 2;
    UseProgramFile(ContainerOf(contents));
    ArmFault(c.kind, c.nth);
    EXPECT_EQ(c.result, OpenPatchContainer());
    EXPECT_TRUE(FaultFired(c.kind));
    ClosePatchContainer();
    DisarmFaults();
  }
}

}  // namespace
