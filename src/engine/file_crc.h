// Files read block by block through one buffer, so that memory stays the same whatever the
// file size: CRC registers of files (with a window left out) and the copies of script bytes
// into the temporary files a delta step reads.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "state/process_state.h"

// Puts into *crc the CRC register of the whole file except the window [start, start + length);
// a length of 0 covers the whole file. Returns 0, or kMsgPatchBroken when a read fails (*crc is then of no
// use).
MessageNumber FileCrc(FileHandle file, std::uint32_t windowStart, std::uint32_t windowLength, std::uint32_t* crc);

// Feeds *crcRegister the bytes from `from` up to, not including, `to` (both limited to the
// bytes the file has). Returns 0, or kMsgPatchBroken when a read fails.
MessageNumber CrcOfRange(FileHandle file, std::uint32_t from, std::uint32_t to, std::uint32_t* crcRegister);

// The CRC register *crc carried on over the file from `from` to its end, leaving out the window
// [windowStart, windowStart + windowLength). Returns 0, or kMsgPatchBroken when the file cannot
// be read.
MessageNumber CrcOutsideWindowFrom(FileHandle file, std::uint32_t from, std::uint32_t windowStart,
                                   std::uint32_t windowLength, std::uint32_t* crc);

// Copies `length` bytes from the working file's current position into a new temporary file
// positioned at 0; 0 when it cannot be made or filled.
FileHandle StreamFile(std::uint32_t length);
