// The delta interpreter against deltas written instruction by instruction with the maker's
// delta writer: number encoding, copies, literals and their periods, runs and their chunks, the
// source address space, every failure number, and the maker's encoder round-tripping families
// of generated files through real files.
#include "engine/delta.h"

#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>

#include "format/crc.h"
#include "format/script_layout.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/encoder/delta_writer.h"
#include "support/delta_fixture.h"
#include "support/recording_front_end.h"

namespace {

const std::string kInput = "0123456789abcdefghijklmnopqrstuvwxyz";  // 36 bytes

DeltaChoices Choices(std::uint32_t oldSize, std::uint32_t expectedSize, std::uint16_t period = 0,
                     std::uint8_t flags = 0, std::uint8_t chunk = 4) {
  DeltaChoices c;
  c.oldSize = oldSize;
  c.expectedSize = expectedSize;
  c.literalPeriod = period;
  c.deltaFlags = flags;
  c.runChunk = chunk;
  return c;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::uint32_t CrcOf(const std::string& bytes) {
  return CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size());
}

// 0, 1, ... 255, 0, 1, ...: every byte tells its offset.
std::string Pattern(std::size_t size, unsigned start = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i + start) & 0xFF);
  return s;
}

std::string RandomBytes(std::mt19937& rng, std::size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

using Build = std::function<void(DeltaWriter&)>;

class DeltaTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
};

// --- Number encoding -------------------------------------------------------------------------

struct NumberCase {
  const char* what;
  DeltaChoices choices;
  std::vector<std::int64_t> values;
  const char* numbers;
  const char* bitsA;
  const char* bitsB;
};

TEST(DeltaWriterNumbers, BytesAndBitsAsTheBoundAllows) {
  const NumberCase cases[] = {
      {"bound 255: one byte and a sign bit", Choices(255, 0), {5, -5}, "05 05", "", "02"},
      {"sign bits are taken from bit 0 up",
       Choices(10, 0),
       {-1, 2, -3, 0, 0, 0, 0, 0, -4},
       "01 02 03 00 00 00 00 00 04",
       "",
       "05 01"},
      {"bound 256: a second-byte bit before the sign",
       Choices(256, 0),
       {255, 256, -256},
       "ff 00 01 00 01",
       "",
       "34"},
      {"bound 65536: third-byte bits in BitStreamA",
       Choices(0, 65536),
       {0x10000, -0x1234},
       "00 00 01 34 12",
       "01",
       "0d"},
      {"bound 16777216: fourth-byte bits",
       Choices(0x1000000, 0),
       {0x01020304, 0xFFFFFF, 0x100},
       "04 03 02 01 ff ff ff 00 01",
       "07",
       "15"},
      {"bound 65535: no third-byte bit", Choices(0, 65535), {0xFFFF}, "ff ff", "", "01"},
      {"bound 16777215: no fourth-byte bit",
       Choices(0xFFFFFF, 0),
       {0xFFFFFF},
       "ff ff ff",
       "01",
       "01"},
      {"SpanOldPlusNew adds the sizes for the bound",
       Choices(200, 100, 0, kSpanOldPlusNew),
       {300, -5},
       "2c 01 05",
       "",
       "09"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    DeltaWriter w(c.choices, "");
    for (std::int64_t v : c.values) EXPECT_TRUE(w.PutNumber(v)) << v;
    EXPECT_EQ(c.numbers, Hex(w.streams().numberStream));
    EXPECT_EQ(c.bitsA, Hex(w.streams().bitsA));
    EXPECT_EQ(c.bitsB, Hex(w.streams().bitsB));
  }
}

TEST(DeltaWriterNumbers, RefusesWhatTheBoundCannotHoldAndWritesNothing) {
  const struct {
    DeltaChoices choices;
    std::int64_t value;
  } cases[] = {
      {Choices(255, 0), 256},
      {Choices(200, 100), 256},  // without SpanOldPlusNew the bound is 200
      {Choices(0, 65535), -65536},
      {Choices(0xFFFFFF, 0), 0x1000000},
      {Choices(0xFFFFFFFF, 0), 0x80000000},  // numbers are 32-bit and signed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    DeltaWriter w(c.choices, "");
    EXPECT_FALSE(w.PutNumber(c.value));
    EXPECT_TRUE(w.streams().numberStream.empty());
    EXPECT_TRUE(w.streams().bitsA.empty());
    EXPECT_TRUE(w.streams().bitsB.empty());
  }
}

// --- What the instructions rebuild -----------------------------------------------------------

struct RebuildCase {
  const char* what;
  DeltaChoices choices;
  std::string input;
  Build build;
  std::string expected;
  // When set, the streams byte for byte.
  const char* numbers = nullptr;
  const char* bitsA = nullptr;
  const char* bitsB = nullptr;
  const char* runs = nullptr;
  const char* literals = nullptr;
};

std::vector<RebuildCase> RebuildCases() {
  const std::string q = Pattern(2048);
  const std::string p1024 = Pattern(1024, 7);
  std::string repeated = p1024 + p1024 + p1024 + p1024;
  repeated.resize(1024 + 3000);
  return {
      {"bound of at most 255: one byte per number, BitStreamA only for run chunks", Choices(36, 10),
       kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(0, 3));  // the first copy counts from address 0
         EXPECT_TRUE(w.Copy(3, 2));  // distance 0: right after the previous copy
         EXPECT_TRUE(w.Copy(10, 2));
         EXPECT_TRUE(w.Copy(1, 1));  // distance -11
         EXPECT_TRUE(w.Run("xy", ChunkMode::Plain));
       },
       "01234ab1xy", "03 00 00 02 00 02 05 01 0b 02", "01", "80 01"},
      {"literalPeriod 3 reads the count at the first, fourth and seventh copy",
       Choices(36, 16, 3, kPlainLiterals), kInput,
       [](DeltaWriter& w) {
         for (int i = 0; i < 7; ++i) EXPECT_TRUE(w.Copy(i, 1, i < 3 ? "X" : i < 6 ? "YY" : ""));
       },
       "0X1X2X3YY4YY5YY6", "01 00 01 01 00 01 00 01 00 02 01 00 01 00 01 00 00", nullptr, nullptr,
       nullptr, "58 58 58 59 59 59 59 59 59"},
      {"a period step before a copy shortens the period by one copy",
       Choices(36, 10, 2, kPlainLiterals), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(0, 1, "A"));
         EXPECT_TRUE(w.PeriodStep());
         EXPECT_TRUE(w.Copy(1, 1, "BB"));
         EXPECT_TRUE(w.Copy(2, 1, "BB"));
         EXPECT_TRUE(w.Copy(3, 1, "C"));
       },
       "0A1BB2BB3C", "01 00 01 00 01 00 02 01 00 01 00 01"},
      {"a period step while the counter is 0 keeps the last count in force",
       Choices(36, 9, 1, kPlainLiterals), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(0, 1, "AB"));
         EXPECT_TRUE(w.PeriodStep());
         EXPECT_TRUE(w.Copy(1, 1, "CD"));
         EXPECT_TRUE(w.Copy(2, 1, "EF"));
       },
       "0AB1CD2EF", "01 00 02 00 01 00 01 00"},
      {"a period step at the start: no literal count is ever read", Choices(36, 3, 5), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PeriodStep());
         EXPECT_TRUE(w.Copy(0, 2));
         EXPECT_TRUE(w.Copy(5, 1));
       },
       "015", "00 02 00 01 03"},
      {"literalPeriod 0: the first copy's count stays for every later copy",
       Choices(36, 6, 0, kPlainLiterals), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(0, 1, "A"));
         EXPECT_TRUE(w.Copy(1, 1, "B"));
         EXPECT_TRUE(w.Copy(2, 1, "C"));
       },
       "0A1B2C", "01 00 01 01 00 01 00"},
      {"add literals go on top of the source bytes right after the copy", Choices(36, 4), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.Copy(0, 2, "xy")); }, "01xy", "02 00 02", nullptr,
       nullptr, nullptr, "46 46"},
      {"PlainLiterals takes the same stored bytes as they are", Choices(36, 4, 0, kPlainLiterals),
       kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PutCopy(2, 0, 2));
         w.PutLiteralBytes("\x46\x46");
       },
       "01FF"},
      {"a run of 10 bytes with runChunk 4: chunks of 4 and 6", Choices(36, 10), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PutRun(std::string(10, '\x01'), {ChunkMode::Plain, ChunkMode::Add}));
       },
       std::string(4, '\x01') + "56789:", nullptr, "01"},
      {"a run of 3 bytes with runChunk 4: one chunk", Choices(36, 3), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutRun(std::string(3, '\x01'), {ChunkMode::Add})); },
       "123", nullptr, "00"},
      {"a run of 8 bytes with runChunk 4: two chunks of 4", Choices(36, 8), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PutRun(std::string(8, '\x01'), {ChunkMode::Add, ChunkMode::Plain}));
       },
       "1234" + std::string(4, '\x01'), nullptr, "02"},
      {"runs after a copy take their sources after its literals, and never move them",
       Choices(36, 8, 0, kPlainLiterals), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(2, 2, "zz"));
         EXPECT_TRUE(w.Run("67", ChunkMode::Add));
         EXPECT_TRUE(w.Run("78", ChunkMode::Add));
       },
       "23zz6778", nullptr, nullptr, nullptr, "00 00 01 01"},
      {"PlainLiterals leaves run chunks to their mode bits", Choices(36, 3, 0, kPlainLiterals),
       kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutRun(std::string(3, '\x01'), {ChunkMode::Add})); },
       "123"},
      {"a copy from oldSize on repeats what the delta has written", Choices(36, 8), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abc", ChunkMode::Plain));
         EXPECT_TRUE(w.Copy(36, 3));  // the output's first byte is address oldSize
         EXPECT_TRUE(w.Copy(40, 2));
       },
       "abcabcbc"},
      {"a copy a whole piece behind the output's end runs on over its own bytes", Choices(36, 4024),
       kInput,
       [p1024](DeltaWriter& w) {
         EXPECT_TRUE(w.Run(p1024, ChunkMode::Plain));
         EXPECT_TRUE(w.Copy(36, 3000));
       },
       repeated},
      {"a copy from the input runs on into the output where a piece starts at oldSize",
       Choices(2048, 2048), q, [](DeltaWriter& w) { EXPECT_TRUE(w.Copy(1024, 2048)); },
       q.substr(1024) + q.substr(1024)},
      // At each threshold a number takes no further bit: one read too many would take the
      // bit of a sign or of a run chunk.
      {"a bound of exactly 255: no second-byte bits", Choices(255, 5), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(0, 3));
         EXPECT_TRUE(w.Run("xy", ChunkMode::Plain));
       },
       "012xy", "03 00 00 02", "01", "04"},
      {"a bound of exactly 65535: no third-byte bits", Choices(0, 65535, 0, 0, 100), "",
       [](DeltaWriter& w) { EXPECT_TRUE(w.Run(Pattern(300), ChunkMode::Plain)); }, Pattern(300),
       "2c 01", "07", "03"},
      {"a bound of exactly 16777215: no fourth-byte bits", Choices(0xFFFFFF, 70000, 0, 0, 255), "",
       [](DeltaWriter& w) { EXPECT_TRUE(w.Run(Pattern(70000), ChunkMode::Plain)); },
       Pattern(70000)},
      {"two-byte numbers with a bound above 255", Choices(300, 9), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abcd", ChunkMode::Plain));
         EXPECT_TRUE(w.Copy(301, 2));
         EXPECT_TRUE(w.Copy(4, 3));
       },
       "abcdbc456", "04 02 2d 01 00 03 2b 01", "01", "12 03"},
      {"three-byte numbers with a bound above 65535", Choices(70000, 9), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abcd", ChunkMode::Plain));
         EXPECT_TRUE(w.Copy(70001, 2));
         EXPECT_TRUE(w.Copy(4, 3));
       },
       "abcdbc456", "04 02 71 11 01 00 03 6f 11 01", "07", "12 03"},
      {"four-byte numbers with a bound above 16777215", Choices(20000000, 9), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abcd", ChunkMode::Plain));
         EXPECT_TRUE(w.Copy(20000001, 2));
         EXPECT_TRUE(w.Copy(4, 3));
       },
       "abcdbc456", "04 02 01 2d 31 01 00 03 ff 2c 31 01", "1f", "12 03"},
  };
}

