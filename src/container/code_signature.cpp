#include "container/code_signature.h"

#include "format/integrity_record.h"

#include <cstring>

#include "container/inflate_decoder.h"
#include "format/body_codec.h"
#include "format/container_layout.h"

namespace {

// The PE layout, as far as it is read here.
constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kPeOffsetField = 0x3C;  // e_lfanew
constexpr std::uint32_t kPeSignatureSize = 4;   // "PE\0\0"
constexpr std::uint32_t kCoffHeaderSize = 20;
constexpr std::uint32_t kNumberOfSectionsOffset = 2;  // in the COFF header
constexpr std::uint32_t kPointerToSymbolTableOffset = 8;
constexpr std::uint32_t kNumberOfSymbolsOffset = 12;
constexpr std::uint32_t kSizeOfOptionalHeaderOffset = 16;
constexpr std::uint32_t kSymbolSize = 18;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSizeOfHeadersOffset = 60;  // in the optional header, both forms
// NumberOfRvaAndSizes and the data directory, in the optional header of each form.
constexpr std::uint32_t kPe32RvaCountOffset = 92;
constexpr std::uint32_t kPe32DirectoryOffset = 96;
constexpr std::uint32_t kPe32PlusRvaCountOffset = 108;
constexpr std::uint32_t kPe32PlusDirectoryOffset = 112;
constexpr std::uint32_t kDirectoryEntrySize = 8;
constexpr std::uint32_t kSecurityDirectory = 4;  // its "virtual address" is a file offset
constexpr std::uint32_t kSecurityEntryEnd = kPe32PlusDirectoryOffset + (kSecurityDirectory + 1) * kDirectoryEntrySize;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSizeOfRawDataOffset = 16;  // in a section header
constexpr std::uint32_t kPointerToRawDataOffset = 20;
constexpr std::uint32_t kSectionsPerRead = 25;

// The certificate table: WIN_CERTIFICATE structures, each with an 8-byte header, starting
// on an 8-byte boundary that signing tools reach with up to 7 zero bytes.
constexpr std::uint32_t kCertificateHeaderSize = 8;
constexpr std::uint32_t kTableAlignment = 8;
constexpr std::uint32_t kMostPadding = kTableAlignment - 1;

// How much of a deflated body is inflated to tell a container from a misreading of the
// trailing zeros: garbage fails within a few dozen bytes.
constexpr std::uint32_t kCheckedInput = 16 * 1024;
constexpr std::uint64_t kCheckedOutput = std::uint64_t{1} << 20;

struct PeHeaders {
  std::uint64_t headersEnd = 0;    // SizeOfHeaders, or the section table's end if later
  std::uint64_t sectionTable = 0;  // file offset of the first section header
  std::uint32_t numberOfSections = 0;
  std::uint32_t symbolTable = 0;  // COFF symbol table (0: none)
  std::uint32_t numberOfSymbols = 0;
  bool hasSecurityEntry = false;
  std::uint32_t tableOffset = 0;
  std::uint32_t tableSize = 0;
};

enum class Parse { Pe, NotPe, ReadFailed };

// Reads `count` bytes at `offset`; the caller has made sure that they lie inside the file, so
// a failure is a failed read.
bool ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count) {
  if (SeekFromStart(file, static_cast<std::uint32_t>(offset)) != offset) return false;
  return ReadBlock(file, buffer, count);
}

