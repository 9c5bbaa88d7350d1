// The integrity record our maker keeps in the container header's reservedBlock (layout in
// container_layout.h): what the extracted body and the header's examined fields must be.
#pragma once

#include <cstdint>

#include "format/container_layout.h"

struct IntegrityRecord {
  std::uint32_t bodySize = 0;       // bytes of the extracted body
  std::uint32_t bodyCrc = 0;        // CRC register over them
  std::uint32_t headerCrc = 0;      // CRC register over flags, L1 and L2
  std::uint32_t containerSize = 0;  // D: header, body and trailer
  std::uint32_t features = 0;       // kFeature... bits; 0 in a version 1 record
  std::uint32_t codecParameter = 0; // 0 in a version 1 record
};

// The CRC register over the header fields the reader acts on: flags, L1 and L2.
std::uint32_t HeaderFieldsCrc(const std::uint8_t* header);

// Writes the record into `header`, whose flags, L1 and L2 are already set; headerCrc is
// computed here from them. A record without features and codec parameter is written as
// version 1 (32 bytes), any other as version 2 (40 bytes).
void WriteIntegrityRecord(std::uint8_t* header, const IntegrityRecord& record);

// True, with the record's fields in `record`, when `header` carries a record this reader
// knows: the magic, a version with its size (1 and 32, or 2 and 40) and the record's own CRC
// all match. Anything else is no record, and the container reads as if none had been written.
// Whether the features are ones this reader can apply is the caller's question.
bool ReadIntegrityRecord(const std::uint8_t* header, IntegrityRecord* record);

// Whether a record read from `header` belongs to it: its headerCrc is that of the header's
// flags, L1 and L2, and its containerSize is `distance`, the D the header was found through.
bool IntegrityRecordFits(const std::uint8_t* header, const IntegrityRecord& record, std::uint32_t distance);