TEST_F(DeltaTest, InstructionsRebuildTheirOutput) {
  for (const RebuildCase& c : RebuildCases()) {
    SCOPED_TRACE(c.what);
    DeltaWriter w(c.choices, c.input);
    c.build(w);
    const DeltaStreams& s = w.streams();
    if (c.numbers != nullptr) {
      EXPECT_EQ(c.numbers, Hex(s.numberStream));
    }
    if (c.bitsA != nullptr) {
      EXPECT_EQ(c.bitsA, Hex(s.bitsA));
    }
    if (c.bitsB != nullptr) {
      EXPECT_EQ(c.bitsB, Hex(s.bitsB));
    }
    if (c.runs != nullptr) {
      EXPECT_EQ(c.runs, Hex(s.runStream));
    }
    if (c.literals != nullptr) {
      EXPECT_EQ(c.literals, Hex(s.literalStream));
    }
    const DeltaOutcome o = RunDelta(scratch, c.input, c.choices, s);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(c.expected, o.output);
    EXPECT_EQ(CrcOf(c.expected), o.crc);
    EXPECT_EQ(c.expected.size(), o.count);
  }
}

TEST_F(DeltaTest, AnEmptyNumberStreamGivesAnEmptyOutput) {
  DeltaStreams streams;
  streams.bitsA = "\xff";
  streams.bitsB = "\xff";
  streams.runStream = "run";
  streams.literalStream = "literal";
  const DeltaOutcome o = RunDelta(scratch, kInput, Choices(36, 100), streams);
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("", o.output);
  EXPECT_EQ(0xFFFFFFFFu, o.crc);
  EXPECT_EQ(0u, o.count);
}

