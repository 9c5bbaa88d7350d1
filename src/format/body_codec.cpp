/*
 * Translates between a container's on-disk marks, the header flags and the integrity record's
 * feature bits, and BodyCodec. CodecIsReadable derives the codec with ContainerBodyCodec, then
 * maps it back with CodecFeatureBits to catch marks that disagree.
 */
#include "format/body_codec.h"

#include "format/integrity_record.h"

BodyCodec ContainerBodyCodec(std::uint8_t headerFlags, const IntegrityRecord* checked) {
  if ((headerFlags & kFlagDeflatedBody) == 0) return BodyCodec::kStored;
  // Reached only with the deflate flag set, so the LZMA2 feature alone never selects LZMA2.
  if (checked != nullptr && (checked->features & kFeatureLzma2Body) != 0) return BodyCodec::kLzma2;
  return BodyCodec::kDeflate;
}

std::uint8_t CodecFlagBits(BodyCodec codec) {
  switch (codec) {
    case BodyCodec::kStored: return 0;
    case BodyCodec::kDeflate: return kFlagDeflatedBody;
    case BodyCodec::kLzma2: return kFlagDeflatedBody;
  }
  return 0;
}

std::uint32_t CodecFeatureBits(BodyCodec codec) {
  switch (codec) {
    case BodyCodec::kStored: return 0;
    case BodyCodec::kDeflate: return 0;
    case BodyCodec::kLzma2: return kFeatureLzma2Body;
  }
  return 0;
}

bool CodecIsReadable(std::uint8_t headerFlags, const IntegrityRecord& record) {
  if ((record.features & ~kKnownFeatures) != 0) return false;
  const BodyCodec codec = ContainerBodyCodec(headerFlags, &record);
  // With the LZMA2 feature set but flags bit 0 clear, the codec is kStored, whose feature bits are
  // 0, so the pair is refused.
  if ((record.features & kCodecFeatures) != CodecFeatureBits(codec)) return false;
  switch (codec) {
    case BodyCodec::kStored: return true;
    case BodyCodec::kDeflate: return true;
    case BodyCodec::kLzma2:
      return record.codecParameter >= kMinLzma2Dictionary && record.codecParameter <= kMaxLzma2Dictionary;
  }
  return false;
}
