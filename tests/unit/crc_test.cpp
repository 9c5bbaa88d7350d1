/*
 * Checks CrcUpdate on known values, on split input and against zlib's crc32, treating its result
 * as the raw register, without the final complement that the usual CRC-32 applies.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/crc.h"

#include <zlib.h>

TEST(CrcRegister, KnownValuesAreComplementsOfTheUsualCrc32) {
  // Empty input must hand back the start value; "abc" has the usual CRC-32 0x352441C2, whose
  // complement is 0xCADBBE3D.
  struct Case {
    std::string bytes;
    std::uint32_t crcRegister;
  } cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},
      {"123456789", ~0xCBF43926u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.crcRegister, CrcUpdate(kCrcRegisterStart, c.bytes.data(), c.bytes.size()))
        << '"' << c.bytes << '"';
}

TEST(CrcRegister, UpdatesInPiecesGiveTheWholeValue) {
  const std::string text = "the register carries over from one piece to the next";
  std::uint32_t crcRegister = kCrcRegisterStart;
  // The 52 bytes go in as seven pieces of 7 and a last one of 3, which the min keeps inside the
  // text.
  for (std::size_t i = 0; i < text.size(); i += 7)
    crcRegister = CrcUpdate(crcRegister, text.data() + i, std::min<std::size_t>(7, text.size() - i));
  EXPECT_EQ(CrcUpdate(kCrcRegisterStart, text.data(), text.size()), crcRegister);
}

TEST(CrcRegister, EveryLengthAlignmentAndStartAgreesWithZlib) {
  // The long-input path must give exactly the register zlib's table gives.
  std::string bytes(5000, '\0');
  unsigned x = 12345;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  // The largest offset and length end at 15 + 4977 = 4992, within the 5000 bytes.
  for (std::size_t offset : {0u, 1u, 7u, 15u})
    for (std::size_t length : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 255u, 256u, 257u, 320u,
                                512u, 575u, 1000u, 4096u, 4977u})
      for (std::uint32_t start : {kCrcRegisterStart, 0u, 0x12345678u}) {
        // zlib complements the CRC on entry and exit, so passing ~start makes its register begin
        // at start, and the result is complemented back below.
        uLong reference = crc32(~start & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(bytes.data() + offset),
                                static_cast<uInt>(length));
        EXPECT_EQ(~static_cast<std::uint32_t>(reference), CrcUpdate(start, bytes.data() + offset, length))
            << "offset " << offset << ", length " << length << ", start " << std::hex << start;
      }
}