// Streams are loaded ahead in large pieces; a header that claims more bytes than a stream's
// file holds may only fail a read that really meets the file's end.
TEST_F(DeltaTest, StreamsEndWhereTheirFilesEnd) {
  const DeltaChoices choices = Choices(36, 12, 0, kPlainLiterals);
  DeltaWriter w(choices, kInput);
  ASSERT_TRUE(w.Copy(0, 3, "ab"));
  ASSERT_TRUE(w.Run("xyz", ChunkMode::Plain));
  ASSERT_TRUE(w.Copy(9, 2, "cd"));
  VersionHeader header = DeltaHeader(choices, w.streams());
  header.bitsALength += 100;
  header.bitsBLength += 100;
  header.runLength += 100;
  header.literalLength += 100;
  DeltaOutcome o = RunDelta(scratch, kInput, header, 12, w.streams());
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("012abxyz9acd", o.output);
  // The number budget is the header's: a number stream cut short is a damaged patch.
  header.numberLength += 1;
  o = RunDelta(scratch, kInput, header, 12, w.streams());
  EXPECT_EQ(kMsgPatchBroken, o.result);
  EXPECT_EQ("012abxyz9acd", o.output);
}

TEST_F(DeltaTest, OutputCrcIsTheRegisterOverTheOutput) {
  DeltaWriter w(Choices(0, 3), "");
  ASSERT_TRUE(w.Run("abc", ChunkMode::Plain));
  const DeltaOutcome o = RunDelta(scratch, "", Choices(0, 3), w.streams());
  EXPECT_EQ(0, o.result);
  EXPECT_EQ(0xCADBBE3Du, o.crc);
  EXPECT_EQ(3u, o.count);
}

TEST_F(DeltaTest, EveryRunStartsFromTheInitialState) {
  // The first delta leaves a literal count of 2 and a negative period counter behind.
  DeltaWriter first(Choices(36, 8, 1, kPlainLiterals), kInput);
  ASSERT_TRUE(first.Copy(0, 1, "AB"));
  ASSERT_TRUE(first.PeriodStep());
  ASSERT_TRUE(first.Copy(5, 1, "CD"));
  EXPECT_EQ("0AB5CD",
            RunDelta(scratch, kInput, Choices(36, 8, 1, kPlainLiterals), first.streams()).output);
  // The second reads its own count at its first copy, counting from address 0.
  DeltaWriter second(Choices(36, 8, 1, kPlainLiterals), kInput);
  ASSERT_TRUE(second.Copy(1, 2, "Z"));
  const DeltaOutcome o =
      RunDelta(scratch, kInput, Choices(36, 8, 1, kPlainLiterals), second.streams());
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("12Z", o.output);
  EXPECT_EQ(CrcOf("12Z"), o.crc);
}

TEST_F(DeltaTest, PumpsMessagesBeforeEveryInstruction) {
  DeltaWriter w(Choices(36, 10), kInput);
  ASSERT_TRUE(w.Copy(0, 3));
  ASSERT_TRUE(w.PeriodStep());
  ASSERT_TRUE(w.Run("xyz", ChunkMode::Plain));
  ASSERT_TRUE(w.Copy(3, 4));
  ScopedRecordingFrontEnd recorder;
  std::vector<std::uint32_t> countAtPump;
  recorder->onPump = [&] { countAtPump.push_back(LastDeltaOutput.count); };
  EXPECT_EQ(0, RunDelta(scratch, kInput, Choices(36, 10), w.streams()).result);
  EXPECT_EQ(4u, countAtPump.size());
}

// Big enough for every buffer to fill and flush: copies from far back in the output (read
// back from the file), from just behind its end (still in memory), reads that straddle the
// two, and run chunks that add to output bytes long written.
TEST_F(DeltaTest, LargeOutputsReadBackWhatTheyWrote) {
  std::mt19937 rng(7);
  const std::string input = RandomBytes(rng, 700 * 1024);
  const std::uint32_t oldSize = static_cast<std::uint32_t>(input.size());
  const std::string r = RandomBytes(rng, 300 * 1024);
  const DeltaChoices choices = Choices(oldSize, 4 * 1024 * 1024, 0, kSpanOldPlusNew, 255);
  DeltaWriter w(choices, input);
  std::string expected;
  ASSERT_TRUE(w.Copy(1000, 400 * 1024));
  expected += input.substr(1000, 400 * 1024);
  ASSERT_TRUE(w.Run(r, ChunkMode::Plain));
  expected += r;
  ASSERT_TRUE(w.Copy(oldSize + 5, 600 * 1024));  // from the file, then from the buffer
  expected += expected.substr(5, 600 * 1024);
  ASSERT_TRUE(w.Copy(oldSize + 123456, 77));  // a small read of the file
  expected += expected.substr(123456, 77);
  ASSERT_TRUE(w.Copy(oldSize + 100000, 10));  // lines the run up with output offset 100010
  expected += expected.substr(100000, 10);
  ASSERT_EQ(oldSize + 100010, w.RunSource());
  const std::string aligned = expected.substr(100010, 5000);
  std::string changed = aligned;
  for (std::size_t i = 0; i < changed.size(); i += 3)
    changed[i] = static_cast<char>(changed[i] + 1);
  ASSERT_TRUE(w.Run(changed, ChunkMode::Add));
  expected += changed;
  ASSERT_TRUE(w.Copy(static_cast<std::int64_t>(oldSize) + expected.size() - 2000, 2000));
  expected += expected.substr(expected.size() - 2000);
  ASSERT_TRUE(w.output() == expected);
  const DeltaOutcome o = RunDelta(scratch, input, choices, w.streams());
  EXPECT_EQ(0, o.result);
  EXPECT_TRUE(o.output == expected) << "output differs, " << o.output.size() << " bytes";
  EXPECT_EQ(CrcOf(expected), o.crc);
  EXPECT_EQ(expected.size(), o.count);
}

// After a flush the file holds the output up to that point and the buffer only its newest
// 64 KiB and what came since. A block of the output repeated from further back than that, and
// reaching past the flush, is read from both: its older part from the file, the rest (bytes
// the file does not have yet) from the buffer. The input of exactly one buffer makes the
// first flush fall at 1 MiB; a few bytes follow it before each copy.
TEST_F(DeltaTest, ABlockRepeatedFromBeforeAFlushToAfterItIsReadFromFileAndBuffer) {
  constexpr std::uint32_t kBuffer = 1024 * 1024;
  std::mt19937 rng(13);
  const std::string input = RandomBytes(rng, kBuffer);
  const std::uint32_t oldSize = static_cast<std::uint32_t>(input.size());
  const struct {
    const char* what;
    std::uint32_t distance, length;  // how far behind the output's end the copy starts
  } cases[] = {
      {"a block copied once, ending 500 bytes past the flush", 101000, 100500},
      {"a block repeated over the next flush", 101000, 1200000},
      {"one byte of it from the file", 65536 + 1001, 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeltaChoices choices = Choices(oldSize, 4 * kBuffer, 0, kSpanOldPlusNew, 255);
    DeltaWriter w(choices, input);
    ASSERT_TRUE(w.Copy(0, oldSize));
    ASSERT_TRUE(w.Run(RandomBytes(rng, 1000), ChunkMode::Plain));
    ASSERT_TRUE(w.Copy(std::int64_t{oldSize} + w.output().size() - c.distance, c.length));
    const DeltaOutcome o = RunDelta(scratch, input, choices, w.streams());
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == w.output()) << "output differs, " << o.output.size() << " bytes";
    EXPECT_EQ(CrcOf(w.output()), o.crc);
  }
}

