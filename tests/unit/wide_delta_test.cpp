// The wide delta (format/delta_layout.h): its numbers as the maker's writer puts them, round
// trips through the interpreter (also of the encoder's deltas), addresses past 2^31 and 2^32
// through a sparse input of nearly 4 GiB, and the deltas that must be refused: a wide delta
// in a patch without kFeatureWideDelta, a header marked wide over streams that are not, a
// preamble, flag or stream that is not as the layout says, an address past the input, a length
// past the expected size. The script reader takes a wide header only with the bit.
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "container/container.h"
#include "engine/delta.h"
#include "engine/script_reader.h"
#include "engine/version_match.h"
#include "format/container_layout.h"
#include "format/crc.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/encoder/delta_writer.h"
#include "state/container_state.h"
#include "support/delta_fixture.h"
#include "support/script_fixture.h"

namespace {

// Offset n is easy to read off: the digits lie at 0 to 9 and the letters at 10 to 35. Address 36,
// one past the end, is where a copy begins to read the output already written.
const std::string kInput = "0123456789abcdefghijklmnopqrstuvwxyz";  // 36 bytes

// The run chunk set here does not reach the header of a wide delta, which holds kWideDeltaRunChunk
// in that place; it travels in the preamble instead.
DeltaChoices Wide(std::uint32_t oldSize, std::uint32_t expectedSize, std::uint8_t chunk = 4) {
  DeltaChoices c = WideChoices(oldSize, expectedSize);
  c.runChunk = chunk;
  return c;
}

// Eight bytes: the magic, layout version 1, the run chunk and two reserved zeros. The hostile
// cases below damage them by index (3, 4, 5 and 7), so a change of layout must be made in both
// places.
std::string Preamble(std::uint8_t chunk) {
  return std::string("VLWD\x01", 5) + static_cast<char>(chunk) + std::string(2, '\0');
}

// A wide step: the interpreter told that the patch has kFeatureWideDelta, or not.
DeltaOutcome RunWide(const ScratchFolder& scratch, const std::string& input, const VersionHeader& header,
                     std::uint32_t expectedSize, const DeltaStreams& streams, bool marked = true) {
  DeltaStep step(scratch, input, streams);
  // The flag has to be set before Apply, and files() gives only const access, hence the cast.
  const_cast<DeltaFiles&>(step.files()).wideDeltas = marked;
  DeltaOutcome outcome;
  outcome.result = step.Apply(header, expectedSize);
  outcome.output = step.OutputBytes();
  // LastDeltaOutput is global and belongs to the last step applied, so it is copied before another
  // step can run.
  outcome.count = LastDeltaOutput.count;
  outcome.crc = LastDeltaOutput.crc;
  return outcome;
}

class WideDeltaTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
};

