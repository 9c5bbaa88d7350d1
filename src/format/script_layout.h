// Byte layout of the patch script, the extracted body from scriptStart on. Shared by the
// engine's reader and the maker's writer: both take the kinds, offsets and flags below, and
// the VersionHeader goes through LoadVersionHeader and StoreVersionHeader on both sides.
// All integers are unsigned little-endian (ReadLe16/ReadLe32 in platform/byte_order.h).
//
// ScriptString: a u8 length L (0..255), then L bytes in the ANSI code page; the value ends at
// the first NUL among them, but all L bytes belong to the field.
//
// Script:
//   LocationRecord 0, LocationRecord 1, ... LocationRecord n-1   (1 to 20 records, each but
//                                                                  the last with MoreLocations)
//   group body 0, group body 1, ... group body n-1                (back to back, in group order)
//
// LocationRecord:  kind u8 (LocationKind; any other value reuses the previous group's root),
//                  flags u8 (kMoreLocations), and for kRegistryPath only: rootKey u32,
//                  subKey ScriptString, valueName ScriptString.
// Group body:      backupFolderName ScriptString, records, EndOfGroup (one byte 0).
//
// Where several groups start: group 0's body begins right after the last location record, and
// the body of group g + 1 right after group g's EndOfGroup byte. So the location records can be
// resolved in one sweep before any body is touched, and finding a body means walking the
// records of the bodies before it. With one location record this is the same bytes as the
// plain single-group layout: the body directly after the location record.
//
// Records (kind u8, then):
//   PatchedFile   18-byte header (below); newWindowStart u32, newWindowLength u32 only with
//                 kHasCrcWindows; fileName ScriptString; versionCount times OldVersion.
//   OldVersion    oldName ScriptString (empty: the record's fileName); 32-byte VersionHeader
//                 (below); windowStart u32, windowLength u32 only with kHasCrcWindows; then
//                 NumberStream, BitStreamA, BitStreamB, RunStream, LiteralStream, back to back.
//   AddedFile     fileName ScriptString; dataLength u32; fileTime u32; reserved u16; then
//                 dataLength bytes of contents.
//   ObsoleteFile  fileName ScriptString.
//   RegistryBlock blockLength u32, then the block: rootKey u32, subKey ScriptString, valueName
//                 ScriptString, trimCount u32, reserved u8, operations ending with kOpEnd;
//                 blockLength counts every block byte up to and including that kOpEnd.
//   Operations    kOpOpenKey: rootKey u32, subKey ScriptString. kOpSetValue: valueName
//                 ScriptString, valueType u32, dataLength u32, dataLength bytes. kOpEnd ends the
//                 block; every other code is one byte on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/record_kinds.h"
#include "platform/byte_order.h"

constexpr std::uint32_t kMaxScriptStringLength = 255;

// The applier's tables: location groups of one script, old versions of one PatchedFile.
constexpr int kMaxLocationGroups = 20;
constexpr int kMaxOldVersions = 20;

// Record kinds of a group body: format/record_kinds.h (RecordKindOf refuses any other byte).

// Location records.
enum LocationKind : std::uint8_t {
  kGivenFolder = 0,
  kRegistryPath = 1,
  kWindowsFolder = 2,
  kSystemFolder = 3,
};
constexpr std::uint32_t kLocationHeadSize = 2;  // kind, flags
constexpr std::uint8_t kMoreLocations = 0x02;   // another location record follows

// PatchedFile header, after the kind byte.
constexpr std::uint32_t kPatchedFileHeaderSize = 18;
constexpr std::uint32_t kNewCrcOffset = 0;
constexpr std::uint32_t kNewSizeOffset = 4;
constexpr std::uint32_t kNewTimeOffset = 8;
constexpr std::uint32_t kPatchedFileReservedOffset = 12;  // u16, never read
constexpr std::uint32_t kVersionCountOffset = 14;
constexpr std::uint32_t kPatchedFileFlagsOffset = 16;  // u16; the high byte is never read
static_assert(kNewSizeOffset == kNewCrcOffset + 4 && kNewTimeOffset == kNewSizeOffset + 4 &&
                  kPatchedFileReservedOffset == kNewTimeOffset + 4 &&
                  kVersionCountOffset == kPatchedFileReservedOffset + 2 &&
                  kPatchedFileFlagsOffset == kVersionCountOffset + 2 &&
                  kPatchedFileHeaderSize == kPatchedFileFlagsOffset + 2,
              "the PatchedFile header's fields lie back to back");

// PatchedFile flags.
constexpr std::uint16_t kHasCrcWindows = 0x01;
constexpr std::uint16_t kOptional = 0x02;
constexpr std::uint16_t kQuiet = 0x04;

// Each exclusion window: start u32, length u32.
constexpr std::uint32_t kWindowFieldsSize = 8;
constexpr std::uint32_t kWindowStartOffset = 0;
constexpr std::uint32_t kWindowLengthOffset = 4;

