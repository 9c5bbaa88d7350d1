#include "format/crc.h"

#include <zlib.h>

#include <climits>

// zlib's crc32 takes and returns the complemented register, so complement on the way in and out.
std::uint32_t CrcUpdate(std::uint32_t crcRegister, const void* bytes, std::size_t count) {
  uLong crc = ~crcRegister & 0xFFFFFFFFu;
  const Bytef* p = static_cast<const Bytef*>(bytes);
  while (count > 0) {
    uInt n = count > UINT_MAX ? UINT_MAX : static_cast<uInt>(count);
    crc = crc32(crc, p, n);
    p += n;
    count -= n;
  }
  return ~static_cast<std::uint32_t>(crc);
}
