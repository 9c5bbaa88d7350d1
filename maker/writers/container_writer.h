// Writes patch containers: header, stored, raw-deflate or LZMA2 body, trailer. See
// format/container_layout.h for the layout the applier reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/body_codec.h"

// The dictionary the maker gives LZMA2 unless told otherwise (docs/benchmarks.md, "LZMA2
// bodies", has the figures it was chosen by).
constexpr std::uint32_t kDefaultLzma2Dictionary = 8u << 20;

struct ContainerContents {
  std::string firstText;    // read past by the applier
  std::string description;  // ANSI code page bytes; NUL separates lines
  std::string script;       // the patch script
  // The body's codec (format/body_codec.h). kLzma2, the marked extension, needs the integrity
  // record: without it the body is raw deflate. With it the body is compressed both ways, with
  // an LZMA2 dictionary of lzma2Dictionary bytes at most, and the smaller of the two is taken
  // (with lzma2Always, LZMA2 in any case).
  BodyCodec codec = BodyCodec::kDeflate;
  std::uint32_t lzma2Dictionary = kDefaultLzma2Dictionary;
  bool lzma2Always = false;
  // Offsets in the script where a deflated piece should start (the maker's records), so that
  // what a record takes in the body can be told (see BodyShare).
  std::vector<std::size_t> scriptCuts;
  // Our integrity record in reservedBlock (format/integrity_record.h): the applier then checks
  // the extracted body's size and CRC and the header's fields before anything runs.
  bool integrityRecord = true;
  // Extensions the body uses (kFeature... of format/container_layout.h), named in the record;
  // kFeatureBranding when firstText is a branding block (format/branding.h).
  std::uint32_t features = 0;
  // Fields the applier never examines; tests set them to prove it. The integrity record, when
  // written, takes the first 32 bytes of reservedBlock.
  std::uint8_t otherFlagBits = 0;  // bits 1..7 of flags
  std::array<std::uint8_t, 9> headerReserved{};
  std::array<std::uint8_t, 64> reservedBlock{};
  std::uint32_t trailerReserved = 0;
};

// The codec's word in the maker's messages: "stored", "deflated", "LZMA2".
const char* BodyCodecName(BodyCodec codec);

// A piece of the body: `length` bytes from `start` (offsets in the uncompressed body), stored in
// `stored` bytes of the container's body.
struct BodyPiece {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t stored = 0;
  // Whether the piece holds any of the body bytes [from, from + count).
  bool Holds(std::size_t from, std::size_t count) const {
    return count != 0 && from < start + length && start < from + count;
  }
};

// The container bytes, to be appended to a copy of the program, (when `pieces` is given) the
// pieces its body was stored in and (when `codec` is given) the codec chosen. An LZMA2 body is
// one stream: its pieces are the deflated pieces, each scaled by the ratio of the two bodies'
// sizes, so what a record takes in it is an estimate. Fails (returns false with a reason) when
// a text block is longer than its 16-bit length field allows, or features are asked for
// without the record.
bool BuildContainer(const ContainerContents& contents, std::vector<std::uint8_t>* container,
                    std::string* error, std::vector<BodyPiece>* pieces = nullptr,
                    BodyCodec* codec = nullptr);

// The dictionary an LZMA2 body of `size` bytes gets when at most `dictionary` is allowed: the
// smallest power of two from kMinLzma2Dictionary on that holds the body, or `dictionary` if
// the body is larger, so that a small patch does not ask for a large dictionary at apply time.
std::uint32_t Lzma2DictionaryFor(std::size_t size, std::uint32_t dictionary);

// The LZMA2 body of `bytes` (the lead byte and a raw LZMA2 stream) with that dictionary, at
// the strongest preset with the literal and position bits that give the fewest bytes of a
// few settings; empty when the encoder fails.
std::vector<std::uint8_t> Lzma2Body(const std::string& bytes, std::uint32_t dictionary);

// The body bytes that script bytes [start, start + length) take: whole pieces count whole, a
// piece shared with other bytes is split by their share of its length.
std::uint64_t BodyShare(const ContainerContents& contents, const std::vector<BodyPiece>& pieces,
                        std::size_t start, std::size_t length);

// Raw deflate (no zlib header, no check value) at libdeflate's strongest level, in pieces that
// also start at every offset of `cuts` (the pieces are reported in `pieces`).
std::vector<std::uint8_t> DeflateRaw(const std::string& bytes,
                                     const std::vector<std::size_t>& cuts = {},
                                     std::vector<BodyPiece>* pieces = nullptr);

// Writes a copy of the stub, 0 to 7 zero bytes and `tail` to `path` (created or emptied), so
// that the file's size is a multiple of 8: a signing tool then appends its certificate table
// right after the container, with no padding between them. The container's header is found
// through its trailer's distance, which the zero bytes before it do not change. Removes
// `path` again when writing fails.
bool WriteStubCopy(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                   const std::string& path, std::string* error);

// Writes the same to `outPath`, through a temporary file in the same folder that is renamed
// into place: on any failure no output file is left behind.
bool WriteStubWithTail(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                       const std::string& outPath, std::string* error);
