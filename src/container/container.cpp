#include "container/container.h"

#include <cstring>

#include "container/code_signature.h"
#include "container/inflate_decoder.h"
#include "container/lzma2_decoder.h"
#include "format/body_codec.h"
#include "format/crc.h"
#include "format/language_section.h"
#include "messages/language.h"
#include "platform/utf8_text.h"

namespace {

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

// Whether the kept part of a UTF-8 description is well-formed, `*kept` of the `length` bytes
// stored; a part cut short inside its last character ends before that character instead.
bool KeepWholeUtf8Description(std::uint32_t length, std::uint32_t* kept) {
  const std::string text(Container.descriptionText, *kept);
  for (std::uint32_t cut = 0; cut < 4 && cut <= *kept; ++cut) {
    if (cut > 0 && *kept == length) break;  // the whole text is kept: nothing was cut
    if (IsWellFormedUtf8(text.substr(0, *kept - cut))) {
      *kept -= cut;
      return true;
    }
  }
  return false;
}

// The deflated body, taken from the program file a chunk of kExtractChunkSize at a time.
class InflateBody final : public InflateStream {
 public:
  InflateBody(std::int64_t bodySize, Extraction* extraction) : left_(bodySize), extraction_(extraction) {}
  bool Take(std::uint8_t* to) override {
    if (at_ == filled_) {
      if (left_ <= 0) return false;
      const std::uint32_t n = left_ < kExtractChunkSize ? static_cast<std::uint32_t>(left_) : kExtractChunkSize;
      if (!ReadBlock(Container.programFile, input_, n)) {
        readFailed = true;
        return false;
      }
      left_ -= n;
      at_ = 0;
      filled_ = n;
    }
    *to = input_[at_++];
    return true;
  }
  MessageNumber Put(const std::uint8_t* bytes, std::uint32_t count) override {
    return AppendToWorkingFile(bytes, count, extraction_);
  }
  bool readFailed = false;

 private:
  std::int64_t left_;
  Extraction* extraction_;
  std::uint8_t input_[kExtractChunkSize];
  std::uint32_t at_ = 0;
  std::uint32_t filled_ = 0;
};

// A stream cut short is not an error here (the script reader, or the integrity record, finds
// what is missing); what cannot be read is.
MessageNumber DecodeDeflateBody(std::int64_t bodySize, Extraction* extraction) {
  InflateBody body(bodySize, extraction);
  const MessageNumber r = InflateRaw(body);
  if (r == kInflateCutShort) return body.readFailed ? kMsgPatchBroken : 0;
  return r == kInflateNoMemory ? kMsgPatchBroken : r;
}

// The stored body: its bytes copied a chunk of kExtractChunkSize at a time.
MessageNumber CopyStoredBody(std::int64_t bodySize, Extraction* extraction) {
  std::uint8_t chunk[kExtractChunkSize];
  while (bodySize > 0) {
    const std::uint32_t n =
        bodySize < kExtractChunkSize ? static_cast<std::uint32_t>(bodySize) : kExtractChunkSize;
    if (!ReadBlock(Container.programFile, chunk, n)) return kMsgPatchBroken;
    bodySize -= n;
    const MessageNumber r = AppendToWorkingFile(chunk, n, extraction);
    if (r != 0) return r;
  }
  return 0;
}

// The LZMA2 body (container_layout.h): the lead byte, then a raw LZMA2 stream decoded with a
// dictionary of `dictionary` bytes, which the caller has bounded. The decoder takes the body
// straight from the program file, a chunk at a time, and its window goes to the working file
// as it fills.
class Lzma2Body final : public Lzma2Stream {
 public:
  Lzma2Body(std::int64_t bodySize, Extraction* extraction) : left_(bodySize), extraction_(extraction) {}
  bool Take(std::uint8_t* to, std::uint32_t count) override {
    if (left_ < count || !ReadBlock(Container.programFile, to, count)) return false;
    left_ -= count;
    return true;
  }
  MessageNumber Put(const std::uint8_t* bytes, std::uint32_t count) override {
    return AppendToWorkingFile(bytes, count, extraction_);
  }

