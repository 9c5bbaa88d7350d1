// Registry blocks through whole runs against the posix registry store: the condition value,
// the keys the operations open, the values they write with their exact types and bytes, every
// failure number, and what stays written when a block fails.
#include <optional>
#include <utility>

#include "container/container.h"
#include "engine/apply_run.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// Drives whole patch runs whose script carries a registry block, then compares the run's result
// number and the registry store with what is expected. A test writes the store as REGEDIT4 text in
// a scratch folder, builds a block from a condition value and a list of operations, and hands its
// encoded bytes to a run that loads the script and calls ApplyRun. Afterwards the values are read
// back through the platform layer's registry calls, type and bytes together. The store path, the
// engine state and armed faults are shared by the whole process, so set-up must come before a run
// and they must be put back afterwards.
constexpr std::uint32_t kHklm = 0x80000002;
constexpr std::uint32_t kHkcu = 0x80000001;
constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7;

// The values differ in what a condition check can trip over. The dword text is hexadecimal:
// 00000100 is 256, stored low byte first as 00 01 00 00, so its first byte is 0, while 257 is 01
// 01 00 00. The key under HKEY_CURRENT_USER is there without values so that an operation can open
// it. The blank line at the end lets a test append a further section.
const char kStore[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Acme]\n"
    "\"InstallPath\"=\"C:\\\\App\"\n"
    "\"Empty\"=\"\"\n"
    "\"Dword256\"=dword:00000100\n"
    "\"Dword257\"=dword:00000101\n"
    "\"NoBytes\"=hex:\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Acme\\Settings]\n"
    "\"Kept\"=\"as it was\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Acme]\n"
    "\n";

// Sets nothing but the code, which is enough for codes such as 9 and 255 that the block is
// expected to skip without reading anything after them.
RegistryOperation Code(std::uint8_t code) {
  RegistryOperation op;
  op.code = code;
  return op;
}

// The condition is always looked up under HKEY_LOCAL_MACHINE; the operations name their own roots.
// The list carries no end marker, because encoding the record supplies it: an empty list gives a
// block with only OpEnd.
RegistryBlockRecord Block(const std::string& conditionValue, const std::vector<RegistryOperation>& operations,
                          const std::string& conditionKey = "Software\\Acme") {
  RegistryBlockRecord block;
  block.rootKey = kHklm;
  block.subKey = conditionKey;
  block.valueName = conditionValue;
  block.trimCount = 7;
  block.operations = operations;
  return block;
}

using Value = std::pair<std::uint32_t, std::string>;  // type, bytes

// The members are destroyed only after TearDown has run, so the container is closed and the store
// path cleared while the scratch folder object still exists.
class RegistryBlockTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    WriteFile(scratch / "registry.reg", kStore);
    SetRegistryStorePath(scratch / "registry.reg");
    WriteFile(scratch / "root/placeholder", "");
  }
  void TearDown() override {
    ClosePatchContainer();
    SetRegistryStorePath("");
    FaultFreeTest::TearDown();
  }

  // Resets the engine first, since a reset after setting TargetFolder could undo it. It can be
  // called several times in one test, but it does not restore the registry store: values written
  // by an earlier run stay until the test writes the store file again.
  MessageNumber Run(const std::string& records) {
    ResetEngineState();
    TargetFolder = scratch / "root";
    LoadScript(scratch, SingleGroupScript(records));
    return ApplyRun();
  }

  // Gives nullopt both for a missing key and for a missing value, but a value of no bytes comes
  // back as its type with an empty string, so the two can be told apart. Terminators count as
  // data: "text" written with its ending 0 is read as 5 bytes.
  std::optional<Value> Read(std::uint32_t root, const std::string& subKey, const std::string& name) {
    const RegistryKey key = OpenRegistryKey(root, subKey.c_str(), kKeyRead);
    if (key == 0) return std::nullopt;
    std::string buffer(4096, '\0');
    // The size goes in as the buffer's capacity and comes back as the number of bytes in the
    // value, which is where the buffer is cut.
    std::uint32_t type = 0, size = static_cast<std::uint32_t>(buffer.size());
    // The outcome is kept in a variable so that the key is closed on both ways out.
    const bool found = QueryRegistryValue(key, name.c_str(), &type, &buffer[0], &size);
    CloseRegistryKey(key);
    if (!found) return std::nullopt;
    return Value{type, buffer.substr(0, size)};
  }

  bool KeyExists(std::uint32_t root, const std::string& subKey) {
    const RegistryKey key = OpenRegistryKey(root, subKey.c_str(), kKeyRead);
    CloseRegistryKey(key);
    return key != 0;
  }
};

