// Whether an installed file is a given version: its size, and its CRC register outside the
// version's window. The last register taken is kept, so that the already-new test and a
// version test of the same file with the same window read it once. And what an open of an
// installed file that failed means.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "state/process_state.h"

// Whether the last register taken is of this file, length and window.
bool KnownCrcFits(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength);

// Keeps a register taken of a file (by the rebuild, which takes it as it goes).
void NoteKnownCrc(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength,
                  std::uint32_t crc);

// Forgets the last register taken: a new record reads its files afresh.
void ForgetKnownCrc();

// Whether the open file at `path` has this size and CRC register outside its window, in
// *matches. Returns 0, or kMsgPatchBroken when the file cannot be read.
MessageNumber Matches(const std::string& path, FileHandle file, std::uint32_t size, std::uint32_t crc,
                      std::uint32_t windowStart, std::uint32_t windowLength, bool* matches);

// What an open for reading of an installed file (or of its copy in the backup folder) that
// failed means, asked right after it: 0 when nothing is there to open (or a folder), so that
// the file counts as missing; otherwise the file is there and cannot be read now, which must
// not pass for a missing file nor for one that matches no version: kMsgReplacementInUse when
// another program holds it (closing it or restarting helps), else kMsgSourceUnreadable (no
// rights, a device error).
MessageNumber UnopenedFile(const std::string& path);