// Zigzag maps a value v >= 0 to 2v and v < 0 to -2v - 1, and the result goes out lowest seven bits
// first, with 0x80 set on each byte but the last. So 64 becomes 128 and is written 80 01, while
// -65 becomes 129 and is written 81 01. Five bytes hold 35 bits, which makes 2^34 - 1 the largest
// value.
TEST_F(WideDeltaTest, NumbersAreZigzagSevenBitGroupsAfterThePreamble) {
  struct Case {
    std::int64_t value;
    std::string bytes;  // after the preamble
  } cases[] = {
      {0, std::string(1, '\0')},
      {1, "\x02"},
      {-1, "\x01"},
      {63, "\x7E"},
      {64, "\x80\x01"},
      {-65, "\x81\x01"},
      {0x7FFFFFFF, "\xFE\xFF\xFF\xFF\x0F"},
      {std::int64_t{1} << 32, "\x80\x80\x80\x80\x20"},
      {-(std::int64_t{1} << 33), "\xFF\xFF\xFF\xFF\x3F"},
      {(std::int64_t{1} << 34) - 1, "\xFE\xFF\xFF\xFF\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A chunk of 9 differs from the helper's default of 4, so the comparison also shows that the
    // preamble takes the writer's own chunk.
    DeltaWriter w(Wide(10, 10, 9), kInput);
    ASSERT_TRUE(w.PutNumber(c.value));
    EXPECT_EQ(Preamble(9) + c.bytes, w.streams().numberStream);
    EXPECT_TRUE(w.streams().bitsA.empty());
    EXPECT_TRUE(w.streams().bitsB.empty());
  }
  DeltaWriter w(Wide(10, 10), kInput);
  // Zigzag turns 2^34 into 2^35, one bit more than five groups hold. On the negative side -2^34
  // would still fit, as 2^35 - 1, so the first value refused there is one lower.
  EXPECT_FALSE(w.PutNumber(std::int64_t{1} << 34));
  EXPECT_FALSE(w.PutNumber(-(std::int64_t{1} << 34) - 1));
  // A refused number leaves nothing behind: the stream still ends after the preamble.
  EXPECT_EQ(Preamble(4), w.streams().numberStream);
  // The header marks it: runChunk 0, the writer's chunk in the preamble.
  const VersionHeader h = DeltaHeader(w.choices(), w.streams());
  EXPECT_EQ(kWideDeltaRunChunk, h.runChunk);
  EXPECT_EQ(0, h.deltaFlags);
}

TEST_F(WideDeltaTest, InstructionsRoundTrip) {
  struct Case {
    const char* what;
    DeltaChoices choices;
    std::function<void(DeltaWriter&)> build;
  } cases[] = {
      {"copies forward and back, literals added", [] {
         DeltaChoices c = Wide(36, 60);
         c.literalPeriod = 1;
         return c;
       }(),
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(10, 5, "XY"));
         // Address 0 lies before the place the first copy read from, so this jump is negative; the
         // next one goes forward and ends exactly at the input's last byte.
         EXPECT_TRUE(w.Copy(0, 10, "Z"));
         EXPECT_TRUE(w.Copy(30, 6));
       }},
      {"runs of both modes and copies from the output", Wide(36, 40, 3),
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Run("abcdefgh", ChunkMode::Plain));
         // Address 36 is output offset 0, so this repeats the eight bytes of the run just written.
         EXPECT_TRUE(w.Copy(36, 8));
         EXPECT_TRUE(w.Run("0123456", ChunkMode::Add));
         // Address 40 is output offset 4. By now 8 + 8 + 7 = 23 bytes are written, so offsets 4 to
         // 15 can all be read.
         EXPECT_TRUE(w.Copy(40, 12));
       }},
      {"plain literals with a period of 2", [] {
         DeltaChoices c = Wide(36, 30);
         c.deltaFlags = kPlainLiterals;
         c.literalPeriod = 2;
         return c;
       }(),
       [](DeltaWriter& w) {
         EXPECT_TRUE(w.Copy(1, 4, "pq"));
         EXPECT_TRUE(w.PeriodStep());
         EXPECT_TRUE(w.Copy(20, 3, "rs"));
         EXPECT_TRUE(w.Copy(5, 3, "tu"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sizes in the table are provisional. The header and the interpreter must get the exact
    // size, which is known only once the writer has built its output, so it is set in a copy of
    // the choices.
    DeltaChoices choices = c.choices;
    DeltaWriter w(choices, kInput);
    c.build(w);
    choices.expectedSize = static_cast<std::uint32_t>(w.output().size());
    const DeltaOutcome o = RunWide(scratch, kInput, DeltaHeader(choices, w.streams()), choices.expectedSize, w.streams());
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(w.output(), o.output);
    // Both sides are raw CRC registers, begun at kCrcRegisterStart and compared with no closing
    // step.
    EXPECT_EQ(CrcUpdate(kCrcRegisterStart, w.output().data(), w.output().size()), o.crc);
  }
}

TEST_F(WideDeltaTest, TheEncodersWideDeltasRebuildTheNewFile) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    std::string oldBytes(20000 + round * 5000, '\0');
    // Only the values 0 to 6 occur, so short matches turn up all over the input beside the long
    // true ones.
    for (char& ch : oldBytes) ch = static_cast<char>(rng() % 7);
    // The first 3000 bytes go and the first 2500 come back at the end. In round 0 that makes 17000
    // + 2500 = 19500 bytes, and the delta needs a long copy forward and then one back to address
    // 0.
    std::string newBytes = oldBytes.substr(3000) + oldBytes.substr(0, 2500);
    // Scattered single changes break up the long matches; the new values may lie outside 0 to 6.
    for (int k = 0; k < 50; ++k) newBytes[rng() % newBytes.size()] = static_cast<char>(rng());
    DeltaEncodeOptions options;
    options.wide = true;
    EncodedDelta delta;
    std::string error;
    ASSERT_TRUE(EncodeDelta(oldBytes, newBytes, options, &delta, &error)) << error;
    const VersionHeader h = DeltaHeader(delta.choices, delta.streams);
    ASSERT_EQ(kWideDeltaRunChunk, h.runChunk);
    const DeltaOutcome o = RunWide(scratch, oldBytes, h, static_cast<std::uint32_t>(newBytes.size()), delta.streams);
    EXPECT_EQ(0, o.result);
    // Compared as a bool, so that a failure prints the round and not two strings of some 20 KB or
    // more.
    EXPECT_TRUE(o.output == newBytes) << "round " << round;
    // Without the option the same pair gets the plain delta.
    ASSERT_TRUE(EncodeDelta(oldBytes, newBytes, DeltaEncodeOptions(), &delta, &error)) << error;
    EXPECT_NE(kWideDeltaRunChunk, DeltaHeader(delta.choices, delta.streams).runChunk);
  }
}