 private:
  std::int64_t left_;
  Extraction* extraction_;
};

MessageNumber DecodeLzma2Body(std::int64_t bodySize, Extraction* extraction) {
  Lzma2Body body(bodySize, extraction);
  std::uint8_t lead;
  if (!body.Take(&lead, 1) || lead != kLzma2BodyLead) return kMsgPatchBroken;
  return DecodeLzma2(Container.integrity.codecParameter, body);
}

// Extraction with the codec the header and the integrity record name.
MessageNumber DecodeBodyWithItsCodec(std::int64_t bodySize, Extraction* extraction) {
  switch (OpenedContainerCodec()) {
    case BodyCodec::kStored:
      return CopyStoredBody(bodySize, extraction);
    case BodyCodec::kDeflate:
      return DecodeDeflateBody(bodySize, extraction);
    case BodyCodec::kLzma2:
      return DecodeLzma2Body(bodySize, extraction);
  }
  return kMsgPatchBroken;
}

}  // namespace

BodyCodec OpenedContainerCodec() {
  return ContainerBodyCodec(Container.containerHeader[kHeaderFlagsOffset],
                            Container.bodyChecked ? &Container.integrity : nullptr);
}

MessageNumber ExtractPatchBody() {
  Container.workingFile = CreateTempFile();
  if (Container.workingFile == 0) return kMsgTemporaryDiskFull;
  // A headerDistance between 78 and 85 gives a negative size: treated as an empty body.
  const std::int64_t bodySize = static_cast<std::int64_t>(Container.programFileSize) -
                                FilePosition(Container.programFile) - kContainerTrailerSize;
  Extraction extraction;
  extraction.limit = WorkingFileLimit;
  if (Container.bodyChecked && Container.integrity.bodySize < extraction.limit)
    extraction.limit = Container.integrity.bodySize;
  MessageNumber r = DecodeBodyWithItsCodec(bodySize, &extraction);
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

namespace {

// The features whose sections the first text block holds, and the most bytes they take.
constexpr std::uint32_t kFirstTextFeatures = kFeatureBranding | kFeatureLanguage | kFeatureRunOptions;
constexpr std::size_t kMaxFirstTextBytes =
    kMaxBrandingBlockBytes + kMaxLanguageSectionBytes + kRunOptionsSectionBytes;
constexpr std::size_t kMaxUtf8FirstTextBytes =
    kMaxUtf8BrandingBlockBytes + kMaxLanguageSectionBytes + kRunOptionsSectionBytes;

// The one place that splits the first text block: the sections its features name, in their
// order (branding, language, run options), each exactly as long as it says, and nothing after
// the last.
bool ReadFirstTextSections(const std::string& block, std::uint32_t features) {
  std::size_t at = 0;
  Branding branding;
  if ((features & kFeatureBranding) != 0) {
    at = BrandingBlockLength(block);
    if (at == 0 || !ReadBrandingBlock(block.substr(0, at), &branding)) return false;
  }
  std::string tag;
  if ((features & kFeatureLanguage) != 0) {
    const std::size_t length =
        block.size() - at >= kLanguageFixedBytes ? kLanguageFixedBytes + static_cast<unsigned char>(block[at + 5]) : 0;
    if (length == 0 || !ReadLanguageSection(block.substr(at, length), &tag) ||
        (tag != kAutoLanguageTag && LanguageIndexOf(tag) < 0))
      return false;
    at += length;
  }
  RunOptions runOptions;
  if ((features & kFeatureRunOptions) != 0) {
    if (!ReadRunOptionsSection(block.substr(at), &runOptions)) return false;
    at += kRunOptionsSectionBytes;
  }
  if (at != block.size()) return false;
  // Whole and valid: only now does any of it count.
  if ((features & kFeatureBranding) != 0) {
    Container.branding = branding;
    Container.branded = true;
  }
  if (!tag.empty()) SelectLanguage(tag);
  Container.runOptions = runOptions;
  return true;
}

// After extraction: the first text (kept when it holds sections of ours) and the description,
// read up to where the script starts.
MessageNumber ReadContainerTexts() {
  const std::uint32_t firstTextLength = ReadLe16(Container.containerHeader + kFirstTextLengthOffset);
  const std::uint32_t descriptionLength =
      ReadLe16(Container.containerHeader + kDescriptionLengthOffset);
  std::uint32_t kept =
      descriptionLength < kDescriptionCapacity - 1 ? descriptionLength : kDescriptionCapacity - 1;
  // The first text is kept only when it holds sections of ours, which have a small bound.
  const bool sections = Container.bodyChecked && (Container.integrity.features & kFirstTextFeatures) != 0;
  const std::uint32_t bound = Utf8Names() ? kMaxUtf8FirstTextBytes : kMaxFirstTextBytes;
  char firstText[kMaxUtf8FirstTextBytes];
  const std::uint32_t firstKept = sections && firstTextLength <= bound ? firstTextLength : 0;
  if (!ReadTextBlock(firstTextLength, firstText, firstKept) ||
      !ReadTextBlock(descriptionLength, Container.descriptionText, kept))
    return kMsgNoPatchInside;
  Container.scriptStart = FilePosition(Container.workingFile);
  if (sections && (firstTextLength > bound ||
                   !ReadFirstTextSections(std::string(firstText, firstKept), Container.integrity.features)))
    return kMsgPatchBroken;

  // A UTF-8 description must be well-formed where it is kept: the window shows that part.
  if (Utf8Names() && !KeepWholeUtf8Description(descriptionLength, &kept)) return kMsgPatchBroken;
  // NUL separates lines in the stored text; the window takes 0x01 for a line break.
  for (std::uint32_t i = 0; i < kept; ++i)
    if (Container.descriptionText[i] == '\0') Container.descriptionText[i] = '\x01';
  Container.descriptionText[kept] = '\0';
  return 0;
}

}  // namespace

MessageNumber OpenPatchContainer() {
  Container.programFile = OpenFileRead(ProgramPath);
  if (Container.programFile == 0) return kMsgCannotOpenPatchProgram;

  Container.programFileSize = FileLength(Container.programFile);
  if (!FindContainerEnd(Container.programFile, Container.programFileSize, &ProgramContainerEnd)) return kMsgNotAPatchProgram;
  Container.programFileSize = ProgramContainerEnd.end;
  std::uint8_t trailer[kContainerTrailerSize];
  SeekFromStart(Container.programFile, Container.programFileSize - kContainerTrailerSize);
  if (!ReadBlock(Container.programFile, trailer, 4) ||
      !ReadBlock(Container.programFile, trailer + 4, 4))
    return kMsgNotAPatchProgram;
  const std::uint32_t headerDistance = ReadLe32(trailer);

  // A header that would start before the file does cannot be read.
  if (headerDistance > Container.programFileSize) return kMsgNotAPatchProgram;
  SeekFromStart(Container.programFile, Container.programFileSize - headerDistance);
  if (!ReadBlock(Container.programFile, Container.containerHeader, kContainerHeaderSize))
    return kMsgNotAPatchProgram;
  // With our integrity record, the fields that say how to extract and where the texts end
  // must be the ones the maker wrote, and D must be the one it found them through.
  Container.bodyChecked = ReadIntegrityRecord(Container.containerHeader, &Container.integrity);
  // A record naming an extension this reader does not know is a patch it cannot read.
  if (Container.bodyChecked &&
      (!IntegrityRecordFits(Container.containerHeader, Container.integrity, headerDistance) ||
       !CodecIsReadable(Container.containerHeader[kHeaderFlagsOffset], Container.integrity)))
    return kMsgPatchBroken;
  // A patch that names its language says which one in its body: until that is read (and if
  // the body is damaged), its texts are in the user's interface language, as "auto" picks.
  if (Container.bodyChecked && (Container.integrity.features & kFeatureLanguage) != 0) SelectLanguage(kAutoLanguageTag);

  // The names and texts of a patch with kFeatureUtf8Texts are UTF-8 from here on.
  SetUtf8Names(Container.bodyChecked && (Container.integrity.features & kFeatureUtf8Texts) != 0);
  const MessageNumber r = ExtractPatchBody();
  if (r != 0) return r;

  return ReadContainerTexts();
}

void ClosePatchContainer() {
  CloseFile(Container.workingFile);
  CloseFile(Container.programFile);
  Container = PatchContainer{};
  ProgramContainerEnd = ContainerEnd{};
  SetUtf8Names(false);
}
