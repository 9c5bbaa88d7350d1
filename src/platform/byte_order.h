// Little-endian integers in byte buffers, the one byte order of every layout Velumor reads and
// writes: the container, the script, the journal and registry numbers. It lives in the lowest
// layer because the POSIX registry stores REG_DWORD data in it too. Byte by byte, so that
// neither the host's byte order nor the buffer's alignment matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The same at byte `at` of a string; the caller makes sure the bytes are there.
inline std::uint16_t ReadLe16(const std::string& s, std::size_t at) {
  return ReadLe16(reinterpret_cast<const std::uint8_t*>(s.data()) + at);
}
inline std::uint32_t ReadLe32(const std::string& s, std::size_t at) {
  return ReadLe32(reinterpret_cast<const std::uint8_t*>(s.data()) + at);
}

// Appends the value's bytes to `out`.
inline void PutLe16(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
inline void PutLe32(std::string* out, std::uint32_t v) {
  PutLe16(out, static_cast<std::uint16_t>(v));
  PutLe16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void PutLe64(std::string* out, std::uint64_t v) {
  PutLe32(out, static_cast<std::uint32_t>(v));
  PutLe32(out, static_cast<std::uint32_t>(v >> 32));
}
