#include "container/container.h"

#include <zlib.h>

#include <cstring>

#include "container/code_signature.h"
#include "format/crc.h"

PatchContainer Container;
std::uint32_t WorkingFileLimit = 0xFFFFFFFFu;

namespace {

// S: where the container ends. The size of the program file when it was opened, or where a
// code signature's certificate table starts (container/code_signature.h).
std::uint32_t programFileSize;

// What extraction has put into the working file so far, and how far it may go.
struct Extraction {
  std::uint64_t limit = 0;    // the most bytes the body may extract to
  std::uint64_t written = 0;  // bytes written so far
  std::uint32_t crc = kCrcRegisterStart;
};

// Appends extracted bytes to the working file. 1 once the body would pass the limit: the
// declared size of a checked body, and at most WorkingFileLimit (the script's offsets are
// 32-bit, so a larger body is no patch, and a few megabytes of deflate data must not fill the
// temporary folder before anything fails). 39 when the write fails.
MessageNumber AppendToWorkingFile(const std::uint8_t* bytes, std::uint32_t count, Extraction* e) {
  if (e->written + count > e->limit) return kMsgPatchBroken;
  if (!WriteBlock(Container.workingFile, bytes, count)) return kMsgTemporaryDiskFull;
  e->written += count;
  e->crc = CrcUpdate(e->crc, bytes, count);
  return 0;
}

voidpf InflateAlloc(voidpf, uInt items, uInt size) {
  return AllocateMemory(static_cast<std::size_t>(items) * size);
}
void InflateFree(voidpf, voidpf block) { FreeMemory(block); }

// Reads `count` bytes of the working file, keeping the first `keepCapacity` of them in `keep`.
bool ReadTextBlock(std::uint32_t count, char* keep, std::uint32_t keepCapacity) {
  std::uint8_t buffer[kExtractChunkSize];
  std::uint32_t done = 0;
  while (done < count) {
    std::uint32_t n = count - done < kExtractChunkSize ? count - done : kExtractChunkSize;
    if (!ReadBlock(Container.workingFile, buffer, n)) return false;
    if (done < keepCapacity)
      std::memcpy(keep + done, buffer, n < keepCapacity - done ? n : keepCapacity - done);
    done += n;
  }
  return true;
}

// Inflates `bodySize` bytes of raw deflate data from the program file into the working file.
// Every chunk of input is fed until used up; the stream's end stops reading the body, a
// stream cut short is not an error here (the script reader finds what is missing), and a
// corrupt stream ends with 1 instead of looping without progress.
MessageNumber InflateBody(std::int64_t bodySize, Extraction* extraction) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.zalloc = InflateAlloc;
  stream.zfree = InflateFree;
  if (inflateInit2(&stream, -15) != Z_OK) return kMsgPatchBroken;

  std::uint8_t input[kExtractChunkSize];
  std::uint8_t output[kExtractChunkSize];
  MessageNumber result = 0;
  bool streamEnded = false;
  while (bodySize > 0 && !streamEnded && result == 0) {
    const std::uint32_t n =
        bodySize < kExtractChunkSize ? static_cast<std::uint32_t>(bodySize) : kExtractChunkSize;
    if (!ReadBlock(Container.programFile, input, n)) {
      result = kMsgPatchBroken;
      break;
    }
    stream.next_in = input;
    stream.avail_in = n;
    while (stream.avail_in > 0) {
      const uInt inBefore = stream.avail_in;
      stream.next_out = output;
      stream.avail_out = kExtractChunkSize;
      const int z = inflate(&stream, Z_SYNC_FLUSH);
      const std::uint32_t produced = kExtractChunkSize - stream.avail_out;
      if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
        result = kMsgPatchBroken;
        break;
      }
      if (produced > 0) {
        result = AppendToWorkingFile(output, produced, extraction);
        if (result != 0) break;
      }
      if (z == Z_STREAM_END) {
        streamEnded = true;
        break;
      }
      if (produced == 0 && stream.avail_in == inBefore) {  // no progress is possible
        result = kMsgPatchBroken;
        break;
      }
    }
    bodySize -= n;
  }
  // Drain what inflate still holds back.
  while (result == 0) {
    stream.next_out = output;
    stream.avail_out = kExtractChunkSize;
    const int z = inflate(&stream, Z_FINISH);
    const std::uint32_t produced = kExtractChunkSize - stream.avail_out;
    if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
      result = kMsgPatchBroken;
      break;
    }
    if (produced == 0) break;
    result = AppendToWorkingFile(output, produced, extraction);
  }
  inflateEnd(&stream);
  return result;
}

MessageNumber CopyStoredBody(std::int64_t bodySize, Extraction* extraction) {
  std::uint8_t buffer[kExtractChunkSize];
  while (bodySize > 0) {
    const std::uint32_t n =
        bodySize < kExtractChunkSize ? static_cast<std::uint32_t>(bodySize) : kExtractChunkSize;
    if (!ReadBlock(Container.programFile, buffer, n)) return kMsgPatchBroken;
    const MessageNumber r = AppendToWorkingFile(buffer, n, extraction);
    if (r != 0) return r;
    bodySize -= n;
  }
  return 0;
}

}  // namespace