// The headers up to the security directory entry, with every offset checked against the
// file's size.
Parse ReadPeHeaders(FileHandle file, std::uint32_t fileSize, PeHeaders* pe) {
  if (fileSize < kDosHeaderSize) return Parse::NotPe;
  std::uint8_t dos[kDosHeaderSize];
  if (!ReadAt(file, 0, dos, kDosHeaderSize)) return Parse::ReadFailed;
  if (dos[0] != 'M' || dos[1] != 'Z') return Parse::NotPe;
  const std::uint64_t peOffset = ReadLe32(dos + kPeOffsetField);
  constexpr std::uint32_t kFixed = kPeSignatureSize + kCoffHeaderSize;
  if (peOffset + kFixed > fileSize) return Parse::NotPe;

  std::uint8_t headers[kFixed + kSecurityEntryEnd];
  const std::uint64_t left = fileSize - peOffset;
  const std::uint32_t got = left < sizeof headers ? static_cast<std::uint32_t>(left) : sizeof headers;
  if (!ReadAt(file, peOffset, headers, got)) return Parse::ReadFailed;
  if (std::memcmp(headers, "PE\0\0", kPeSignatureSize) != 0) return Parse::NotPe;
  const std::uint8_t* coff = headers + kPeSignatureSize;
  const std::uint8_t* optional = headers + kFixed;
  const std::uint32_t optionalSize = ReadLe16(coff + kSizeOfOptionalHeaderOffset);
  // Only what both the optional header and the file hold is read.
  const std::uint32_t readable = (got - kFixed < optionalSize) ? got - kFixed : optionalSize;
  if (readable < 2) return Parse::NotPe;
  std::uint32_t rvaCountOffset, directoryOffset;
  switch (ReadLe16(optional)) {
    case kPe32Magic:
      rvaCountOffset = kPe32RvaCountOffset;
      directoryOffset = kPe32DirectoryOffset;
      break;
    case kPe32PlusMagic:
      rvaCountOffset = kPe32PlusRvaCountOffset;
      directoryOffset = kPe32PlusDirectoryOffset;
      break;
    default:
      return Parse::NotPe;
  }
  if (readable < rvaCountOffset + 4) return Parse::NotPe;

  pe->numberOfSections = ReadLe16(coff + kNumberOfSectionsOffset);
  pe->symbolTable = ReadLe32(coff + kPointerToSymbolTableOffset);
  pe->numberOfSymbols = ReadLe32(coff + kNumberOfSymbolsOffset);
  pe->sectionTable = peOffset + kFixed + optionalSize;
  const std::uint64_t sectionTableEnd =
      pe->sectionTable + std::uint64_t{pe->numberOfSections} * kSectionHeaderSize;
  if (sectionTableEnd > fileSize) return Parse::NotPe;  // headers cut short
  const std::uint64_t sizeOfHeaders = ReadLe32(optional + kSizeOfHeadersOffset);
  pe->headersEnd = sizeOfHeaders > sectionTableEnd ? sizeOfHeaders : sectionTableEnd;

  if (ReadLe32(optional + rvaCountOffset) <= kSecurityDirectory) return Parse::Pe;
  const std::uint32_t entry = directoryOffset + kSecurityDirectory * kDirectoryEntrySize;
  if (readable < entry + kDirectoryEntrySize) return Parse::NotPe;
  pe->hasSecurityEntry = true;
  pe->tableOffset = ReadLe32(optional + entry);
  pe->tableSize = ReadLe32(optional + entry + 4);
  return Parse::Pe;
}

CertificateTable Classify(const PeHeaders& pe, std::uint32_t fileSize) {
  if (!pe.hasSecurityEntry || (pe.tableOffset == 0 && pe.tableSize == 0)) return CertificateTable::Absent;
  const std::uint64_t end = std::uint64_t{pe.tableOffset} + pe.tableSize;
  if (pe.tableOffset > fileSize || end > fileSize) return CertificateTable::OutsideFile;
  if (pe.tableSize < kCertificateHeaderSize) return CertificateTable::TooSmall;
  if (end != fileSize) return CertificateTable::NotAtEnd;
  if (pe.tableOffset < pe.headersEnd) return CertificateTable::InHeaders;
  return CertificateTable::AtEnd;
}

// The end of everything that the PE headers place in the file: the headers, the data of
// every section, and the COFF symbol table with its string table. A container appended to
// a copy of the program starts at or after it.
bool FindStubEnd(FileHandle file, std::uint32_t fileSize, const PeHeaders& pe, std::uint64_t* end) {
  *end = pe.headersEnd;
  std::uint8_t sections[kSectionsPerRead * kSectionHeaderSize];
  for (std::uint32_t done = 0; done < pe.numberOfSections;) {
    const std::uint32_t n =
        pe.numberOfSections - done < kSectionsPerRead ? pe.numberOfSections - done : kSectionsPerRead;
    if (!ReadAt(file, pe.sectionTable + std::uint64_t{done} * kSectionHeaderSize, sections,
                n * kSectionHeaderSize))
      return false;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t* section = sections + k * kSectionHeaderSize;
      const std::uint64_t size = ReadLe32(section + kSizeOfRawDataOffset);
      const std::uint64_t sectionEnd = ReadLe32(section + kPointerToRawDataOffset) + size;
      if (size > 0 && sectionEnd > *end) *end = sectionEnd;
    }
    done += n;
  }
  if (pe.symbolTable != 0 && pe.numberOfSymbols != 0) {
    const std::uint64_t symbolsEnd = pe.symbolTable + std::uint64_t{pe.numberOfSymbols} * kSymbolSize;
    if (symbolsEnd > *end) *end = symbolsEnd;
    // The string table follows the symbols and starts with its own length.
    std::uint8_t length[4];
    if (symbolsEnd + sizeof length <= fileSize) {
      if (!ReadAt(file, symbolsEnd, length, sizeof length)) return false;
      const std::uint64_t stringsEnd = symbolsEnd + ReadLe32(length);
      if (stringsEnd > *end) *end = stringsEnd;
    }
  }
  return true;
}

