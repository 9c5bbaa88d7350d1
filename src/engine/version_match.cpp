/*
 * Tests an open file against an expected size and CRC, and sorts out what a failed open means.
 * Matches compares sizes first, then takes the CRC from the one shared record when path, length
 * and window all fit, and otherwise reads the file and refills the record. The fit does not look
 * at the content, so after a file is rewritten at the same length the old CRC still fits until
 * ForgetKnownCrc is called.
 */
#include "engine/version_match.h"

#include "engine/held_files.h"
#include "engine/file_crc.h"
#include "messages/diagnostics.h"
#include "state/engine_state.h"

// The last CRC taken of an installed file is the record KnownInstalledCrc (state/engine_state.h).

bool KnownCrcFits(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength) {
  return KnownInstalledCrc.valid && KnownInstalledCrc.path == path && KnownInstalledCrc.length == length && KnownInstalledCrc.windowStart == windowStart &&
         KnownInstalledCrc.windowLength == windowLength;
}

void NoteKnownCrc(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength,
                  std::uint32_t crc) {
  KnownInstalledCrc.path = path;
  KnownInstalledCrc.length = length;
  KnownInstalledCrc.windowStart = windowStart;
  KnownInstalledCrc.windowLength = windowLength;
  KnownInstalledCrc.crc = crc;
  KnownInstalledCrc.valid = true;
}

// A return of 0 says only that the test could be made; the answer is in *matches, which stays
// false on a failed read.
MessageNumber Matches(const std::string& path, FileHandle file, std::uint32_t size, std::uint32_t crc,
                      std::uint32_t windowStart, std::uint32_t windowLength, bool* matches) {
  *matches = false;
  const std::uint32_t length = FileLength(file);
  // A length that cannot be told (a file of 4 GiB or more among them) is no version's.
  if (length == kFailedPosition || length != size) return 0;
  // The expected CRC is not part of the fit, so two versions of equal size and window cost one
  // read.
  if (!KnownCrcFits(path, length, windowStart, windowLength)) {
    KnownInstalledCrc.valid = false;
    std::uint32_t taken = 0;
    const MessageNumber r = FileCrc(file, windowStart, windowLength, &taken);
    if (r != 0) return r;
    NoteKnownCrc(path, length, windowStart, windowLength, taken);
  }
  *matches = KnownInstalledCrc.crc == crc;
  return 0;
}

void ForgetKnownCrc() { KnownInstalledCrc.valid = false; }

MessageNumber UnopenedFile(const std::string& path) {
  // Taken first, because the calls below may themselves change the last failure.
  const FailureCause cause = LastFailureCause();
  const PathKind kind = PathStatus(path.c_str());
  if (kind == PathKind::Absent || kind == PathKind::Folder) return 0;
  // The programs that hold it, where the system names them: in the log and the diagnostic.
  const std::string holders = cause == FailureCause::InUse ? LogHoldersOf(path) : std::string();
  if (DiagnosticsWanted()) {
    const char* why = cause == FailureCause::InUse      ? ": another program holds it open"
                      : cause == FailureCause::NoRights ? ": no rights to read it"
                                                        : "";
    Diagnose(path + " is there but cannot be opened for reading" + why + (holders.empty() ? "" : " (" + holders + ")"));
  }
  return cause == FailureCause::InUse ? kMsgReplacementInUse : kMsgSourceUnreadable;
}