MessageNumber ExtractPatchBody() {
  Container.workingFile = CreateTempFile();
  if (Container.workingFile == 0) return kMsgTemporaryDiskFull;
  // A headerDistance between 78 and 85 gives a negative size: treated as an empty body.
  const std::int64_t bodySize = static_cast<std::int64_t>(programFileSize) -
                                FilePosition(Container.programFile) - kContainerTrailerSize;
  Extraction extraction;
  extraction.limit = WorkingFileLimit;
  if (Container.bodyChecked && Container.integrity.bodySize < extraction.limit)
    extraction.limit = Container.integrity.bodySize;
  MessageNumber r = (Container.containerHeader[kHeaderFlagsOffset] & kFlagDeflatedBody)
                        ? InflateBody(bodySize, &extraction)
                        : CopyStoredBody(bodySize, &extraction);
  // A checked body is exactly what the maker wrote, or the patch program is damaged.
  if (r == 0 && Container.bodyChecked &&
      (extraction.written != Container.integrity.bodySize || extraction.crc != Container.integrity.bodyCrc))
    r = kMsgPatchBroken;
  if (r != 0) {
    // What was extracted is of no use, and may be gigabytes: it goes now, not at the end.
    CloseFile(Container.workingFile);
    Container.workingFile = 0;
    return r;
  }
  SeekFromStart(Container.workingFile, 0);
  return 0;
}

MessageNumber OpenPatchContainer() {
  Container.programFile = OpenFileRead(ProgramPath);
  if (Container.programFile == 0) return kMsgCannotOpenPatchProgram;

  programFileSize = FileLength(Container.programFile);
  if (!FindContainerEnd(Container.programFile, programFileSize, &ProgramContainerEnd)) return kMsgNotAPatchProgram;
  programFileSize = ProgramContainerEnd.end;
  std::uint8_t trailer[kContainerTrailerSize];
  SeekFromStart(Container.programFile, programFileSize - kContainerTrailerSize);
  if (!ReadBlock(Container.programFile, trailer, 4) ||
      !ReadBlock(Container.programFile, trailer + 4, 4))
    return kMsgNotAPatchProgram;
  const std::uint32_t headerDistance = ReadLe32(trailer);

  // A header that would start before the file does cannot be read.
  if (headerDistance > programFileSize) return kMsgNotAPatchProgram;
  SeekFromStart(Container.programFile, programFileSize - headerDistance);
  if (!ReadBlock(Container.programFile, Container.containerHeader, kContainerHeaderSize))
    return kMsgNotAPatchProgram;
  // With our integrity record, the fields that say how to extract and where the texts end
  // must be the ones the maker wrote, and D must be the one it found them through.
  Container.bodyChecked = ReadIntegrityRecord(Container.containerHeader, &Container.integrity);
  // A record naming an extension this reader does not know is a patch it cannot read.
  if (Container.bodyChecked && (Container.integrity.headerCrc != HeaderFieldsCrc(Container.containerHeader) ||
                                Container.integrity.containerSize != headerDistance ||
                                (Container.integrity.features & ~kKnownFeatures) != 0))
    return kMsgPatchBroken;

  const MessageNumber r = ExtractPatchBody();
  if (r != 0) return r;

  const std::uint32_t firstTextLength = ReadLe16(Container.containerHeader + kFirstTextLengthOffset);
  const std::uint32_t descriptionLength =
      ReadLe16(Container.containerHeader + kDescriptionLengthOffset);
  const std::uint32_t kept =
      descriptionLength < kDescriptionCapacity - 1 ? descriptionLength : kDescriptionCapacity - 1;
  // The first text is kept only when it is a branding block, which has a small bound.
  const bool branded = Container.bodyChecked && (Container.integrity.features & kFeatureBranding) != 0;
  char firstText[kMaxBrandingBlockBytes];
  const std::uint32_t firstKept = branded && firstTextLength <= kMaxBrandingBlockBytes ? firstTextLength : 0;
  if (!ReadTextBlock(firstTextLength, firstText, firstKept) ||
      !ReadTextBlock(descriptionLength, Container.descriptionText, kept))
    return kMsgNoPatchInside;
  Container.scriptStart = FilePosition(Container.workingFile);
  if (branded) {
    if (firstTextLength > kMaxBrandingBlockBytes ||
        !ReadBrandingBlock(std::string(firstText, firstKept), &Container.branding))
      return kMsgPatchBroken;
    Container.branded = true;
  }

  // NUL separates lines in the stored text; the window takes 0x01 for a line break.
  for (std::uint32_t i = 0; i < kept; ++i)
    if (Container.descriptionText[i] == '\0') Container.descriptionText[i] = '\x01';
  Container.descriptionText[kept] = '\0';
  return 0;
}

void ClosePatchContainer() {
  CloseFile(Container.workingFile);
  CloseFile(Container.programFile);
  Container = PatchContainer{};
  programFileSize = 0;
  ProgramContainerEnd = ContainerEnd{};
}