// A reordered file makes deltas of many short copies that jump between a few places of the
// source again and again. Those places stay cached: the old file (or the output far behind its
// end) is read a few times per place, not once per copy. An edited file makes copies of a few
// KiB that walk forward through the old file: they are read a window at a time, not once per
// copy. A failure of any of those reads still ends the step with its number and a consistent
// output.
TEST_F(DeltaTest, CopiesReadEachPlaceOfTheSourceOnlyAFewTimes) {
  std::mt19937 rng(5);
  const std::string input = RandomBytes(rng, 1024 * 1024);
  const std::uint32_t oldSize = static_cast<std::uint32_t>(input.size());
  constexpr std::uint32_t kLiterals = 2;
  const struct {
    const char* what;
    bool fromOutput;  // the places lie in the output, 300 KiB and more behind its end
    std::uint32_t places, copies, length, stride;  // copy k: place k % places, step k / places
    std::uint32_t maxReads;
  } cases[] = {
      {"short copies jumping between places of the input", false, 4, 2000, 16, 16 + kLiterals, 24},
      {"short copies jumping between places of the output", true, 4, 2000, 16, 16 + kLiterals, 32},
      {"copies of 6 KiB walking forward through the input", false, 1, 150, 6144, 6144 + 10, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeltaChoices choices = Choices(oldSize, 2 * 1024 * 1024, 0, kSpanOldPlusNew, 255);
    DeltaWriter w(choices, input);
    std::string expected;
    std::int64_t base = 0;
    if (c.fromOutput) {
      ASSERT_TRUE(w.Copy(0, 600 * 1024, "ab"));
      expected = w.output();
      base = oldSize;
    }
    const auto sourceByte = [&](std::int64_t a) {
      return a < oldSize ? input[a] : expected[a - oldSize];
    };
    for (std::uint32_t k = 0; k < c.copies; ++k) {
      const std::int64_t at = base + (k % c.places) * 100 * 1024 + std::int64_t{k / c.places} * c.stride;
      const std::string literals = RandomBytes(rng, kLiterals);
      ASSERT_TRUE(w.Copy(at, c.length, literals));
      for (std::uint32_t i = 0; i < c.length; ++i) expected += sourceByte(at + i);
      expected += literals;
    }
    ASSERT_TRUE(w.output() == expected);
    const VersionHeader header = DeltaHeader(choices, w.streams());
    std::uint32_t reads = 0;
    {
      DeltaStep step(scratch, input, w.streams());
      DisarmFaults();
      EXPECT_EQ(0, step.Apply(header, choices.expectedSize));
      reads = FaultCallCount(FaultKind::Read);
      EXPECT_TRUE(step.OutputBytes() == expected);
    }
    EXPECT_LE(reads, c.maxReads);
    // Fail each of those reads in turn.
    std::uint32_t nth = 1;
    for (; nth <= c.maxReads + 1; ++nth) {
      SCOPED_TRACE(::testing::Message() << "read " << nth);
      DeltaStep step(scratch, input, w.streams());
      ArmFault(FaultKind::Read, nth);
      const MessageNumber result = step.Apply(header, choices.expectedSize);
      const bool fired = FaultFired(FaultKind::Read);
      DisarmFaults();
      const std::string output = step.OutputBytes();
      if (!fired) {
        EXPECT_EQ(0, result);
        EXPECT_TRUE(output == expected);
        break;
      }
      EXPECT_TRUE(result == kMsgPatchBroken || result == kMsgDiskFull) << result;
      EXPECT_TRUE(expected.compare(0, output.size(), output) == 0);
      EXPECT_EQ(output.size(), LastDeltaOutput.count);
      EXPECT_EQ(CrcOf(output), LastDeltaOutput.crc);
    }
    EXPECT_EQ(reads + 1, nth);
  }
}

// An input still to be identified has its CRC taken as the step reads it: every read that
// reaches the point the CRC has got to, or starts just after it (through the window or not),
// carries it on, and what it holds is always the CRC of the input up to that point outside
// the version's window. Copies that walk through the input in order, whatever their length
// and however they overlap, take it to their end; copies that jump may leave it short, for
// the caller to finish.
TEST_F(DeltaTest, AnInputsIdentificationFollowsTheCopiesThatReadItInOrder) {
  std::mt19937 rng(8);
  const std::string input = RandomBytes(rng, 2 * 1024 * 1024);
  const std::uint32_t oldSize = static_cast<std::uint32_t>(input.size());
  const struct {
    const char* what;
    std::uint32_t copies, length, stride;  // copy k from k * stride, or jumping with stride 0
    std::uint32_t windowStart, windowLength;
    bool inOrder;
  } cases[] = {
      {"copies of 6 KiB between edits", 300, 6144, 6144 + 12, 0, 0, true},
      {"the same with a window left out", 300, 6144, 6144 + 12, 100000, 5000, true},
      {"copies longer than the read-ahead window", 6, 300 * 1024, 300 * 1024 + 7, 0, 0, true},
      {"copies that overlap the one before", 300, 6144, 5000, 0, 0, true},
      {"short copies back to back, across the window's ends", 2000, 1000, 1000, 0, 0, true},
      {"copies that jump back and forth", 300, 3000, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeltaChoices choices = Choices(oldSize, 4 * 1024 * 1024, 0, kSpanOldPlusNew, 255);
    DeltaWriter w(choices, input);
    std::uint64_t end = 0;
    for (std::uint32_t k = 0; k < c.copies; ++k) {
      const std::uint64_t at = c.stride != 0 ? std::uint64_t{k} * c.stride : (k * 7919u % 600) * 3000u;
      ASSERT_TRUE(w.Copy(static_cast<std::int64_t>(at), c.length, "zz"));
      end = std::max<std::uint64_t>(end, at + c.length);
    }
    InputIdentification id;
    id.windowStart = c.windowStart;
    id.windowLength = c.windowLength;
    id.crcRegister = kCrcRegisterStart;
    DeltaStep step(scratch, input, w.streams());
    step.Identify(&id);
    ASSERT_EQ(0, step.Apply(DeltaHeader(choices, w.streams()), choices.expectedSize));
    ASSERT_TRUE(step.OutputBytes() == w.output());
    if (c.inOrder) {
      EXPECT_GE(id.position, end);
    }
    ASSERT_LE(id.position, input.size());
    std::string taken = input.substr(0, static_cast<std::size_t>(id.position));
    if (c.windowLength != 0 && taken.size() > c.windowStart)
      taken.erase(c.windowStart, std::min<std::size_t>(c.windowLength, taken.size() - c.windowStart));
    EXPECT_EQ(CrcOf(taken), id.crcRegister) << "after " << id.position << " bytes";
  }
}

// --- Failures ---------------------------------------------------------------------------------

struct FailureCase {
  const char* what;
  DeltaChoices choices;
  std::string input;
  Build build;
  MessageNumber result;
  std::string written;  // the output bytes before the failing instruction
  std::function<void(DeltaStreams*)> damage = nullptr;
};

std::vector<FailureCase> FailureCases() {
  const std::string q = Pattern(2048);
  return {
      {"runChunk 0 is refused before any output", Choices(36, 10, 0, 0, 0), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.Copy(0, 3)); }, 1, ""},
      {"a literal count beyond the number stream", Choices(36, 10), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PutNumber(3));
         EXPECT_TRUE(w.PutNumber(0));
       },
       1, ""},
      {"literal bytes beyond the literal stream", Choices(36, 10, 0, kPlainLiterals), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PutCopy(3, 0, 2));
         w.PutLiteralBytes("x");
       },
       1, "012"},
      {"an add literal's source beyond the input's end", Choices(100, 40), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.PutCopy(2, 34, 3));
         w.PutLiteralBytes("abc");
       },
       1, "yz"},
      {"an add literal's source beyond the output so far", Choices(36, 40), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abc", ChunkMode::Plain));
         EXPECT_TRUE(w.PutCopy(2, 36, 4));
         w.PutLiteralBytes("wxyz");
       },
       1, "abcab"},
      {"run bytes beyond the run stream", Choices(36, 10), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.Run("abcd", ChunkMode::Plain)); }, 1, "",
       [](DeltaStreams* s) { s->runStream.pop_back(); }},
      {"a run chunk's source beyond the input's end", Choices(100, 40), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(30, 6));
         EXPECT_TRUE(w.PutRun("\x01\x01", {ChunkMode::Add}));
       },
       1, "uvwxyz"},
      {"a run chunk's source beyond the output so far", Choices(36, 40, 0, 0, 8), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abcd", ChunkMode::Plain));
         EXPECT_TRUE(w.Copy(36, 2));
         EXPECT_TRUE(w.PutRun("\x01\x01\x01\x01\x01", {ChunkMode::Add}));
       },
       1, "abcdab"},
      {"a number's second byte beyond the number stream", Choices(300, 10), kInput,
       [](DeltaWriter& w) {
         w.PutNumberByte(5);
         w.PutBitB(true);
       },
       1, ""},
      {"a sign bit beyond BitStreamB", Choices(36, 10), kInput,
       [](DeltaWriter& w) { w.PutNumberByte(5); }, 1, ""},
      {"a third-byte bit beyond BitStreamA", Choices(70000, 10), kInput,
       [](DeltaWriter& w) {
         w.PutNumberByte(5);
         w.PutBitB(true);
         w.PutNumberByte(1);
       },
       1, ""},
      {"a run chunk's mode bit beyond BitStreamA", Choices(36, 10), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.Run("ab", ChunkMode::Plain)); }, 1, "",
       [](DeltaStreams* s) { s->bitsA.clear(); }},
      {"a copy past the input's end", Choices(36, 40), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(10, 30)); }, 38, ""},
      {"a copy past the end of an input shorter than oldSize", Choices(100, 40), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(40, 0)); }, 38, ""},
      {"a piece that starts in the input and reaches past it", Choices(2048, 2048), q,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(2048, 1000)); }, 38, q.substr(1000, 1024)},
      {"a copy from the output beyond what it holds", Choices(36, 40), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abc", ChunkMode::Plain));
         EXPECT_TRUE(w.PutCopy(3, 37));
       },
       38, "abc"},
      {"a copy from the output closer behind its end than its length", Choices(36, 40), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("ab", ChunkMode::Plain));
         EXPECT_TRUE(w.PutCopy(5, 36));
       },
       38, "ab"},
      {"a negative source address", Choices(36, 40), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(1, -1)); }, 38, ""},
      {"a copy that would end past expectedSize", Choices(36, 5), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(0, 3));
         EXPECT_TRUE(w.Copy(3, 3));
       },
       12, "012"},
      {"literals that would end past expectedSize", Choices(36, 4, 0, kPlainLiterals), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.Copy(0, 3, "ab")); }, 12, ""},
      {"a run that would end past expectedSize", Choices(36, 6), kInput,
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abc", ChunkMode::Plain));
         EXPECT_TRUE(w.Run("defg", ChunkMode::Plain));
       },
       12, "abc"},
      {"a huge run is refused before any of its bytes is read", Choices(0x7FFFFFFF, 100), kInput,
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutNumber(-0x7FFFFFFF)); }, 12, ""},
  };
}

