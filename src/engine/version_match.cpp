#include "engine/version_match.h"

#include "engine/file_crc.h"
#include "messages/diagnostics.h"

namespace {

// The last CRC register taken of an installed file in this record: when the already-new test
// and a version test read the same file with the same window (the usual case of a file whose
// size does not change), the file is read once instead of twice.
struct KnownCrc {
  std::string path;
  std::uint32_t length = 0, windowStart = 0, windowLength = 0, crc = 0;
  bool valid = false;
} knownCrc;

}  // namespace

bool KnownCrcFits(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength) {
  return knownCrc.valid && knownCrc.path == path && knownCrc.length == length && knownCrc.windowStart == windowStart &&
         knownCrc.windowLength == windowLength;
}

void NoteKnownCrc(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength,
                  std::uint32_t crc) {
  knownCrc.path = path;
  knownCrc.length = length;
  knownCrc.windowStart = windowStart;
  knownCrc.windowLength = windowLength;
  knownCrc.crc = crc;
  knownCrc.valid = true;
}

MessageNumber Matches(const std::string& path, FileHandle file, std::uint32_t size, std::uint32_t crc,
                      std::uint32_t windowStart, std::uint32_t windowLength, bool* matches) {
  *matches = false;
  const std::uint32_t length = FileLength(file);
  if (length != size) return 0;
  if (!KnownCrcFits(path, length, windowStart, windowLength)) {
    knownCrc.valid = false;
    std::uint32_t taken = 0;
    const MessageNumber r = FileCrc(file, windowStart, windowLength, &taken);
    if (r != 0) return r;
    NoteKnownCrc(path, length, windowStart, windowLength, taken);
  }
  *matches = knownCrc.crc == crc;
  return 0;
}

void ForgetKnownCrc() { knownCrc.valid = false; }

MessageNumber UnopenedFile(const std::string& path) {
  const FailureCause cause = LastFailureCause();
  const PathKind kind = PathStatus(path.c_str());
  if (kind == PathKind::Absent || kind == PathKind::Folder) return 0;
  if (DiagnosticsWanted()) {
    const char* why = cause == FailureCause::InUse      ? ": another program holds it open"
                      : cause == FailureCause::NoRights ? ": no rights to read it"
                                                        : "";
    Diagnose(path + " is there but cannot be opened for reading" + why);
  }
  return cause == FailureCause::InUse ? kMsgReplacementInUse : kMsgSourceUnreadable;
}
