#include "format/crc.h"

#include <zlib.h>

#include <climits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELUMOR_CRC_FOLDING 1
#endif

namespace {

// zlib's crc32 takes and returns the complemented register, so complement on the way in and out.
std::uint32_t ZlibCrcUpdate(std::uint32_t crcRegister, const unsigned char* p, std::size_t count) {
  uLong crc = ~crcRegister & 0xFFFFFFFFu;
  while (count > 0) {
    uInt n = count > UINT_MAX ? UINT_MAX : static_cast<uInt>(count);
    crc = crc32(crc, p, n);
    p += n;
    count -= n;
  }
  return ~static_cast<std::uint32_t>(crc);
}

#ifdef VELUMOR_CRC_FOLDING
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane x moved 16 (k1k2: 64) bytes on, plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Carry-less multiplication folds 64 bytes at a time into four 128-bit lanes, then into one,
// and a Barrett reduction brings the remainder down to the 32-bit register: the same register
// as the table-driven update, several times faster on long inputs (file identification and the
// check of every rebuilt file read whole files through it). `count` is a multiple of 16, at
// least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldingCrcUpdate(std::uint32_t crcRegister,
                                                                        const unsigned char* p,
                                                                        std::size_t count) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // high: mu, low: P'
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crcRegister)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  count -= 64;
  while (count >= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
    p += 64;
    count -= 64;
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  while (count >= 16) {
    x1 = fold(x1, k3k4, load(p));
    p += 16;
    count -= 16;
  }
  // 128 to 64 bits, then 64 to 32, then the Barrett reduction.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif

}  // namespace

std::uint32_t CrcUpdate(std::uint32_t crcRegister, const void* bytes, std::size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
#ifdef VELUMOR_CRC_FOLDING
  if (count >= 64 && CanFold()) {
    const std::size_t folded = count & ~static_cast<std::size_t>(15);
    crcRegister = FoldingCrcUpdate(crcRegister, p, folded);
    p += folded;
    count -= folded;
  }
#endif
  return ZlibCrcUpdate(crcRegister, p, count);
}