TEST_F(DeltaTest, FailuresEndTheInterpreterWithTheirNumber) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.what);
    DeltaWriter w(c.choices, c.input);
    c.build(w);
    DeltaStreams streams = w.streams();
    if (c.damage) c.damage(&streams);
    const DeltaOutcome o = RunDelta(scratch, c.input, c.choices, streams);
    EXPECT_EQ(c.result, o.result);
    // The output holds what came before the failing instruction, and the register and the
    // count describe exactly that.
    EXPECT_EQ(c.written, o.output);
    EXPECT_EQ(c.written.size(), o.count);
    EXPECT_EQ(CrcOf(c.written), o.crc);
  }
}

TEST_F(DeltaTest, AFailedOutputWriteGives38) {
  DeltaWriter w(Choices(36, 10), kInput);
  ASSERT_TRUE(w.Copy(0, 10));
  DeltaStep step(scratch, kInput, w.streams());
  ArmFault(FaultKind::Write, 1);
  EXPECT_EQ(kMsgDiskFull, step.Apply(DeltaHeader(Choices(36, 10), w.streams()), 10));
  EXPECT_TRUE(FaultFired(FaultKind::Write));
  EXPECT_EQ("", step.OutputBytes());
}

// Fails every read, then every write, of a delta step in turn: each one ends the step with its
// number, and once no fault fires the output is whole.
TEST_F(DeltaTest, EveryFailedReadOrWriteEndsTheStep) {
  std::mt19937 rng(11);
  // Long enough that the output buffer is written several times.
  const std::string old = RandomBytes(rng, 2400 * 1024);
  std::string edited = old.substr(0, 800000) + RandomBytes(rng, 3000) + old.substr(800000);
  edited += edited.substr(1000, 1200000);  // a repeat that copies from the output
  for (std::size_t i = 5000; i < edited.size(); i += 160000)
    edited[i] = static_cast<char>(edited[i] ^ 0x55);
  EncodedDelta delta;
  std::string error;
  ASSERT_TRUE(EncodeDelta(old, edited, &delta, &error)) << error;
  const VersionHeader header = DeltaHeader(delta.choices, delta.streams);
  const std::uint32_t size = static_cast<std::uint32_t>(edited.size());
  for (FaultKind kind : {FaultKind::Read, FaultKind::Write}) {
    std::uint32_t nth = 1;
    for (; nth < 1000; ++nth) {
      SCOPED_TRACE(::testing::Message() << (kind == FaultKind::Read ? "read " : "write ") << nth);
      DeltaStep step(scratch, old, delta.streams);
      ArmFault(kind, nth);
      const MessageNumber result = step.Apply(header, size);
      const bool fired = FaultFired(kind);
      DisarmFaults();
      if (!fired) {
        EXPECT_EQ(0, result);
        EXPECT_TRUE(step.OutputBytes() == edited);
        break;
      }
      if (kind == FaultKind::Write)
        EXPECT_EQ(kMsgDiskFull, result);
      else
        EXPECT_TRUE(result == kMsgPatchBroken || result == kMsgDiskFull) << result;
    }
    EXPECT_GT(nth, 3u);  // the walk passed several reads or writes before it ran clean
    EXPECT_LT(nth, 1000u);
  }
}

// --- The writer's own checks --------------------------------------------------------------------

