// Puts patch script bytes into the working file the way the program finds them: inside a
// container appended to a stub program file, opened with OpenPatchContainer. Also encodes the
// maker's script records for fixtures, failing the test when the writer refuses one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/message_numbers.h"
#include "maker/writers/container_writer.h"
#include "maker/writers/script_writer.h"
#include "test_support.h"

// Writes a program file "Patchname.exe" into `scratch` (a stub, then a container holding a
// short first text, a short description and `scriptBytes`), points ProgramPath at it and opens
// it; any container opened before is closed first. Afterwards Container.workingFile is
// positioned at Container.scriptStart, which is not 0. Fails the test (fatally) when the
// container cannot be built or opened. The caller closes it with ClosePatchContainer.
void LoadScript(const ScratchFolder& scratch, const std::string& scriptBytes);

// Writes a program file "Patchname.exe" into `scratch` (a stub, then the container the maker
// builds of `contents`), points ProgramPath at it and opens it, closing any container opened
// before: OpenPatchContainer's result. A container the writer refuses fails the test.
MessageNumber OpenBuiltContainer(const ScratchFolder& scratch, const ContainerContents& contents);

// While one lives, LoadScript's containers carry kFeatureUtf8Texts: the script's names are
// read as UTF-8 (Utf8Names), so that a test's tables of names run on a UTF-8 patch as well.
// With `utf8` false it changes nothing, so that a test can take the form as a parameter.
class ScopedUtf8Patches {
 public:
  explicit ScopedUtf8Patches(bool utf8);
  ~ScopedUtf8Patches();
  ScopedUtf8Patches(const ScopedUtf8Patches&) = delete;
  ScopedUtf8Patches& operator=(const ScopedUtf8Patches&) = delete;

 private:
  bool before_;
};

// `length` bytes of the working file from `offset`; the working-file position is kept.
std::string WorkingFileBytes(std::uint32_t offset, std::uint32_t length);

// The bytes of one record, or of a whole script; a refused record fails the test.
std::string Encoded(const PatchedFileRecord& record);
std::string Encoded(const AddedFileRecord& record);
std::string Encoded(const ObsoleteFileRecord& record);
std::string Encoded(const RegistryBlockRecord& record);
std::string ScriptOf(const std::vector<ScriptGroup>& groups);
// Bytes from hexadecimal text such as "05 61 62"; blanks are ignored.
std::string FromHex(const std::string& hex);
// The encoded AddedFile record of `name` with these contents.
std::string Added(const std::string& name, const std::string& contents);
// The encoded PatchedFile record of `name` with one old version, its delta made by the maker's
// encoder; and the ObsoleteFile record of `name`.
std::string Patched(const std::string& name, const std::string& oldBytes, const std::string& newBytes);
std::string Obsolete(const std::string& name);
// Registry block operations: open a key, set a value.
RegistryOperation OpenKey(std::uint32_t root, const std::string& subKey);
RegistryOperation SetValue(const std::string& name, std::uint32_t type, const std::string& data);

// A script of one GivenFolder group with the backup folder "backup" and these records.
std::string SingleGroupScript(const std::string& records);