// The first kCheckedInput bytes of a deflated body, read a chunk at a time, inflated until
// kCheckedOutput bytes have come out.
class CheckedInflate final : public InflateStream {
 public:
  CheckedInflate(FileHandle file, std::uint64_t at, std::uint32_t left) : file_(file), at_(at), left_(left) {}
  bool Take(std::uint8_t* to) override {
    if (next_ == filled_) {
      if (left_ == 0) return false;
      const std::uint32_t n = left_ < kExtractChunkSize ? left_ : kExtractChunkSize;
      if (!ReadAt(file_, at_, input_, n)) {
        readFailed = true;
        return false;
      }
      at_ += n;
      left_ -= n;
      next_ = 0;
      filled_ = n;
    }
    *to = input_[next_++];
    return true;
  }
  MessageNumber Put(const std::uint8_t*, std::uint32_t count) override {
    produced += count;
    return produced >= kCheckedOutput ? kSeenEnough : 0;
  }
  static constexpr MessageNumber kSeenEnough = -3;
  bool readFailed = false;
  std::uint64_t produced = 0;

 private:
  FileHandle file_;
  std::uint64_t at_;
  std::uint32_t left_;
  std::uint8_t input_[kExtractChunkSize];
  std::uint32_t next_ = 0;
  std::uint32_t filled_ = 0;
};

enum class Reading { Plausible, Implausible, ReadFailed };

// Whether the container that ends at `end` with header distance `distance` reads as one that
// the container reader would take: a stored body holds both text blocks; a deflated body's
// first bytes inflate without an error and, when its stream ends there, give both text
// blocks. A real container always passes unless it could not be opened anyway.
Reading ReadAsContainer(FileHandle file, std::uint32_t end, std::uint32_t distance) {
  std::uint8_t header[kContainerHeaderSize];
  const std::uint32_t headerStart = end - distance;
  if (!ReadAt(file, headerStart, header, kContainerHeaderSize)) return Reading::ReadFailed;
  const std::uint64_t texts = std::uint64_t{ReadLe16(header + kFirstTextLengthOffset)} +
                              ReadLe16(header + kDescriptionLengthOffset);
  std::uint32_t bodyLeft = distance - kContainerOverhead;
  // Without a matching record (a header with one was taken before any reading) a body is
  // stored or raw deflate: only the record marks another codec.
  switch (ContainerBodyCodec(header[kHeaderFlagsOffset], nullptr)) {
    case BodyCodec::kStored: return texts <= bodyLeft ? Reading::Plausible : Reading::Implausible;
    case BodyCodec::kDeflate: break;
    case BodyCodec::kLzma2: return Reading::Plausible;
  }

  CheckedInflate body(file, headerStart + kContainerHeaderSize, bodyLeft < kCheckedInput ? bodyLeft : kCheckedInput);
  const MessageNumber r = InflateRaw(body);
  if (body.readFailed) return Reading::ReadFailed;
  if (r == kMsgPatchBroken || (r == 0 && body.produced < texts)) return Reading::Implausible;
  return Reading::Plausible;  // cut short, seen enough, or no memory to tell
}

