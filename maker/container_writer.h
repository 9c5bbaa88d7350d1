// Writes patch containers: header, stored or raw-deflate body, trailer. See
// format/container_layout.h for the layout the applier reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ContainerContents {
  std::string firstText;    // read past by the applier
  std::string description;  // ANSI code page bytes; NUL separates lines
  std::string script;       // the patch script
  bool deflate = true;      // raw deflate body (flags bit 0), or stored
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

// The container bytes, to be appended to a copy of the program, and (when `pieces` is given)
// the pieces its body was stored in. Fails (returns false with a reason) when a text block is
// longer than its 16-bit length field allows, or features are asked for without the record.
bool BuildContainer(const ContainerContents& contents, std::vector<std::uint8_t>* container,
                    std::string* error, std::vector<BodyPiece>* pieces = nullptr);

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
