// Reads the fields of the patch script from the working file (Container.workingFile) at its
// current position: the one reader of script bytes, beneath the engine's record reader and
// the staging handlers that read a record's data (registry blocks). Every read goes through
// ReadBlock, so a read that meets the end of the working file fails; after a failed read the
// position is unspecified and nothing more is read. The byte layout is in format/script_layout.h.
#pragma once

#include <cstdint>
#include <string>

// `count` bytes into `buffer`; false when they cannot all be read.
bool ReadScriptBytes(void* buffer, std::uint32_t count);

// Little-endian integers. Return false when the bytes cannot all be read.
bool ReadU8(std::uint8_t* out);
bool ReadU16(std::uint16_t* out);
bool ReadU32(std::uint32_t* out);

// A ScriptString: the length byte, then that many bytes, all consumed; *out receives them up
// to the first NUL. Returns false when either read fails (*out is then left unchanged).
bool ReadScriptString(std::string* out);

// The head of a registry block, at its first byte: the value that must exist before anything
// is written (rootKey, subKey, valueName), then trimCount and reserved, read and not used.
struct RegistryCondition {
  std::uint32_t rootKey = 0;
  std::string subKey;
  std::string valueName;
  std::uint32_t trimCount = 0;
  std::uint8_t reserved = 0;
};
bool ReadRegistryCondition(RegistryCondition* out);

// One operation of a registry block up to its data: the code, then rootKey and subKey for
// kOpOpenKey, or valueName, valueType and dataLength for kOpSetValue (the caller reads the
// dataLength bytes that follow); any other code has nothing after it. False when a read
// fails.
struct RegistryOperationHead {
  std::uint8_t code = 0;
  std::uint32_t rootKey = 0;
  std::string subKey;
  std::string valueName;
  std::uint32_t valueType = 0;
  std::uint32_t dataLength = 0;
};
bool ReadRegistryOperationHead(RegistryOperationHead* out);
