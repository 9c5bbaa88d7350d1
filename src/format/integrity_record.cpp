#include "format/integrity_record.h"

#include <cstring>

#include "format/crc.h"

std::uint32_t HeaderFieldsCrc(const std::uint8_t* header) {
  std::uint32_t crc = CrcUpdate(kCrcRegisterStart, header + kHeaderFlagsOffset, 1);
  return CrcUpdate(crc, header + kFirstTextLengthOffset, 4);  // L1 and L2
}

void WriteIntegrityRecord(std::uint8_t* header, std::uint32_t bodySize, std::uint32_t bodyCrc,
                          std::uint32_t containerSize) {
  std::uint8_t* record = header + kIntegrityRecordOffset;
  std::memcpy(record, kIntegrityMagic, sizeof kIntegrityMagic);
  WriteLe16(record + kIntegrityVersionOffset, kIntegrityVersion);
  WriteLe16(record + kIntegrityRecordSizeOffset, kIntegrityRecordSize);
  WriteLe32(record + kIntegrityBodySizeOffset, bodySize);
  WriteLe32(record + kIntegrityBodyCrcOffset, bodyCrc);
  WriteLe32(record + kIntegrityHeaderCrcOffset, HeaderFieldsCrc(header));
  WriteLe32(record + kIntegrityContainerSizeOffset, containerSize);
  WriteLe32(record + kIntegrityRecordCrcOffset,
            CrcUpdate(kCrcRegisterStart, record, kIntegrityRecordCrcOffset));
}

bool ReadIntegrityRecord(const std::uint8_t* header, IntegrityRecord* record) {
  const std::uint8_t* r = header + kIntegrityRecordOffset;
  if (std::memcmp(r, kIntegrityMagic, sizeof kIntegrityMagic) != 0 ||
      ReadLe16(r + kIntegrityVersionOffset) != kIntegrityVersion ||
      ReadLe16(r + kIntegrityRecordSizeOffset) != kIntegrityRecordSize ||
      ReadLe32(r + kIntegrityRecordCrcOffset) != CrcUpdate(kCrcRegisterStart, r, kIntegrityRecordCrcOffset))
    return false;
  record->bodySize = ReadLe32(r + kIntegrityBodySizeOffset);
  record->bodyCrc = ReadLe32(r + kIntegrityBodyCrcOffset);
  record->headerCrc = ReadLe32(r + kIntegrityHeaderCrcOffset);
  record->containerSize = ReadLe32(r + kIntegrityContainerSizeOffset);
  return true;
}
