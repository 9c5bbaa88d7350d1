// The codecs a container's body may be in (the layout is in format/container_layout.h), and
// the one place that tells a container's codec from its header and its integrity record. The
// container reader, the listing and the maker take the codec from here. No switch over a
// codec has a catch-all: -Werror=switch then lists every place a new codec must be handled.
#pragma once

#include <cstdint>

#include "format/container_layout.h"

struct IntegrityRecord;

enum class BodyCodec : std::uint8_t {
  kStored,   // flags bit 0 clear: the body is the extracted bytes themselves
  kDeflate,  // flags bit 0 set: raw deflate
  kLzma2,    // flags bit 0 set and kFeatureLzma2Body in the record: the LZMA2 body
};

// The codec of a body whose header flags are `headerFlags`; `checked` is the container's
// integrity record when it has one that matched (ReadIntegrityRecord), null otherwise. An
// unmatched record marks nothing, so such a body is stored or raw deflate.
BodyCodec ContainerBodyCodec(std::uint8_t headerFlags, const IntegrityRecord* checked);

// The flags bits (kFlagDeflatedBody) and the record's feature bits that mark `codec`.
std::uint8_t CodecFlagBits(BodyCodec codec);
std::uint32_t CodecFeatureBits(BodyCodec codec);

// The feature bits that mark a codec; a record with one of them and a header whose flags do
// not go with it names no codec a reader can take.
constexpr std::uint32_t kCodecFeatures = kFeatureLzma2Body;

// Whether a reader can decode a body whose matched record is `record` and whose header flags
// are `headerFlags`: the record names only features this reader knows, its codec feature goes
// with the flags, and the codec's parameter is one the reader takes (an LZMA2 dictionary is
// bounded before it is allocated).
bool CodecIsReadable(std::uint8_t headerFlags, const IntegrityRecord& record);
