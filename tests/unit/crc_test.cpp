#include <gtest/gtest.h>

#include <string>

#include "format/crc.h"

TEST(CrcRegister, KnownValuesAreComplementsOfTheUsualCrc32) {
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
  for (std::size_t i = 0; i < text.size(); i += 7)
    crcRegister = CrcUpdate(crcRegister, text.data() + i, std::min<std::size_t>(7, text.size() - i));
  EXPECT_EQ(CrcUpdate(kCrcRegisterStart, text.data(), text.size()), crcRegister);
}