// An input of nearly 4 GiB, sparse: zeros but for the bytes at `marks`.
class SparseInput {
 public:
  // A constructor cannot return a failure, so callers must check made() before they use the file.
  // The file stays on disk when the object goes.
  SparseInput(const std::string& path, std::uint64_t size,
              const std::vector<std::pair<std::uint64_t, std::string>>& marks) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    // ftruncate gives the file its full length with zeros, and file systems with sparse files
    // allocate no blocks for them. The sizes used here need an off_t of 64 bits.
    made_ = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    // Once made_ is false the && skips pwrite, so a descriptor that failed to open is not written
    // to. A short write counts as a failure too.
    for (const auto& [at, bytes] : marks)
      made_ = made_ && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                           static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
  }
  bool made() const { return made_; }

 private:
  bool made_ = false;
};

TEST_F(WideDeltaTest, AddressesPast2GiBAnd4GiBAreReached) {
  // This is 2^32 - 16, so the addresses of the output, which follow those of the input, cross 2^32
  // at output offset 16.
  const std::uint32_t oldSize = 0xFFFFFFF0u;
  const std::uint64_t past2 = 0x80000010u, nearEnd = 0xFFFFFF00u;
  const std::string inputPath = scratch / "sparse";
  const SparseInput sparse(inputPath, oldSize, {{past2, "past two GiB...."}, {nearEnd, "near the end...."}});
  ASSERT_TRUE(sparse.made());
  // The writer sees only the marked bytes: a stand-in input with them at the same offsets is
  // out of reach of memory, so the deltas are written with the unchecked pieces.
  DeltaWriter w(Wide(oldSize, 64), {});
  // The second argument is the distance from where the previous copy stopped reading. The first
  // copy counts from address 0, so here it is the address itself.
  ASSERT_TRUE(w.PutCopy(16, static_cast<std::int64_t>(past2)));                       // from past 2^31
  ASSERT_TRUE(w.PutCopy(16, static_cast<std::int64_t>(nearEnd - (past2 + 16))));      // a jump of ~2 GiB
  // A run reads no source, so the next distance still counts from nearEnd + 16.
  ASSERT_TRUE(w.PutRun("abcd", {ChunkMode::Plain}));
  // Output offset 16 is source address 2^32: past what 32 bits hold.
  ASSERT_TRUE(w.PutCopy(16, static_cast<std::int64_t>(std::uint64_t{oldSize} + 16 - (nearEnd + 16))));
  // The last copy stopped at 2^32 + 16 and this one starts at 0x80000014, a distance of
  // -0x7FFFFFFC. Four bytes past the mark it finds " two GiB....", 12 bytes, which brings the
  // output to 16 + 16 + 4 + 16 + 12 = 64.
  ASSERT_TRUE(w.PutCopy(12, -static_cast<std::int64_t>(std::uint64_t{oldSize} + 32 - (past2 + 4))));  // back
  const VersionHeader h = DeltaHeader(w.choices(), w.streams());
  DeltaStep step(scratch, "", w.streams());
  DeltaFiles& files = const_cast<DeltaFiles&>(step.files());
  // The step was made over an empty input. Its handle is closed before the sparse file's handle
  // takes the place, or it would be lost.
  CloseFile(files.input);
  files.input = OpenFileRead(inputPath.c_str());
  ASSERT_NE(0u, files.input);
  files.wideDeltas = true;
  const std::string expected = std::string("past two GiB....near the end....abcd") + "near the end...." + " two GiB....";
  ASSERT_EQ(0, step.Apply(h, static_cast<std::uint32_t>(expected.size())));
  EXPECT_EQ(expected, step.OutputBytes());
}