// Each case guards the same write with another condition value. The written key exists in the
// store, so the condition alone decides whether the value appears.
TEST_F(RegistryBlockTest, TheConditionValueMustExistAndNotBeEmpty) {
  // The length 4 takes in the terminator of "yes", which is part of a string value's data.
  const std::vector<RegistryOperation> write = {OpenKey(kHklm, "Software\\Acme\\Settings"),
                                                SetValue("Written", kRegSz, std::string("yes", 4))};
  struct Case {
    const char* what;
    std::string key, value;
    std::size_t bigValueSize;  // a binary value "Value" of this many bytes under ...\Big
    MessageNumber result;
  } cases[] = {
      {"a path", "Software\\Acme", "InstallPath", 0, 0},
      {"a DWORD whose lowest byte is not 0", "Software\\Acme", "Dword257", 0, 0},
      // right after a value whose first byte is not 0: judged by its size, not the buffer
      {"a value of no bytes", "Software\\Acme", "NoBytes", 0, 40},
      {"1001 bytes", "Software\\Acme\\Big", "Value", 1001, 0},
      {"a missing value", "Software\\Acme", "Missing", 0, kResultRegistryConditionUnmet},
      {"a missing key", "Software\\Nobody", "InstallPath", 0, kResultRegistryConditionUnmet},
      {"an empty string", "Software\\Acme", "Empty", 0, kResultRegistryConditionUnmet},
      {"a DWORD of 256, lowest byte 0", "Software\\Acme", "Dword256", 0, kResultRegistryConditionUnmet},
      {"1002 bytes, more than the buffer", "Software\\Acme\\Big", "Value", 1002, kResultRegistryConditionUnmet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string store = kStore;
    if (c.bigValueSize > 0) {
      // Each byte is 01, so the first byte never makes the condition fail and the size alone
      // decides: 1001 bytes pass, 1002 do not. For 1001 the loop adds 1000 more bytes to this
      // first one.
      std::string hex = "01";
      for (std::size_t i = 1; i < c.bigValueSize; ++i) hex += ",01";
      store += "[HKEY_LOCAL_MACHINE\\Software\\Acme\\Big]\n\"Value\"=hex:" + hex + "\n";
    }
    // Written anew for each case, or the value from an earlier successful case would still be
    // there and hide a failed condition.
    WriteFile(scratch / "registry.reg", store);
    EXPECT_EQ(c.result, Run(Encoded(Block(c.value, write, c.key))));
    // Compares two truth values, so it fails both when a refused block wrote something and when an
    // accepted one wrote nothing.
    EXPECT_EQ(c.result == 0, Read(kHklm, "Software\\Acme\\Settings", "Written").has_value())
        << "nothing is written after a failed condition";
  }
}

// The cases show that a block is carried out step by step and never undone: a failure on a later
// operation leaves the values written before it. They also show that an open moves the target of
// the following writes, that an unassigned type such as 0x1234 is stored as given, and that 1001
// data bytes are the most one value may have.
TEST_F(RegistryBlockTest, OperationsOpenKeysAndWriteExactTypesAndBytes) {
  struct Case {
    const char* what;
    std::vector<RegistryOperation> operations;
    MessageNumber result;
    // A nullopt here means that the value must be absent, as "B" must be under Settings once the
    // block has switched to another key. Values that are not listed are not checked.
    std::vector<std::pair<std::string, std::optional<Value>>> settings;  // values of ...\Settings
    std::optional<Value> user;                                           // HKCU\Software\Acme "B"
  } cases[] = {
      {"only OpEnd", {}, 0, {{"A", std::nullopt}, {"Kept", Value{kRegSz, std::string("as it was", 10)}}}, std::nullopt},
      {"two values into one key",
       {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegSz, std::string("text", 5)),
        SetValue("Kept", kRegDword, std::string("\x2a\0\0\0", 4))},
       0,
       {{"A", Value{kRegSz, std::string("text", 5)}}, {"Kept", Value{kRegDword, std::string("\x2a\0\0\0", 4)}}},
       std::nullopt},
      {"a switch of keys between them",
       {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegMultiSz, std::string("a\0b\0\0", 5)),
        OpenKey(kHkcu, "Software\\Acme"), SetValue("B", 0x1234, "\x01\x02\xff")},
       0,
       {{"A", Value{kRegMultiSz, std::string("a\0b\0\0", 5)}}, {"B", std::nullopt}},
       Value{0x1234, "\x01\x02\xff"}},
      {"codes 9 and 255 skipped alone",
       {Code(9), OpenKey(kHklm, "Software\\Acme\\Settings"), Code(255), Code(9), SetValue("A", kRegBinary, "\x01")},
       0,
       {{"A", Value{kRegBinary, "\x01"}}},
       std::nullopt},
      {"dataLength 0", {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegSz, "")}, 0,
       {{"A", Value{kRegSz, ""}}}, std::nullopt},
      {"1001 data bytes", {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegBinary, std::string(1001, 'x'))}, 0,
       {{"A", Value{kRegBinary, std::string(1001, 'x')}}}, std::nullopt},
      {"1002 data bytes after a good write",
       {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegSz, std::string("first", 6)),
        SetValue("Kept", kRegBinary, std::string(1002, 'x'))},
       kMsgPatchBroken,
       {{"A", Value{kRegSz, std::string("first", 6)}}, {"Kept", Value{kRegSz, std::string("as it was", 10)}}},
       std::nullopt},
      {"a write before any OpOpenKey goes to the read-only condition key",
       {SetValue("A", kRegSz, std::string("x", 2))}, kMsgRegistryAccessFailed, {{"A", std::nullopt}}, std::nullopt},
      {"a key that does not exist, after a good write",
       {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegSz, std::string("stays", 6)),
        OpenKey(kHklm, "Software\\Acme\\Missing"), SetValue("B", kRegSz, std::string("never", 6))},
       kMsgRegistryAccessFailed,
       {{"A", Value{kRegSz, std::string("stays", 6)}}, {"B", std::nullopt}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(scratch / "registry.reg", kStore);
    // The condition holds in all these cases, so the result comes from the operations alone.
    EXPECT_EQ(c.result, Run(Encoded(Block("InstallPath", c.operations))));
    for (const auto& [name, expected] : c.settings) {
      EXPECT_EQ(expected, Read(kHklm, "Software\\Acme\\Settings", name)) << name;
    }
    EXPECT_EQ(c.user, Read(kHkcu, "Software\\Acme", "B"));
    EXPECT_FALSE(KeyExists(kHklm, "Software\\Acme\\Missing")) << "no key is ever created";
  }

  // Nothing at all was written for a block with only OpEnd: the store is byte for byte as it was.
  WriteFile(scratch / "registry.reg", kStore);
  EXPECT_EQ(0, Run(Encoded(Block("InstallPath", {}))));
  // Comparing the text instead of single values also catches a store that was saved again with the
  // same values in another layout.
  EXPECT_EQ(kStore, ReadFile(scratch / "registry.reg"));
}

