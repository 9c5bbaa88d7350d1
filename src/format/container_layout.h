// Byte layout of the patch container that the maker appends to a copy of the program.
// All integers are unsigned little-endian. With S the size of the program file and D the
// trailer's headerDistance:
//
//   S - D          78 bytes   header
//   S - D + 78     D - 86     body: raw deflate stream, or the stored bytes (or, marked in the
//                             integrity record below, an LZMA2 body)
//   S - 8          4 bytes    headerDistance (D): header, body and trailer together
//   S - 4          4 bytes    trailerReserved, never examined
//
// Header:
//   0   9   headerReserved       never examined
//   9   1   flags                bit 0: body is raw deflate; bits 1..7 never examined
//   10  64  reservedBlock        never examined
//   74  2   firstTextLength L1   first text block, read past
//   76  2   descriptionLength L2 description text, ANSI code page, NUL separates lines
//
// Extracted body: L1 bytes of the first text, L2 bytes of description, then the patch script.
// The container is found only through D.
//
// Integrity record: our maker puts a 32-byte record at the start of reservedBlock, which other
// readers never examine. It is used only when its magic, version, size and its own CRC all
// match; then the header's examined fields, D and the extracted body must be exactly what the
// maker wrote. Offsets within the record:
//   0   8   magic                "VLMRCHK" 0x1A
//   8   2   version              1, or 2 for a record that names extensions
//   10  2   recordSize           32 (version 1) or 40 (version 2)
//   12  4   bodySize             bytes of the extracted body (first text, description, script)
//   16  4   bodyCrc              CRC register over the extracted body
//   20  4   headerCrc            CRC register over the header bytes 9 (flags), 74..77 (L1, L2)
//   24  4   containerSize        D
// version 1:
//   28  4   recordCrc            CRC register over record bytes 0..27
// version 2:
//   28  4   features             extensions the body uses (kFeature...); none is 0
//   32  4   codecParameter       a parameter of the body's codec, 0 where it has none
//   36  4   recordCrc            CRC register over record bytes 0..35
// Containers without a matching record are read as if the record were not there. A matching
// version 2 record with a feature bit this reader does not know is a patch it cannot apply.
//
// LZMA2 body (features bit 0, kFeatureLzma2Body): flags bit 0 is set, and the body is the byte
// kLzma2BodyLead followed by a raw LZMA2 stream (no .xz or .lzma headers, no check value: the
// record's size and CRC are the check). codecParameter is the decoder's dictionary size,
// kMinLzma2Dictionary to kMaxLzma2Dictionary. The lead byte 0x07 is, read as raw deflate, a
// final block of the reserved type 3, so a reader of the plain layout stops with a corrupt
// stream at its first byte instead of taking the LZMA2 bytes for anything.
#pragma once

#include <cstddef>
#include <cstdint>

// The readers and writers of this layout take its integers with these.
#include "platform/byte_order.h"

constexpr std::uint32_t kContainerHeaderSize = 78;
constexpr std::uint32_t kContainerTrailerSize = 8;
constexpr std::uint32_t kContainerOverhead = kContainerHeaderSize + kContainerTrailerSize;  // 86

constexpr std::size_t kHeaderFlagsOffset = 9;
constexpr std::size_t kReservedBlockOffset = 10;
constexpr std::size_t kReservedBlockSize = 64;
constexpr std::size_t kFirstTextLengthOffset = 74;
constexpr std::size_t kDescriptionLengthOffset = 76;

constexpr std::uint8_t kFlagDeflatedBody = 0x01;

constexpr std::size_t kIntegrityRecordOffset = kReservedBlockOffset;
constexpr std::size_t kIntegrityRecordSize = 32;
constexpr std::uint8_t kIntegrityMagic[8] = {'V', 'L', 'M', 'R', 'C', 'H', 'K', 0x1A};
constexpr std::uint16_t kIntegrityVersion = 1;
constexpr std::uint16_t kIntegrityVersionWithFeatures = 2;
constexpr std::size_t kIntegrityRecordWithFeaturesSize = 40;
constexpr std::size_t kIntegrityVersionOffset = 8;
constexpr std::size_t kIntegrityRecordSizeOffset = 10;
constexpr std::size_t kIntegrityBodySizeOffset = 12;
constexpr std::size_t kIntegrityBodyCrcOffset = 16;
constexpr std::size_t kIntegrityHeaderCrcOffset = 20;
constexpr std::size_t kIntegrityContainerSizeOffset = 24;
constexpr std::size_t kIntegrityRecordCrcOffset = 28;
constexpr std::size_t kIntegrityFeaturesOffset = 28;
constexpr std::size_t kIntegrityCodecParameterOffset = 32;
constexpr std::size_t kIntegrityRecordWithFeaturesCrcOffset = 36;
static_assert(kIntegrityRecordCrcOffset + 4 == kIntegrityRecordSize, "version 1 ends with its CRC");
static_assert(kIntegrityRecordWithFeaturesCrcOffset + 4 == kIntegrityRecordWithFeaturesSize,
              "version 2 ends with its CRC");
static_assert(kIntegrityRecordWithFeaturesSize <= kReservedBlockSize, "the record lives in reservedBlock");

// Feature bits of a version 2 record. Each extension of the body that a reader of the plain
// layout would misread takes one here, so that such a patch never passes for plain.
//   bit 0  kFeatureLzma2Body: the body is an LZMA2 stream (see the layout above)
//   bit 1  kFeatureBranding: the first text block holds the author's caption, vendor line and
//          web address (format/branding.h)
//   bit 2  kFeatureWideDelta: a version whose header has runChunk 0 carries a wide delta
//          (format/delta_layout.h), for files whose old and new size together reach 2 GiB
//   bit 3  kFeatureLanguage: the first text block holds, after the branding block when bit 1
//          is set too, the language the patch speaks in (format/language_section.h)
//   bit 4  kFeatureUtf8Texts: every name and text of the patch is UTF-8 instead of the ANSI
//          code page (Big5): the script's strings (file names, the backup folder name,
//          registry key paths and value names), the string data of registry values (REG_SZ,
//          REG_EXPAND_SZ, REG_MULTI_SZ), the description and the branding texts. Each must
//          be well-formed UTF-8 (no overlong form, surrogate or value past U+10FFFF); anything
//          else is a damaged patch. The bytes of every layout stay as they are.
//   bit 5  kFeatureRunOptions: the first text block ends with the run-options section
//          (format/run_options.h)
constexpr std::uint32_t kFeatureLzma2Body = 1u << 0;
constexpr std::uint32_t kFeatureBranding = 1u << 1;
constexpr std::uint32_t kFeatureWideDelta = 1u << 2;
constexpr std::uint32_t kFeatureLanguage = 1u << 3;
constexpr std::uint32_t kFeatureUtf8Texts = 1u << 4;
constexpr std::uint32_t kFeatureRunOptions = 1u << 5;
constexpr std::uint32_t kKnownFeatures = kFeatureLzma2Body | kFeatureBranding | kFeatureWideDelta |
                                         kFeatureLanguage | kFeatureUtf8Texts | kFeatureRunOptions;

// The LZMA2 body: its first byte, and the dictionary sizes a reader takes. The dictionary is
// all the memory the decoder adds to extraction, so it is bounded before anything is allocated.
constexpr std::uint8_t kLzma2BodyLead = 0x07;
constexpr std::uint32_t kMinLzma2Dictionary = 4096;
constexpr std::uint32_t kMaxLzma2Dictionary = 16u << 20;

// Chunk size of body extraction: one input and one output buffer of this size.
constexpr std::uint32_t kExtractChunkSize = 1024;