// A length cut to 32 bits would turn 2^32 + 16 into 16, and the file could then pass for a version
// of 16 bytes. FileLength must report kFailedPosition instead.
TEST_F(WideDeltaTest, AFileOf4GiBOrMoreHasNoLengthAndMatchesNoVersion) {
  struct Case {
    std::uint64_t size;
    std::uint32_t length;
  } cases[] = {
      {0xFFFFFFFEu, 0xFFFFFFFEu},
      {std::uint64_t{1} << 32, kFailedPosition},
      {(std::uint64_t{1} << 32) + 16, kFailedPosition},  // not 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = scratch / "big";
    const SparseInput sparse(path, c.size, {});
    ASSERT_TRUE(sparse.made());
    const FileHandle file = OpenFileRead(path.c_str());
    ASSERT_NE(0u, file);
    EXPECT_EQ(c.length, FileLength(file));
    if (c.length == kFailedPosition) {
      // A version of the low 32 bits' size whose bytes are the file's first ones (zeros).
      const std::uint32_t low = static_cast<std::uint32_t>(c.size);
      // For 2^32 the low half is 0 and this string is empty; for 2^32 + 16 it holds 16 zeros, the
      // same as the file's first bytes. Size and CRC therefore fit if the length is cut.
      const std::string zeros(low, '\0');
      // Starts as true, so the check below holds only if Matches itself writes false.
      bool matches = true;
      ForgetKnownCrc();
      // The result 0 says that the comparison ran without an error; that the file is no match
      // comes back only through the flag.
      EXPECT_EQ(0, Matches(path, file, low, CrcUpdate(kCrcRegisterStart, zeros.data(), zeros.size()), 0, 0, &matches));
      EXPECT_FALSE(matches);
    }
    CloseFile(file);
    std::remove(path.c_str());
  }
}

// build writes instructions through the writer, then damage edits copies of the header and the
// streams. A damage that changes a stream's length must also correct the header, unless the
// disagreement is what it tests.
struct HostileCase {
  const char* what;
  std::function<void(DeltaWriter&)> build;
  std::function<void(VersionHeader*, DeltaStreams*)> damage;
  MessageNumber result;
  bool marked = true;
};

