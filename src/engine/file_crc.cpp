#include "engine/file_crc.h"

#include "container/container.h"
#include "format/crc.h"
#include "messages/progress_log.h"

namespace {

// Files are read through this buffer for the CRC and copied through it into the stream files.
constexpr std::uint32_t kBlockSize = 64 * 1024;
std::uint8_t TransferBuffer[kBlockSize];

// Keeps the window alive while long files are read.
constexpr std::uint32_t kPumpInterval = 1024 * 1024;

}  // namespace

FileHandle StreamFile(std::uint32_t length) {
  const FileHandle file = CreateTempFile();
  if (file == 0) return 0;
  for (std::uint32_t left = length; left > 0;) {
    const std::uint32_t n = left < kBlockSize ? left : kBlockSize;
    if (!ReadBlock(Container.workingFile, TransferBuffer, n) || !WriteBlock(file, TransferBuffer, n)) {
      CloseFile(file);
      return 0;
    }
    left -= n;
  }
  SeekFromStart(file, 0);
  return file;
}

MessageNumber CrcOutsideWindowFrom(FileHandle file, std::uint32_t from, std::uint32_t windowStart,
                                   std::uint32_t windowLength, std::uint32_t* crc) {
  const std::uint32_t size = FileLength(file);
  if (windowLength == 0) return CrcOfRange(file, from, size, crc);
  const MessageNumber r = from < windowStart ? CrcOfRange(file, from, windowStart, crc) : 0;
  const std::uint64_t windowEnd = std::uint64_t{windowStart} + windowLength;
  if (r != 0 || windowEnd >= size) return r;
  return CrcOfRange(file, from > windowEnd ? from : static_cast<std::uint32_t>(windowEnd), size, crc);
}

MessageNumber CrcOfRange(FileHandle file, std::uint32_t from, std::uint32_t to, std::uint32_t* crcRegister) {
  const std::uint32_t size = FileLength(file);
  if (to > size) to = size;
  SeekFromStart(file, from);
  std::uint32_t sincePump = 0;
  while (from < to) {
    const std::uint32_t n = to - from < kBlockSize ? to - from : kBlockSize;
    // A register of the bytes read so far would just not match: the failure is the read.
    if (!ReadBlock(file, TransferBuffer, n)) return kMsgPatchBroken;
    *crcRegister = CrcUpdate(*crcRegister, TransferBuffer, n);
    from += n;
    if ((sincePump += n) >= kPumpInterval) {
      PumpMessages();
      sincePump = 0;
    }
  }
  return 0;
}

MessageNumber FileCrc(FileHandle file, std::uint32_t windowStart, std::uint32_t windowLength, std::uint32_t* crc) {
  *crc = kCrcRegisterStart;
  return CrcOutsideWindowFrom(file, 0, windowStart, windowLength, crc);
}