TEST(DeltaWriter, RefusesWhatTheInterpreterCouldNotReadAndWritesNothing) {
  DeltaWriter w(Choices(36, 100, 2, 0, 4), kInput);
  ASSERT_TRUE(w.Run("ab", ChunkMode::Plain));
  ASSERT_TRUE(w.Copy(4, 2, "zz"));
  const DeltaStreams before = w.streams();
  const std::string output = w.output();
  const struct {
    const char* what;
    std::function<bool()> call;
  } refusals[] = {
      {"a copy past the input's end", [&] { return w.Copy(30, 7, "zz"); }},
      {"a piece that would straddle oldSize", [&] { return w.Copy(35, 2, "zz"); }},
      {"a copy from the output beyond its end", [&] { return w.Copy(36 + 5, 2, "zz"); }},
      {"a copy from the output closer than its length", [&] { return w.Copy(36 + 4, 3, "zz"); }},
      {"literals that do not match the count in force", [&] { return w.Copy(0, 1, "z"); }},
      {"an add chunk whose source lies past the input",
       [&] { return w.Run(std::string(30, 'a'), ChunkMode::Add); }},
      {"modes that do not match the chunks",
       [&] { return w.Run("abcdefgh", std::vector<ChunkMode>{ChunkMode::Plain}); }},
      {"a chooser that picks Add without a source",
       [&] {
         return w.Run(std::string(30, 'a'),
                      [](std::string_view, const std::uint8_t*) { return ChunkMode::Add; });
       }},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(r.call());
    EXPECT_EQ(Hex(before.numberStream), Hex(w.streams().numberStream));
    EXPECT_EQ(Hex(before.bitsA), Hex(w.streams().bitsA));
    EXPECT_EQ(Hex(before.bitsB), Hex(w.streams().bitsB));
    EXPECT_EQ(Hex(before.runStream), Hex(w.streams().runStream));
    EXPECT_EQ(Hex(before.literalStream), Hex(w.streams().literalStream));
    EXPECT_EQ(output, w.output());
  }
  // Still the same state: the next copy takes the count 2 in force.
  EXPECT_TRUE(w.Copy(0, 1, "qq"));
  EXPECT_EQ("ab45zz0qq", w.output());
}

// Marks note the stream lengths after the instruction, or the run chunk, that brings the
// output to each multiple of the step; a refused instruction leaves none behind.
TEST(DeltaWriter, MarksTheStreamsWhereTheOutputPassesEachStep) {
  DeltaWriter w(Choices(36, 100, 0, 0, 4), kInput);
  w.MarkEvery(10);
  ASSERT_TRUE(w.Copy(0, 12));  // output 12: length, distance and count, two sign bits
  // Chunks of 4, 4, 4 and 5 bytes: the second brings the output to 20.
  ASSERT_TRUE(w.Run(std::string(17, 'x'), ChunkMode::Plain));
  EXPECT_FALSE(w.Copy(30, 7));  // past the input's end
  ASSERT_TRUE(w.Copy(0, 1));    // output 30
  const std::vector<DeltaWriter::StreamSizes> expected = {
      {3, 0, 1, 0, 0}, {4, 1, 1, 8, 0}, {6, 1, 1, 17, 0}};
  EXPECT_EQ(expected, w.marks());
}

// --- The encoder ------------------------------------------------------------------------------

std::string WithEdits(std::mt19937& rng, std::string s, int edits, int kind) {
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = s.empty() ? 0 : rng() % s.size();
    const std::size_t length = 1 + rng() % 40;
    switch (kind < 0 ? rng() % 3 : static_cast<unsigned>(kind)) {
      case 0:
        s.insert(at, RandomBytes(rng, length));
        break;
      case 1:
        s.erase(at, length);
        break;
      default:
        for (std::size_t i = at; i < at + length && i < s.size(); ++i)
          s[i] = static_cast<char>(rng());
    }
  }
  return s;
}

std::size_t StreamsSize(const DeltaStreams& s) {
  return s.numberStream.size() + s.bitsA.size() + s.bitsB.size() + s.runStream.size() +
         s.literalStream.size();
}

std::size_t Deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9));
  return size;
}

struct Family {
  const char* what;
  std::string old;
  std::string now;
  std::size_t largestDelta;  // what the five streams together may take
};

std::vector<Family> Families() {
  std::mt19937 rng(2024);
  const std::string base = RandomBytes(rng, 60000);
  std::string block = RandomBytes(rng, 3000);
  std::string blocks;
  for (int i = 0; i < 40; ++i) blocks += block;
  std::string swapped = base.substr(30000) + base.substr(0, 30000);
  const std::string big = RandomBytes(rng, 3 * 1024 * 1024);
  std::vector<Family> families = {
      {"unrelated random files", RandomBytes(rng, 20000), RandomBytes(rng, 30000),
       30000 + 30000 / 16},
      {"shifted by an inserted prefix", base, "new header" + base, 100},
      {"shifted by a removed prefix", base, base.substr(77), 100},
      {"insertions", base, WithEdits(rng, base, 30, 0), 2000},
      {"deletions", base, WithEdits(rng, base, 30, 1), 600},
      {"replacements", base, WithEdits(rng, base, 30, 2), 2000},
      {"halves swapped", base, swapped, 100},
      {"a block repeated", RandomBytes(rng, 1000), blocks, 3000 + 3000 / 16 + 200},
      {"all zero, growing", std::string(10000, '\0'), std::string(100000, '\0'), 200},
      {"all zero from nothing", "", std::string(50000, '\0'), 400},
      {"empty to empty", "", "", 0},
      {"something to empty", base, "", 0},
      {"empty to something", "", base, 60000 + 60000 / 16},
      {"one byte changed", "a", "b", 8},
      {"one byte kept", "a", "a", 8},
      {"one byte from nothing", "", "x", 8},
      {"three megabytes with 300 edits", big, WithEdits(rng, big, 300, -1), 40000},
  };
  return families;
}

// Each family with the suffix array and with the sampled index (which large old files get).
TEST_F(DeltaTest, EncodedDeltasRebuildTheNewFile) {
  for (const Family& f : Families()) {
    for (const bool sampled : {false, true}) {
      SCOPED_TRACE(f.what);
      SCOPED_TRACE(sampled ? "sampled index" : "suffix array");
      DeltaEncodeOptions options;
      if (sampled) options.sampledIndexFrom = 0;
      EncodedDelta delta;
      std::string error;
      ASSERT_TRUE(EncodeDelta(f.old, f.now, options, &delta, &error)) << error;
      EXPECT_EQ(f.old.size(), delta.choices.oldSize);
      EXPECT_EQ(f.now.size(), delta.choices.expectedSize);
      EXPECT_LE(StreamsSize(delta.streams), f.largestDelta);
      const DeltaOutcome o = RunDelta(scratch, f.old, delta.choices, delta.streams);
      EXPECT_EQ(0, o.result);
      EXPECT_TRUE(o.output == f.now) << "the rebuilt file differs";
      EXPECT_EQ(CrcOf(f.now), o.crc);
      EXPECT_EQ(f.now.size(), o.count);
    }
  }
}

// A binary whose pointers all moved: almost every 16-byte record changes in one byte. The
// differences are mostly zero bytes, so the delta deflates far below the new file.
TEST_F(DeltaTest, EncodedDeltasOfShiftedPointersDeflateWell) {
  std::mt19937 rng(5);
  const std::string old = RandomBytes(rng, 200000);
  std::string now = old;
  for (std::size_t i = 3; i < now.size(); i += 16) now[i] = static_cast<char>(now[i] + 0x10);
  EncodedDelta delta;
  std::string error;
  ASSERT_TRUE(EncodeDelta(old, now, &delta, &error)) << error;
  const DeltaStreams& s = delta.streams;
  const std::size_t deflated =
      Deflated(s.numberStream + s.bitsA + s.bitsB + s.runStream + s.literalStream);
  EXPECT_LT(deflated * 10, Deflated(now));
  const DeltaOutcome o = RunDelta(scratch, old, delta.choices, delta.streams);
  EXPECT_EQ(0, o.result);
  EXPECT_TRUE(o.output == now);
}

