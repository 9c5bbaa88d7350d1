#include "format/crc.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELUMOR_CRC_FOLDING 1
#endif

namespace {

// Four tables of 256 registers, computed when the program starts: table[0][b] is the register
// byte b leaves, table[k][b] the same moved on by k more zero bytes, so that four bytes go
// through the register at a time. (velumor.exe carried 2 KB of zlib for this.) Not a static
// of the function: the Windows tree builds the core without thread-safe statics, and the
// console tools run threads.
struct CrcTables {
  std::uint32_t table[4][256];
  CrcTables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t r = b;
      for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
      table[0][b] = r;
    }
    for (int k = 1; k < 4; ++k)
      for (int b = 0; b < 256; ++b) table[k][b] = (table[k - 1][b] >> 8) ^ table[0][table[k - 1][b] & 0xFF];
  }
};

const CrcTables Tables;

std::uint32_t TableCrcUpdate(std::uint32_t r, const unsigned char* p, std::size_t count) {
  const auto& t = Tables.table;
  for (; count >= 4; p += 4, count -= 4) {
    r ^= p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    r = t[3][r & 0xFF] ^ t[2][(r >> 8) & 0xFF] ^ t[1][(r >> 16) & 0xFF] ^ t[0][r >> 24];
  }
  for (; count > 0; --count) r = (r >> 8) ^ t[0][(r ^ *p++) & 0xFF];
  return r;
}

#ifdef VELUMOR_CRC_FOLDING
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane x moved 16 (k1k2: 64) bytes on, plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The fold constants: for lanes that move D bits on, x^(D+32) and x^(D-32) modulo the CRC's
// polynomial, bit-reflected and shifted left by one (low and high half).
constexpr long long kFold64Low = 0x154442bd4, kFold64High = 0x1c6e41596;     // D = 512
constexpr long long kFold16Low = 0x1751997d0, kFold16High = 0x0ccaa009e;     // D = 128
constexpr long long kFold256Low = 0x11542778a, kFold256High = 0x1322d1430;   // D = 2048

#define VELUMOR_WIDE_TARGET __attribute__((target("avx512f,avx512vl,avx512dq,vpclmulqdq,pclmul,sse4.1")))

VELUMOR_WIDE_TARGET inline __m512i load512(const unsigned char* at) {
  return _mm512_loadu_si512(reinterpret_cast<const void*>(at));
}

// Each 128-bit lane moved on by the distance of `k`, plus the next 64 bytes (0x96: a ^ b ^ c).
VELUMOR_WIDE_TARGET inline __m512i fold512(__m512i v, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(v, k, 0x00), _mm512_clmulepi64_epi128(v, k, 0x11), next,
                                   0x96);
}

// Sixteen 128-bit lanes in four 512-bit registers fold 256 bytes at a time, then down to four
// lanes of 64 bytes, which the caller goes on with. `count` is at least 256; returns the bytes
// taken (a multiple of 64), leaving the lanes in x.
VELUMOR_WIDE_TARGET std::size_t WideFold(std::uint32_t crcRegister, const unsigned char* p, std::size_t count,
                                         __m128i x[4]) {
  const __m512i k256 = _mm512_set4_epi64(kFold256High, kFold256Low, kFold256High, kFold256Low);
  const __m512i k64 = _mm512_set4_epi64(kFold64High, kFold64Low, kFold64High, kFold64Low);
  __m512i y0 = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crcRegister))));
  __m512i y1 = load512(p + 64), y2 = load512(p + 128), y3 = load512(p + 192);
  std::size_t taken = 256;
  for (; count - taken >= 256; taken += 256) {
    y0 = fold512(y0, k256, load512(p + taken));
    y1 = fold512(y1, k256, load512(p + taken + 64));
    y2 = fold512(y2, k256, load512(p + taken + 128));
    y3 = fold512(y3, k256, load512(p + taken + 192));
  }
  y0 = fold512(y0, k64, y1);
  y0 = fold512(y0, k64, y2);
  y0 = fold512(y0, k64, y3);
  for (; count - taken >= 64; taken += 64) y0 = fold512(y0, k64, load512(p + taken));
  x[0] = _mm512_extracti64x2_epi64(y0, 0);
  x[1] = _mm512_extracti64x2_epi64(y0, 1);
  x[2] = _mm512_extracti64x2_epi64(y0, 2);
  x[3] = _mm512_extracti64x2_epi64(y0, 3);
  return taken;
}

bool CanFoldWide() {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("vpclmulqdq");
  return can;
}

// Carry-less multiplication folds 64 bytes at a time into four 128-bit lanes, then into one,
// and a Barrett reduction brings the remainder down to the 32-bit register: the same register
// as the table-driven update, several times faster on long inputs (file identification and the
// check of every rebuilt file read whole files through it). Where the processor has 512-bit
// carry-less multiplication, long inputs first go through sixteen lanes. `count` is a
// multiple of 16, at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldingCrcUpdate(std::uint32_t crcRegister,
                                                                        const unsigned char* p,
                                                                        std::size_t count) {
  const __m128i k1k2 = _mm_set_epi64x(kFold64High, kFold64Low);
  const __m128i k3k4 = _mm_set_epi64x(kFold16High, kFold16Low);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // high: mu, low: P'
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1, x2, x3, x4;
  if (count >= 256 && CanFoldWide()) {
    __m128i x[4];
    const std::size_t taken = WideFold(crcRegister, p, count, x);
    x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    p += taken;
    count -= taken;
  } else {
    x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crcRegister)));
    x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    count -= 64;
  }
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
  return TableCrcUpdate(crcRegister, p, count);
}
