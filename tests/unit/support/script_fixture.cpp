#include "support/script_fixture.h"

#include <cstring>

#include "container/container.h"
#include "format/crc.h"
#include "maker/encoder/version_encoder.h"
#include "maker/writers/container_writer.h"
#include "messages/progress_log.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// Puts the container at an offset other than 0, so opening has to locate it within the file.
const char kStub[] = "MZ stub program bytes before the container";

// Shared by the Encoded overloads, which differ just in the append function. A refused record
// fails the test with the encoder's error text, and the bytes gathered so far are returned.
template <typename Record, typename Append>
std::string EncodeWith(const Record& record, Append append) {
  std::string bytes, error;
  EXPECT_TRUE(append(&bytes, record, &error)) << error;
  return bytes;
}

bool utf8Patches = false;

}  // namespace

ScopedUtf8Patches::ScopedUtf8Patches(bool utf8) : before_(utf8Patches) {
  if (utf8) utf8Patches = true;
}

ScopedUtf8Patches::~ScopedUtf8Patches() { utf8Patches = before_; }

MessageNumber OpenBuiltContainer(const ScratchFolder& scratch, const ContainerContents& contents) {
  std::vector<std::uint8_t> container;
  std::string error;
  EXPECT_TRUE(BuildContainer(contents, &container, &error)) << error;
  const std::string path = scratch / "Patchname.exe";
  WriteFile(path, "MZ stub" + std::string(container.begin(), container.end()));
  std::strcpy(ProgramPath, path.c_str());
  ClosePatchContainer();
  return OpenPatchContainer();
}

void LoadScript(const ScratchFolder& scratch, const std::string& scriptBytes) {
  ClosePatchContainer();
  ContainerContents contents;
  contents.firstText = "first";
  contents.description = "fixture";
  contents.script = scriptBytes;
  contents.codec = BodyCodec::kStored;
  if (utf8Patches) contents.features |= kFeatureUtf8Texts;
  std::vector<std::uint8_t> container;
  std::string error;
  ASSERT_TRUE(BuildContainer(contents, &container, &error)) << error;

  const std::string path = scratch / "Patchname.exe";
  WriteFile(path, std::string(kStub) + std::string(container.begin(), container.end()));
  ASSERT_LT(path.size(), kPathCapacity);
  std::strcpy(ProgramPath, path.c_str());
  ASSERT_EQ(0, OpenPatchContainer());
  ASSERT_NE(0u, Container.scriptStart);
  ASSERT_EQ(Container.scriptStart, FilePosition(Container.workingFile));
}

std::string WorkingFileBytes(std::uint32_t offset, std::uint32_t length) {
  // Saved and restored around the read, so a test can look at the file without moving the place
  // where the script is being read.
  const std::uint32_t position = FilePosition(Container.workingFile);
  std::string bytes(length, '\0');
  SeekFromStart(Container.workingFile, offset);
  if (length > 0) {
    EXPECT_TRUE(ReadBlock(Container.workingFile, &bytes[0], length));
  }
  SeekFromStart(Container.workingFile, position);
  return bytes;
}

std::string Encoded(const PatchedFileRecord& record) { return EncodeWith(record, AppendPatchedFile); }
std::string Encoded(const AddedFileRecord& record) { return EncodeWith(record, AppendAddedFile); }
std::string Encoded(const ObsoleteFileRecord& record) {
  return EncodeWith(record, AppendObsoleteFile);
}
std::string Encoded(const RegistryBlockRecord& record) {
  return EncodeWith(record, AppendRegistryBlock);
}

std::string ScriptOf(const std::vector<ScriptGroup>& groups) {
  std::string script, error;
  EXPECT_TRUE(BuildScript(groups, &script, &error)) << error;
  return script;
}

std::string SingleGroupScript(const std::string& records) {
  ScriptGroup group;
  group.backupFolderName = "backup";
  group.records = records;
  return ScriptOf({group});
}

std::string FromHex(const std::string& hex) {
  std::string bytes, digits;
  for (char c : hex) {
    // Spaces are skipped wherever they stand, so "4D 5A" and "4D5A" both give the two bytes 0x4D
    // 0x5A.
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  EXPECT_TRUE(digits.empty()) << "odd number of hex digits in " << hex;
  return bytes;
}

std::string Added(const std::string& name, const std::string& contents) {
  AddedFileRecord record;
  record.fileName = name;
  record.contents = contents;
  return Encoded(record);
}

// The record holds a single version, the delta from oldBytes to newBytes. Its checksum is the CRC
// register as CrcUpdate leaves it after the new bytes, with no further step applied here.
std::string Patched(const std::string& name, const std::string& oldBytes, const std::string& newBytes) {
  PatchedFileRecord record;
  record.fileName = name;
  record.newCrc = CrcUpdate(kCrcRegisterStart, newBytes.data(), newBytes.size());
  record.newSize = static_cast<std::uint32_t>(newBytes.size());
  ScriptVersion version;
  std::string error;
  EXPECT_TRUE(EncodeVersionDelta(oldBytes, newBytes, &version, &error)) << error;
  record.versions.push_back(version);
  return Encoded(record);
}

std::string Obsolete(const std::string& name) { return Encoded(ObsoleteFileRecord{name}); }

// Sets just the fields that opening a key needs; the others keep the defaults of
// RegistryOperation.
RegistryOperation OpenKey(std::uint32_t root, const std::string& subKey) {
  RegistryOperation op;
  op.code = kOpOpenKey;
  op.rootKey = root;
  op.subKey = subKey;
  return op;
}

RegistryOperation SetValue(const std::string& name, std::uint32_t type, const std::string& data) {
  RegistryOperation op;
  op.code = kOpSetValue;
  op.valueName = name;
  op.valueType = type;
  op.data = data;
  return op;
}