// The container's end in a file whose certificate table, at found->tableOffset, ends it.
//
// The table's start T is the end of the container unless the signing tool padded the file
// first: then the container ends 1 to 7 bytes earlier and only zero bytes lie between. Each
// possible end E (T, and T - i when T is a multiple of 8 and the i bytes before it are zero)
// gives a header distance D from the 8 bytes before it. The zeros are ambiguous when the
// container itself ends in zeros, as it does whenever trailerReserved is 0 (the maker writes
// 0): reading the trailer i bytes too late gives D / 256^i, a "header" inside the real body,
// later than the real one; reading it too early gives D * 256^i or more, a "header" at least
// 255 * D bytes before the real one, which lies inside the program's own bytes (before
// FindStubEnd's end) unless the program carries a large tail of its own. So of the ends whose
// D fits (86 <= D and the header at or after the program's end) and that read as a container
// (ReadAsContainer), the one whose header lies furthest back is taken; ties go to the least
// padding, and T when nothing fits. Before all that, an end whose header carries our integrity
// record for that same D is taken at once. The maker's own output is 8-byte aligned, so for
// it the answer is T in any case.
bool ChooseContainerEnd(FileHandle file, const PeHeaders& pe, std::uint32_t fileSize, ContainerEnd* found) {
  const std::uint32_t table = found->tableOffset;
  found->end = table;
  found->padding = 0;
  std::uint8_t tail[kMostPadding + kContainerTrailerSize];
  const std::uint32_t tailSize = table < sizeof tail ? table : static_cast<std::uint32_t>(sizeof tail);
  if (!ReadAt(file, table - tailSize, tail, tailSize)) return false;
  std::uint32_t count = 1;  // the possible ends: T, T - 1, ..., T - (count - 1)
  if (table % kTableAlignment == 0)
    while (count <= kMostPadding && count + kContainerTrailerSize <= tailSize && tail[tailSize - count] == 0)
      ++count;
  if (count == 1) return true;

  std::uint64_t stubEnd = 0;
  if (!FindStubEnd(file, fileSize, pe, &stubEnd)) return false;
  struct Candidate {
    std::uint32_t padding;
    std::uint32_t end;
    std::uint32_t distance;
    Reading reading;
  };
  Candidate fitting[kMostPadding + 1];
  std::uint32_t fits = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t end = table - i;
    const std::uint32_t distance = ReadLe32(tail + tailSize - i - kContainerTrailerSize);
    if (distance >= kContainerOverhead && distance <= end && end - distance >= stubEnd)
      fitting[fits++] = Candidate{i, end, distance, Reading::Plausible};
  }
  if (fits == 0) return true;
  // Our maker's integrity record settles it: the end whose header carries a record that names
  // this very D is the container's (a marked record, never a guess).
  for (std::uint32_t k = 0; k < fits; ++k) {
    std::uint8_t header[kContainerHeaderSize];
    IntegrityRecord record;
    if (!ReadAt(file, fitting[k].end - fitting[k].distance, header, kContainerHeaderSize)) return false;
    if (ReadIntegrityRecord(header, &record) && IntegrityRecordFits(header, record, fitting[k].distance)) {
      found->end = fitting[k].end;
      found->padding = fitting[k].padding;
      return true;
    }
  }
  bool anyPlausible = fits == 1;
  if (fits > 1) {
    for (std::uint32_t k = 0; k < fits; ++k) {
      fitting[k].reading = ReadAsContainer(file, fitting[k].end, fitting[k].distance);
      if (fitting[k].reading == Reading::ReadFailed) return false;
      anyPlausible = anyPlausible || fitting[k].reading == Reading::Plausible;
    }
  }
  const Candidate* best = nullptr;
  for (std::uint32_t k = 0; k < fits; ++k) {
    const Candidate& c = fitting[k];
    if (anyPlausible && c.reading != Reading::Plausible) continue;
    if (best == nullptr || c.end - c.distance < best->end - best->distance) best = &c;
  }
  found->end = best->end;
  found->padding = best->padding;
  return true;
}

}  // namespace

bool FindContainerEnd(FileHandle file, std::uint32_t fileSize, ContainerEnd* found) {
  *found = ContainerEnd{};
  found->end = fileSize;
  PeHeaders pe;
  switch (ReadPeHeaders(file, fileSize, &pe)) {
    case Parse::ReadFailed:
      return false;
    case Parse::NotPe:
      return true;
    case Parse::Pe:
      break;
  }
  found->tableOffset = pe.tableOffset;
  found->tableSize = pe.tableSize;
  found->table = Classify(pe, fileSize);
  if (found->table != CertificateTable::AtEnd) return true;
  return ChooseContainerEnd(file, pe, fileSize, found);
}

bool IsBadCertificateTable(CertificateTable table) {
  return table == CertificateTable::OutsideFile || table == CertificateTable::TooSmall ||
         table == CertificateTable::NotAtEnd || table == CertificateTable::InHeaders;
}

const char* CertificateTableText(CertificateTable table) {
  switch (table) {
    case CertificateTable::NotPe: return "not signed (not a PE file)";
    case CertificateTable::Absent: return "not signed (a PE file without a certificate table)";
    case CertificateTable::AtEnd: return "signed (the certificate table ends the file)";
    case CertificateTable::OutsideFile: return "the certificate table lies outside the file";
    case CertificateTable::TooSmall: return "the certificate table is too small to hold a certificate";
    case CertificateTable::NotAtEnd: return "the certificate table does not end at the end of the file";
    case CertificateTable::InHeaders: return "the certificate table starts inside the PE headers";
  }
  return "";
}
