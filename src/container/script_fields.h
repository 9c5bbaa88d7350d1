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