// In a UTF-8 patch a string value's data is UTF-8 text: written as it is (the win32 layer
// writes it as UTF-16), and a string of bytes that is no UTF-8 is a damaged block, refused
// before it is written. Binary data is bytes in either form, and a Big5 patch writes the same
// bytes as they are.
TEST_F(RegistryBlockTest, AUtf8PatchsStringDataIsWellFormedUtf8) {
  // The lengths include the terminator: 12 bytes of text and a 0 make 13. C0 AE is a two-byte form
  // of the full stop, U+002E, which UTF-8 allows only as the single byte 2E.
  const std::string text("Mise \xC3\xA0 jour", 13), notUtf8("\xC0\xAE", 3);
  const struct {
    const char* what;
    bool utf8;
    std::uint32_t type;
    std::string data;
    MessageNumber result;
  } cases[] = {
      {"UTF-8 text", true, kRegSz, text, 0},
      {"UTF-8 in a multi-string", true, kRegMultiSz, std::string("\xD0\x96\0b\0\0", 6), 0},
      {"an overlong form", true, kRegSz, notUtf8, kMsgPatchBroken},
      {"a surrogate in an expandable string", true, kRegExpandSz, std::string("\xED\xA0\x80", 4), kMsgPatchBroken},
      {"the same bytes as binary data", true, kRegBinary, notUtf8, 0},
      {"the same bytes in a Big5 patch", false, kRegSz, notUtf8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(scratch / "registry.reg", kStore);
    // Stays in force to the end of the iteration, so the block is encoded and run under the same
    // form.
    const ScopedUtf8Patches form(c.utf8);
    EXPECT_EQ(c.result,
              Run(Encoded(Block("InstallPath", {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", c.type, c.data)}))));
    ClosePatchContainer();
    const std::optional<Value> expected =
        c.result == 0 ? std::optional<Value>(Value{c.type, c.data}) : std::nullopt;
    // Checks both sides at once: accepted data must come back with its type and bytes unchanged,
    // and refused data must have left no value.
    EXPECT_EQ(expected, Read(kHklm, "Software\\Acme\\Settings", "A"));
  }
}

TEST_F(RegistryBlockTest, ABlockThatEndsWithTheWorkingFileGives1) {
  // The block's own length covers only part of an OpSetValue, and the handler reads on past
  // it: the script's last byte (EndOfGroup) and then the end of the working file.
  std::string block, error;
  // The block is put together by hand because its last operation has to break off inside a field,
  // while the encoded records hold whole operations.
  AppendU32(&block, kHklm);
  ASSERT_TRUE(AppendScriptString(&block, "Software\\Acme", &error));
  ASSERT_TRUE(AppendScriptString(&block, "InstallPath", &error));
  AppendU32(&block, 0);
  AppendU8(&block, 0);
  AppendU8(&block, kOpOpenKey);
  AppendU32(&block, kHklm);
  ASSERT_TRUE(AppendScriptString(&block, "Software\\Acme\\Settings", &error));
  AppendU8(&block, kOpSetValue);
  ASSERT_TRUE(AppendScriptString(&block, "A", &error));
  AppendU16(&block, kRegSz);  // half of valueType
  std::string record;
  AppendU8(&record, KindByte(RecordKind::kRegistryBlock));
  // The length matches the bytes that are really there, so the record itself is consistent and
  // only the operation inside it is cut short.
  AppendU32(&record, static_cast<std::uint32_t>(block.size()));
  EXPECT_EQ(kMsgPatchBroken, Run(record + block));
  EXPECT_FALSE(Read(kHklm, "Software\\Acme\\Settings", "A").has_value());
}

TEST_F(RegistryBlockTest, RefusedWritesGive41) {
  // The same bytes serve all three runs below, each of which builds its script from them again.
  const std::string records = Encoded(Block(
      "InstallPath", {OpenKey(kHklm, "Software\\Acme\\Settings"), SetValue("A", kRegSz, std::string("a", 2)),
                      SetValue("B", kRegSz, std::string("b", 2))}));
  // Counts the run's registry writes: "A" is the first and succeeds, "B" is the second and is
  // refused. "A" must still be there afterwards.
  ArmFault(FaultKind::RegistrySet, 2);
  EXPECT_EQ(kMsgRegistryAccessFailed, Run(records));
  EXPECT_EQ((Value{kRegSz, std::string("a", 2)}), Read(kHklm, "Software\\Acme\\Settings", "A"));
  EXPECT_FALSE(Read(kHklm, "Software\\Acme\\Settings", "B").has_value());
  DisarmFaults();

  // The second open is the block's OpOpenKey (the first is the condition's).
  ArmFault(FaultKind::RegistryOpen, 2);
  EXPECT_EQ(kMsgRegistryAccessFailed, Run(records));
  DisarmFaults();
  // The first query is the one for the condition value. When it fails, the block counts as having
  // an unmet condition, not as a failed registry access.
  ArmFault(FaultKind::RegistryQuery, 1);
  EXPECT_EQ(kResultRegistryConditionUnmet, Run(records));
}

TEST_F(RegistryBlockTest, AFailedBlockRollsBackTheFilesAndLeavesItsValues) {
  // Two groups: the first block succeeds, the second fails halfway. The committed file goes
  // back to its old version; both blocks' values that were written stay.
  WriteFile(scratch / "root/a.txt", "old a");
  AddedFileRecord added;
  added.fileName = "a.txt";
  added.contents = "new a";
  ScriptGroup first;
  first.backupFolderName = "backup";
  first.records = Encoded(added) +
                  Encoded(Block("InstallPath", {OpenKey(kHklm, "Software\\Acme\\Settings"),
                                                SetValue("First", kRegSz, std::string("1", 2))}));
  // Copies the first group, backup folder name included, so only the location and the records have
  // to be replaced.
  ScriptGroup second = first;
  second.location.kind = 9;  // the same root as the first group
  // The write of "B" comes before the open that fails, so the block stops with one value already
  // stored.
  second.records = Encoded(Block("InstallPath", {OpenKey(kHkcu, "Software\\Acme"), SetValue("B", kRegSz, std::string("2", 2)),
                                                 OpenKey(kHkcu, "Software\\Missing")}));
  // Takes the same steps as Run, which cannot be used here because it wraps its records in a
  // single group.
  ResetEngineState();
  TargetFolder = scratch / "root";
  LoadScript(scratch, ScriptOf({first, second}));
  EXPECT_EQ(kMsgRegistryAccessFailed, ApplyRun());
  EXPECT_EQ("old a", ReadFile(scratch / "root/a.txt"));
  EXPECT_FALSE(PathExists(scratch / "root/backup"));
  EXPECT_FALSE(PathExists(scratch / "root/PATCH0.TMP"));
  EXPECT_FALSE(PathExists(scratch / "root/PATCH1.TMP")) << "the second group's, which staged nothing";
  EXPECT_EQ((Value{kRegSz, std::string("1", 2)}), Read(kHklm, "Software\\Acme\\Settings", "First"));
  EXPECT_EQ((Value{kRegSz, std::string("2", 2)}), Read(kHkcu, "Software\\Acme", "B"));
  std::string big5;
  // The recorded lines are Big5, so the expected text has to be converted from this source's UTF-8
  // before it can be found in them.
  ASSERT_TRUE(Utf8ToBig5("無法正確的存取系統登錄值", &big5));
  bool logged = false;
  // Looks for the message inside each line, as a line may hold more than the message text.
  for (const std::string& line : recorder->lines) logged = logged || line.find(big5) != std::string::npos;
  EXPECT_TRUE(logged) << "message 41 is logged";
}

}  // namespace