// An exclusion window of the old file holds other bytes in every installed copy: a delta made
// with it avoided rebuilds the new file from any of them, even where the new file repeats the
// window's bytes (they must come from the streams, not from the old file).
TEST_F(DeltaTest, EncodedDeltasNeverReadTheAvoidedWindow) {
  std::mt19937 rng(11);
  const std::string old = RandomBytes(rng, 300000);
  std::string now = WithEdits(rng, old, 20, 2);
  now += old.substr(100000, 5000);  // the window's bytes once more, at the end
  DeltaEncodeOptions options;
  options.avoidStart = 100500;
  options.avoidLength = 4000;
  std::vector<std::uint64_t> progress;
  options.progress = [&](std::uint64_t done) { progress.push_back(done); };
  EncodedDelta delta;
  std::string error;
  ASSERT_TRUE(EncodeDelta(old, now, options, &delta, &error)) << error;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(now.size(), progress.back());

  std::string installed = old;
  for (std::uint32_t i = 0; i < options.avoidLength; ++i)
    installed[options.avoidStart + i] = static_cast<char>(installed[options.avoidStart + i] ^ 0x5A);
  for (const std::string* input : {&old, static_cast<const std::string*>(&installed)}) {
    const DeltaOutcome o = RunDelta(scratch, *input, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == now) << "the rebuilt file depends on the window's bytes";
  }
}

