// The CRC register: CRC-32 with the reflected polynomial 0xEDB88320 (as zlib and PKZIP use),
// starting at 0xFFFFFFFF and never inverted at the end. The values a patch stores are register
// values, so they are the complement of the usual CRC-32: "abc" leaves 0xCADBBE3D.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kCrcRegisterStart = 0xFFFFFFFFu;

std::uint32_t CrcUpdate(std::uint32_t crcRegister, const void* bytes, std::size_t count);