TEST_F(WideDeltaTest, HostileWideDeltasAreRefused) {
  const auto copy3 = [](DeltaWriter& w) { EXPECT_TRUE(w.Copy(0, 3)); };
  const auto none = [](VersionHeader*, DeltaStreams*) {};
  // Faults of layout give kMsgPatchBroken, addresses out of reach kMsgDiskFull, and lengths past
  // the expected 10 bytes kMsgCrcMismatch. A copy of 4 bytes from 34 would end at 38, past the
  // input's 36; one from 36 asks for output offset 0 while nothing is written. For the copy of
  // nearly 16 GiB, index 8 + 4 is the fifth byte of the first number after the preamble, and 0x7F
  // there raises the length to 2^34 - 1. A negative number begins a run, hence 1 - 2^34 for the
  // longest.
  const HostileCase cases[] = {
      {"a wide delta in a patch without the bit", copy3, none, kMsgPatchBroken, false},
      {"a header marked wide over plain streams", copy3,
       [](VersionHeader* h, DeltaStreams* s) {
         DeltaWriter plain(DeltaChoices{36, 10, 0, 0, 4}, kInput);
         EXPECT_TRUE(plain.Copy(0, 3));
         *s = plain.streams();
         SetStreamLengths(*s, h);
         // With bytes counted in BitStreamB the header would be refused for that alone; at 0 the
         // refusal has to come from the missing preamble.
         h->bitsBLength = 0;
       },
       kMsgPatchBroken},
      {"another magic", copy3, [](VersionHeader*, DeltaStreams* s) { s->numberStream[3] = 'X'; }, kMsgPatchBroken},
      {"another layout version", copy3, [](VersionHeader*, DeltaStreams* s) { s->numberStream[4] = 2; },
       kMsgPatchBroken},
      {"a run chunk of 0 in the preamble", copy3, [](VersionHeader*, DeltaStreams* s) { s->numberStream[5] = 0; },
       kMsgPatchBroken},
      {"a reserved byte set", copy3, [](VersionHeader*, DeltaStreams* s) { s->numberStream[7] = 1; },
       kMsgPatchBroken},
      {"a preamble cut short", copy3,
       [](VersionHeader* h, DeltaStreams* s) {
         // The header's length is cut along with the stream, so the two agree and only the
         // preamble's own size is at fault.
         s->numberStream.resize(6);
         h->numberLength = 6;
       },
       kMsgPatchBroken},
      {"kSpanOldPlusNew set", copy3, [](VersionHeader* h, DeltaStreams*) { h->deltaFlags |= kSpanOldPlusNew; },
       kMsgPatchBroken},
      {"bytes in BitStreamB", copy3,
       [](VersionHeader* h, DeltaStreams* s) {
         s->bitsB = "\x01";
         h->bitsBLength = 1;
       },
       kMsgPatchBroken},
      {"a number of six bytes", [](DeltaWriter& w) { for (int i = 0; i < 5; ++i) w.PutNumberByte(0x80); },
       [](VersionHeader* h, DeltaStreams* s) {
         // The five bytes before it all have 0x80 set, so the number goes on into this sixth byte,
         // which would end it properly if six were allowed.
         s->numberStream.push_back('\x00');
         h->numberLength += 1;
       },
       kMsgPatchBroken},
      {"a number cut short", [](DeltaWriter& w) { w.PutNumberByte(0x86); }, none, kMsgPatchBroken},
      {"a copy past the input's end", [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(4, 34)); }, none, kMsgDiskFull},
      {"a copy far past the input, beyond 4 GiB",
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(4, std::int64_t{5} << 30)); }, none, kMsgDiskFull},
      {"a copy before address 0", [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(4, -(std::int64_t{1} << 33))); },
       none, kMsgDiskFull},
      {"a copy from output not written yet", [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(4, 36)); }, none,
       kMsgDiskFull},
      {"a copy longer than the expected size", [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(11, 0)); }, none,
       kMsgCrcMismatch},
      {"a copy of nearly 16 GiB", [](DeltaWriter& w) { EXPECT_TRUE(w.PutCopy(0xFFFFFFFFu, 0)); },
       [](VersionHeader*, DeltaStreams* s) { s->numberStream[8 + 4] = 0x7F; }, kMsgCrcMismatch},
      {"a run longer than the expected size",
       [](DeltaWriter& w) { EXPECT_TRUE(w.PutRun(std::string(11, 'r'), std::vector<ChunkMode>(2, ChunkMode::Plain))); },
       none, kMsgCrcMismatch},
      {"a run of nearly 16 GiB", [](DeltaWriter& w) { EXPECT_TRUE(w.PutNumber(1 - (std::int64_t{1} << 34))); }, none,
       kMsgCrcMismatch},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    DeltaWriter w(Wide(36, 10), kInput);
    c.build(w);
    DeltaStreams streams = w.streams();
    // Made from the streams while they are still whole, so the header is right but for what damage
    // changes next.
    VersionHeader h = DeltaHeader(w.choices(), streams);
    c.damage(&h, &streams);
    const DeltaOutcome o = RunWide(scratch, kInput, h, 10, streams, c.marked);
    EXPECT_EQ(c.result, o.result);
    // A refusal comes before anything is written: even the copy from 34, whose first two bytes
    // exist, leaves no output.
    EXPECT_TRUE(o.output.empty()) << o.output;
  }
  // And the plain delta in a patch with the bit reads as it always did.
  DeltaWriter plain(DeltaChoices{36, 3, 0, 0, 4}, kInput);
  ASSERT_TRUE(plain.Copy(7, 3));
  const DeltaOutcome o = RunWide(scratch, kInput, DeltaHeader(plain.choices(), plain.streams()), 3, plain.streams());
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("789", o.output);
}

