/*
 * Writes, reads and compares the integrity record inside the container header. ReadIntegrityRecord
 * settles only that the record is intact in itself; IntegrityRecordFits then ties it to the header
 * and distance at hand. The body's size and CRC and the feature bits are handed on to the caller
 * unexamined.
 */
#include "format/integrity_record.h"

#include <cstring>

#include "format/crc.h"

// Chains byte 9 and bytes 74 to 77 into one register, leaving out the reserved block, so writing
// the record there does not alter this value.
std::uint32_t HeaderFieldsCrc(const std::uint8_t* header) {
  std::uint32_t crc = CrcUpdate(kCrcRegisterStart, header + kHeaderFlagsOffset, 1);
  return CrcUpdate(crc, header + kFirstTextLengthOffset, 4);  // L1 and L2
}

// The flags and both text lengths must already be final in the header, since their CRC is taken
// from it here.
void WriteIntegrityRecord(std::uint8_t* header, const IntegrityRecord& fields) {
  const bool withFeatures = fields.features != 0 || fields.codecParameter != 0;
  std::uint8_t* record = header + kIntegrityRecordOffset;
  std::memcpy(record, kIntegrityMagic, sizeof kIntegrityMagic);
  WriteLe16(record + kIntegrityVersionOffset,
            withFeatures ? kIntegrityVersionWithFeatures : kIntegrityVersion);
  WriteLe16(record + kIntegrityRecordSizeOffset,
            withFeatures ? kIntegrityRecordWithFeaturesSize : kIntegrityRecordSize);
  WriteLe32(record + kIntegrityBodySizeOffset, fields.bodySize);
  WriteLe32(record + kIntegrityBodyCrcOffset, fields.bodyCrc);
  WriteLe32(record + kIntegrityHeaderCrcOffset, HeaderFieldsCrc(header));
  WriteLe32(record + kIntegrityContainerSizeOffset, fields.containerSize);
  // Offset 28 holds the CRC in version 1 but the features in version 2, whose CRC moves to 36.
  std::size_t crcOffset = kIntegrityRecordCrcOffset;
  if (withFeatures) {
    WriteLe32(record + kIntegrityFeaturesOffset, fields.features);
    WriteLe32(record + kIntegrityCodecParameterOffset, fields.codecParameter);
    crcOffset = kIntegrityRecordWithFeaturesCrcOffset;
  }
  WriteLe32(record + crcOffset, CrcUpdate(kCrcRegisterStart, record, crcOffset));
}

bool ReadIntegrityRecord(const std::uint8_t* header, IntegrityRecord* record) {
  const std::uint8_t* r = header + kIntegrityRecordOffset;
  if (std::memcmp(r, kIntegrityMagic, sizeof kIntegrityMagic) != 0) return false;
  const std::uint16_t version = ReadLe16(r + kIntegrityVersionOffset);
  const std::uint16_t size = ReadLe16(r + kIntegrityRecordSizeOffset);
  std::size_t crcOffset;
  // Version and size must agree as a pair, which keeps the reads below within 40 bytes of the
  // 64-byte block.
  if (version == kIntegrityVersion && size == kIntegrityRecordSize)
    crcOffset = kIntegrityRecordCrcOffset;
  else if (version == kIntegrityVersionWithFeatures && size == kIntegrityRecordWithFeaturesSize)
    crcOffset = kIntegrityRecordWithFeaturesCrcOffset;
  else
    return false;
  if (ReadLe32(r + crcOffset) != CrcUpdate(kCrcRegisterStart, r, crcOffset)) return false;
  // The caller's record is written only from here on, so a refused one leaves it unchanged.
  record->bodySize = ReadLe32(r + kIntegrityBodySizeOffset);
  record->bodyCrc = ReadLe32(r + kIntegrityBodyCrcOffset);
  record->headerCrc = ReadLe32(r + kIntegrityHeaderCrcOffset);
  record->containerSize = ReadLe32(r + kIntegrityContainerSizeOffset);
  const bool withFeatures = version == kIntegrityVersionWithFeatures;
  record->features = withFeatures ? ReadLe32(r + kIntegrityFeaturesOffset) : 0;
  record->codecParameter = withFeatures ? ReadLe32(r + kIntegrityCodecParameterOffset) : 0;
  return true;
}

bool IntegrityRecordFits(const std::uint8_t* header, const IntegrityRecord& record, std::uint32_t distance) {
  return record.headerCrc == HeaderFieldsCrc(header) && record.containerSize == distance;
}
