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
  // Fields the applier never examines; tests set them to prove it.
  std::uint8_t otherFlagBits = 0;  // bits 1..7 of flags
  std::array<std::uint8_t, 9> headerReserved{};
  std::array<std::uint8_t, 64> reservedBlock{};
  std::uint32_t trailerReserved = 0;
};

// The container bytes, to be appended to a copy of the program. Fails (returns false with a
// reason) when a text block is longer than its 16-bit length field allows.
bool BuildContainer(const ContainerContents& contents, std::vector<std::uint8_t>* container,
                    std::string* error);

// Raw deflate (no zlib header, no check value) at the best compression zlib offers.
std::vector<std::uint8_t> DeflateRaw(const std::string& bytes);

// Writes a copy of the stub with `tail` appended to `outPath`, through a temporary file in the
// same folder that is renamed into place: on any failure no output file is left behind.
bool WriteStubWithTail(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                       const std::string& outPath, std::string* error);