// VersionHeader of an OldVersion.
constexpr std::uint32_t kVersionHeaderSize = 32;
constexpr std::uint32_t kOldCrcOffset = 0;
constexpr std::uint32_t kOldSizeOffset = 4;
constexpr std::uint32_t kNumberLengthOffset = 8;
constexpr std::uint32_t kBitsALengthOffset = 12;
constexpr std::uint32_t kBitsBLengthOffset = 16;
constexpr std::uint32_t kRunLengthOffset = 20;
constexpr std::uint32_t kLiteralLengthOffset = 24;
constexpr std::uint32_t kLiteralPeriodOffset = 28;  // u16
constexpr std::uint32_t kDeltaFlagsOffset = 30;     // u8
constexpr std::uint32_t kRunChunkOffset = 31;       // u8, 1 to 255

// VersionHeader deltaFlags.
constexpr std::uint8_t kSpanOldPlusNew = 0x01;
constexpr std::uint8_t kPlainLiterals = 0x02;

// The VersionHeader's fields, in their order; the five lengths are those of the delta
// streams that follow the version's windows.
struct VersionHeader {
  std::uint32_t oldCrc = 0;
  std::uint32_t oldSize = 0;
  std::uint32_t numberLength = 0;
  std::uint32_t bitsALength = 0;
  std::uint32_t bitsBLength = 0;
  std::uint32_t runLength = 0;
  std::uint32_t literalLength = 0;
  std::uint16_t literalPeriod = 0;
  std::uint8_t deltaFlags = 0;
  std::uint8_t runChunk = 0;
};
// The struct has no padding, so each member's offset is the field's offset in the script.
static_assert(sizeof(VersionHeader) == kVersionHeaderSize, "one member per field, no padding");
static_assert(offsetof(VersionHeader, oldCrc) == kOldCrcOffset, "oldCrc");
static_assert(offsetof(VersionHeader, oldSize) == kOldSizeOffset, "oldSize");
static_assert(offsetof(VersionHeader, numberLength) == kNumberLengthOffset, "numberLength");
static_assert(offsetof(VersionHeader, bitsALength) == kBitsALengthOffset, "bitsALength");
static_assert(offsetof(VersionHeader, bitsBLength) == kBitsBLengthOffset, "bitsBLength");
static_assert(offsetof(VersionHeader, runLength) == kRunLengthOffset, "runLength");
static_assert(offsetof(VersionHeader, literalLength) == kLiteralLengthOffset, "literalLength");
static_assert(offsetof(VersionHeader, literalPeriod) == kLiteralPeriodOffset, "literalPeriod");
static_assert(offsetof(VersionHeader, deltaFlags) == kDeltaFlagsOffset, "deltaFlags");
static_assert(offsetof(VersionHeader, runChunk) == kRunChunkOffset, "runChunk");
static_assert(kRunChunkOffset + 1 == kVersionHeaderSize, "runChunk is the last byte");

// The header from its kVersionHeaderSize bytes, and back.
inline VersionHeader LoadVersionHeader(const std::uint8_t* bytes) {
  VersionHeader h;
  h.oldCrc = ReadLe32(bytes + kOldCrcOffset);
  h.oldSize = ReadLe32(bytes + kOldSizeOffset);
  h.numberLength = ReadLe32(bytes + kNumberLengthOffset);
  h.bitsALength = ReadLe32(bytes + kBitsALengthOffset);
  h.bitsBLength = ReadLe32(bytes + kBitsBLengthOffset);
  h.runLength = ReadLe32(bytes + kRunLengthOffset);
  h.literalLength = ReadLe32(bytes + kLiteralLengthOffset);
  h.literalPeriod = ReadLe16(bytes + kLiteralPeriodOffset);
  h.deltaFlags = bytes[kDeltaFlagsOffset];
  h.runChunk = bytes[kRunChunkOffset];
  return h;
}
inline void StoreVersionHeader(const VersionHeader& h, std::uint8_t* bytes) {
  WriteLe32(bytes + kOldCrcOffset, h.oldCrc);
  WriteLe32(bytes + kOldSizeOffset, h.oldSize);
  WriteLe32(bytes + kNumberLengthOffset, h.numberLength);
  WriteLe32(bytes + kBitsALengthOffset, h.bitsALength);
  WriteLe32(bytes + kBitsBLengthOffset, h.bitsBLength);
  WriteLe32(bytes + kRunLengthOffset, h.runLength);
  WriteLe32(bytes + kLiteralLengthOffset, h.literalLength);
  WriteLe16(bytes + kLiteralPeriodOffset, h.literalPeriod);
  bytes[kDeltaFlagsOffset] = h.deltaFlags;
  bytes[kRunChunkOffset] = h.runChunk;
}

// AddedFile fields after fileName: dataLength, fileTime, reserved.
constexpr std::uint32_t kAddedFileFieldsSize = 10;
constexpr std::uint32_t kDataLengthOffset = 0;
constexpr std::uint32_t kFileTimeOffset = 4;
constexpr std::uint32_t kAddedFileReservedOffset = 8;  // u16, never read
static_assert(kFileTimeOffset == kDataLengthOffset + 4 && kAddedFileReservedOffset == kFileTimeOffset + 4 &&
                  kAddedFileFieldsSize == kAddedFileReservedOffset + 2,
              "the AddedFile fields lie back to back");

// Registry block operation codes; codes 3 to 255 are skipped one byte at a time.
constexpr std::uint8_t kOpEnd = 0;
constexpr std::uint8_t kOpOpenKey = 1;
constexpr std::uint8_t kOpSetValue = 2;

// The most data bytes one OpSetValue may carry.
constexpr std::uint32_t kMaxSetValueData = 1001;