// The encoder writes each delta in more than one way and keeps the smallest: changes of
// varied lengths far apart ride on their copies as literals (a literal count at every copy);
// single bytes every few dozen bytes take one literal at every copy (one count for good); and
// where nearly every record changes, differences go into runs (no literals).
TEST_F(DeltaTest, TheEncoderChoosesHowToWriteFromTheData) {
  std::mt19937 rng(17);
  const std::string old = RandomBytes(rng, 400000);
  std::string varied = old, single = old, pointers = old;
  for (std::size_t at = 0; at + 300 < varied.size(); at += 1000 + rng() % 1000) {
    const std::size_t n = 20 + rng() % 181;
    for (std::size_t k = 0; k < n; ++k)
      varied[at + k] = static_cast<char>(varied[at + k] + 1 + rng() % 255);
  }
  for (std::size_t at = 5; at < single.size(); at += 5 + rng() % 40)
    single[at] = static_cast<char>(single[at] + 0x40);
  for (std::size_t at = 0; at + 4 <= pointers.size(); at += 8) {
    std::uint32_t v;
    std::memcpy(&v, pointers.data() + at, 4);
    v += 0x1234;
    std::memcpy(&pointers[at], &v, 4);
  }
  enum class Form { CountAtEveryCopy, OneCountForGood, Runs };
  struct Case {
    const char* what;
    const std::string& now;
    Form form;
  } cases[] = {{"changes of 20 to 200 bytes far apart", varied, Form::CountAtEveryCopy},
               {"single bytes every few dozen", single, Form::OneCountForGood},
               {"every pointer of 8-byte records", pointers, Form::Runs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncodedDelta delta;
    std::string error;
    ASSERT_TRUE(EncodeDelta(old, c.now, &delta, &error)) << error;
    const Form form = delta.choices.literalPeriod == 1       ? Form::CountAtEveryCopy
                      : !delta.streams.literalStream.empty() ? Form::OneCountForGood
                                                             : Form::Runs;
    EXPECT_EQ(static_cast<int>(c.form), static_cast<int>(form));
    const DeltaOutcome o = RunDelta(scratch, old, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == c.now);
  }
}

// With one literal at every copy for good, every kind of copy carries it: copies before
// changes, before inserted bytes and at the file's end (which lend their own last byte), and
// copies from the output. The rebuilt file does not depend on the avoided window either.
TEST_F(DeltaTest, OneLiteralAtEveryCopyServesEveryKindOfCopy) {
  std::mt19937 rng(23);
  const std::string old = RandomBytes(rng, 300000);
  const std::string inserted = RandomBytes(rng, 3000);
  std::string now = old;
  for (std::size_t at = 5; at < now.size(); at += 5 + rng() % 40)
    now[at] = static_cast<char>(now[at] + 0x40);
  now.insert(100000, inserted);
  now += inserted;  // again, from the output
  DeltaEncodeOptions options;
  options.avoidStart = 200000;
  options.avoidLength = 2000;
  EncodedDelta delta;
  std::string error;
  ASSERT_TRUE(EncodeDelta(old, now, options, &delta, &error)) << error;
  EXPECT_EQ(0, delta.choices.literalPeriod);
  EXPECT_FALSE(delta.streams.literalStream.empty());

  std::string installed = old;
  for (std::uint32_t i = 0; i < options.avoidLength; ++i)
    installed[options.avoidStart + i] = static_cast<char>(~installed[options.avoidStart + i]);
  for (const std::string* input : {&old, static_cast<const std::string*>(&installed)}) {
    const DeltaOutcome o = RunDelta(scratch, *input, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == now);
  }
}

// The new file is scanned in parts of a MiB side by side. An alignment that goes on over a
// join, or bytes that nothing aligns with there, cost no more than in one piece: the whole
// delta is two copies and the inserted bytes.
TEST_F(DeltaTest, ScanningInPartsCostsNothingAtTheJoins) {
  std::mt19937 rng(29);
  const std::string old = RandomBytes(rng, 3 << 20);
  const struct {
    const char* what;
    std::size_t at, length;
  } cases[] = {{"an insertion before the joins", 500000, 100},
               {"an insertion over the first join", 1000000, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string now = old;
    now.insert(c.at, RandomBytes(rng, c.length));
    EncodedDelta delta;
    std::string error;
    ASSERT_TRUE(EncodeDelta(old, now, &delta, &error)) << error;
    // Two copies and a run: five numbers of at most 3 bytes, and the literal count.
    EXPECT_LE(delta.streams.numberStream.size(), 16u);
    const DeltaOutcome o = RunDelta(scratch, old, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == now);
  }
}

// Where the new bytes are found in more than one old place, or only look found somewhere
// else, the alignment in use decides:
// - a stretch found equally long in two old places is taken from the nearer one, so that a
//   changed copy of the file's first block (its bytes altered in the input here) is never read;
// - in records whose pointers all moved, 64 new bytes that also lie exactly somewhere else in
//   the old file, with nothing like the rest around them, stay in the alignment instead of
//   costing two far copies each: the whole delta is one copy and one run.
TEST_F(DeltaTest, TheAlignmentInUseWinsOverMatchesElsewhere) {
  std::mt19937 rng(31);
  {
    SCOPED_TRACE("the nearer of two equal matches");
    const std::string x = RandomBytes(rng, 64);
    const std::string p = RandomBytes(rng, 50000), q = RandomBytes(rng, 50000);
    const std::string r = RandomBytes(rng, 50000), y = RandomBytes(rng, 100);
    std::string s = RandomBytes(rng, 2000);
    s[0] = '\x80';
    // The block that follows each copy of x in the old file sorts its suffix below or above
    // the new bytes, so that the search lands on either copy first.
    for (const char first : {'\x00', '\xFF'}) {
      std::string qq = q, rr = r;
      qq[0] = first;
      rr[0] = static_cast<char>(~first);
      const std::string old = p + x + qq + x + rr;
      const std::string now = p + qq + y + x + s;
      EncodedDelta delta;
      std::string error;
      ASSERT_TRUE(EncodeDelta(old, now, &delta, &error)) << error;
      std::string changed = old;
      for (std::size_t i = 0; i < x.size(); ++i) changed[p.size() + i] ^= 0x5A;
      const DeltaOutcome o = RunDelta(scratch, changed, delta.choices, delta.streams);
      EXPECT_EQ(0, o.result);
      EXPECT_TRUE(o.output == now) << "the far copy of the block was read";
    }
  }
  {
    SCOPED_TRACE("moved code with exact stretches elsewhere");
    const std::string base = RandomBytes(rng, 200000);
    std::string now = base;
    for (std::size_t at = 0; at + 4 <= now.size(); at += 8) {
      std::uint32_t v;
      std::memcpy(&v, now.data() + at, 4);
      v += 0x1234;
      std::memcpy(&now[at], &v, 4);
    }
    std::string old = base;
    for (std::size_t k = 0; k < 20; ++k)
      old.replace(100000 + k * 5000, 64, now, 1000 + k * 4000, 64);
    EncodedDelta delta;
    std::string error;
    ASSERT_TRUE(EncodeDelta(old, now, &delta, &error)) << error;
    EXPECT_LE(delta.streams.numberStream.size(), 16u);
    const DeltaOutcome o = RunDelta(scratch, old, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == now);
  }
}

// The sampled index (large old files) against the suffix array, on a file whose 16-byte pieces
// repeat far more often than a bucket holds (words of a small vocabulary, and records of a few
// dozen addresses), with short insertions and deletions every few KiB: after each, the scan
// finds the shifted alignment near the place it was reading, not a far copy of the same bytes,
// and the delta deflates about as small as with the suffix array.
TEST_F(DeltaTest, TheSampledIndexFollowsShiftsInRepetitiveFiles) {
  std::mt19937 rng(43);
  static const char* const words[] = {"open ", "patch ", "file ", "the ", "window ", "data "};
  std::uint32_t addresses[24];
  for (std::uint32_t& a : addresses)
    a = 0x00400000u + static_cast<std::uint32_t>(rng() % 0x10000);
  std::string old;
  while (old.size() < 600000) {
    for (int i = 0; i < 2000; ++i) old += words[rng() % 6];
    for (int i = 0; i < 2000; ++i) {
      old += static_cast<char>(0x80 + rng() % 4);
      old.append(reinterpret_cast<const char*>(&addresses[rng() % 24]), 4);
    }
  }
  std::string now;
  for (std::size_t at = 0; at < old.size();) {
    const std::size_t keep = std::min(old.size() - at, 3000 + rng() % 3000);
    now.append(old, at, keep);
    at += keep;
    if (rng() % 2 == 0) {
      now += RandomBytes(rng, 1 + rng() % 12);
    } else {
      at = std::min(old.size(), at + 1 + rng() % 12);
    }
  }
  std::size_t deflated[2] = {0, 0};
  for (const bool sampled : {false, true}) {
    SCOPED_TRACE(sampled ? "sampled index" : "suffix array");
    DeltaEncodeOptions options;
    if (sampled) options.sampledIndexFrom = 0;
    EncodedDelta delta;
    std::string error;
    ASSERT_TRUE(EncodeDelta(old, now, options, &delta, &error)) << error;
    const DeltaStreams& st = delta.streams;
    deflated[sampled] =
        Deflated(st.numberStream + st.bitsA + st.bitsB + st.runStream + st.literalStream);
    const DeltaOutcome o = RunDelta(scratch, old, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == now);
  }
  EXPECT_LE(deflated[1] * 100, deflated[0] * 110) << deflated[0] << " " << deflated[1];
}

// Where text changed, the new bytes go plain, compressing against the text around them; in a
// binary file (here the same bytes after one zero byte) the same stretches are shifted fields
// and repeated pieces, written as differences to the old bytes and as copies:
// - an alignment that goes on into a stretch where two of every five bytes agree with the old
//   file reaches on in a binary file (more than a third agree), not in text (a half);
// - new bytes with a piece of 15 old bytes every 60 take a copy of each piece in a binary
//   file, none in text (a copy with nothing after it pays from 16 bytes on there).
TEST_F(DeltaTest, TextIsCarriedPlainWhereItChanged) {
  std::mt19937 rng(41);
  auto letters = [&](std::size_t size) {
    std::string s(size, ' ');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  };
  const std::string x = letters(5000), y = letters(5000), z = letters(5000);
  std::string edited = y.substr(0, 600);
  for (std::size_t i = 0; i < edited.size(); ++i)
    if (i % 5 >= 2) edited[i] = static_cast<char>('a' + (edited[i] - 'a' + 1 + i % 7) % 26);
  std::string pieces = letters(1200);
  for (std::size_t at = 30; at + 15 < pieces.size(); at += 60)
    pieces.replace(at, 15, z, (at * 37) % 4000, 15);
  const struct {
    const char* what;
    std::string lead;
    std::string changed;
    bool plain;
  } cases[] = {{"edited text", "", edited, true},
               {"edited fields", std::string(1, '\0'), edited, false},
               {"text with short matches", "", pieces, true},
               {"binary with short matches", std::string(1, '\0'), pieces, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old = c.lead + x + y + z, now = c.lead + x + c.changed + z;
    EncodedDelta delta;
    std::string error;
    ASSERT_TRUE(EncodeDelta(old, now, &delta, &error)) << error;
    const std::string middle = c.changed.substr(100, 400);
    const bool plain = delta.streams.runStream.find(middle) != std::string::npos ||
                       delta.streams.literalStream.find(middle) != std::string::npos;
    EXPECT_EQ(c.plain, plain);
    const DeltaOutcome o = RunDelta(scratch, old, delta.choices, delta.streams);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == now);
  }
}

TEST(DeltaEncoder, FillsTheScriptVersion) {
  EncodedDelta delta;
  std::string error;
  ASSERT_TRUE(EncodeDelta(kInput, kInput + "tail", &delta, &error)) << error;
  ScriptVersion v;
  v.oldName = "app.exe";
  v.windowStart = 4;
  FillScriptVersion(delta, 0x12345678u, &v);
  EXPECT_EQ("app.exe", v.oldName);
  EXPECT_EQ(4u, v.windowStart);
  EXPECT_EQ(0x12345678u, v.oldCrc);
  EXPECT_EQ(36u, v.oldSize);
  EXPECT_EQ(delta.choices.literalPeriod, v.literalPeriod);
  EXPECT_EQ(delta.choices.deltaFlags, v.deltaFlags);
  EXPECT_EQ(delta.choices.runChunk, v.runChunk);
  EXPECT_NE(0, v.runChunk);
  EXPECT_EQ(delta.streams.numberStream, v.numberStream);
  EXPECT_EQ(delta.streams.bitsA, v.bitsA);
  EXPECT_EQ(delta.streams.bitsB, v.bitsB);
  EXPECT_EQ(delta.streams.runStream, v.runStream);
  EXPECT_EQ(delta.streams.literalStream, v.literalStream);
}

}  // namespace