class WideScriptTest : public FaultFreeTest {
 protected:
  // Runs after a failed ASSERT as well, so no test leaves the global Container open for the next.
  // The scratch folder is a member and goes only after this, when the container is already closed.
  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }
  ScratchFolder scratch;
};

TEST_F(WideScriptTest, TheReaderTakesAWideHeaderOnlyWithTheBit) {
  DeltaWriter w(Wide(36, 3), kInput);
  ASSERT_TRUE(w.Copy(0, 3));
  PatchedFileRecord record;
  record.fileName = "f";
  ScriptVersion version;
  // The cast assigns only the DeltaStreams part of the version; its other fields are set one by
  // one below.
  static_cast<DeltaStreams&>(version) = w.streams();
  version.oldSize = 36;
  version.runChunk = kWideDeltaRunChunk;
  record.versions.push_back(version);
  // Each variant changes one thing in a version that is read with the bit, so its refusal has a
  // single cause.
  ScriptVersion spanning = version;
  spanning.deltaFlags = kSpanOldPlusNew;
  ScriptVersion withBitsB = version;
  withBitsB.bitsB = "\x01";
  ScriptVersion shortNumbers = version;
  shortNumbers.numberStream.resize(kWidePreambleSize - 1);
  struct Case {
    const char* what;
    ScriptVersion version;
    // The feature bits count only when this is true: the fourth case has the bit set and is still
    // refused.
    bool bodyChecked;
    std::uint32_t features;
    bool read;
  } cases[] = {
      {"with the bit", version, true, kFeatureWideDelta, true},
      {"with the bit among others", version, true, kFeatureWideDelta | kFeatureLzma2Body, true},
      {"without the bit", version, true, kFeatureLzma2Body, false},
      {"the bit of a record that did not check", version, false, kFeatureWideDelta, false},
      {"kSpanOldPlusNew", spanning, true, kFeatureWideDelta, false},
      {"BitStreamB bytes", withBitsB, true, kFeatureWideDelta, false},
      {"NumberStream shorter than the preamble", shortNumbers, true, kFeatureWideDelta, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatchedFileRecord r = record;
    r.versions[0] = c.version;
    LoadScript(scratch, Encoded(r));
    // Set after LoadScript and before ReadRecord, which takes both values from the global
    // Container and not from its arguments.
    Container.bodyChecked = c.bodyChecked;
    Container.integrity.features = c.features;
    RecordKind kind = RecordKind::kEndOfGroup;
    EXPECT_EQ(c.read, ReadRecord(&kind));
  }
}

}  // namespace
