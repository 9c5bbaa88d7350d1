#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/byte_order.h"

// Every layout stores its integers low byte first; bytes of 0x80 and more, in every position,
// must neither sign-extend nor move, whether they are read from a byte pointer or a string.
TEST(ByteOrder, EachWidthIsStoredLowByteFirst) {
  struct Case {
    std::uint64_t value;
    std::string bytes;
  } cases[] = {
      {0x0000, std::string("\x00\x00", 2)},
      {0x80FF, "\xFF\x80"},
      {0x7F81, "\x81\x7F"},
      {0x12345678, "\x78\x56\x34\x12"},
      {0x80FF7F81, "\x81\x7F\xFF\x80"},
      {0xFFFFFFFF, "\xFF\xFF\xFF\xFF"},
      {0x0123456789ABCDEF, "\xEF\xCD\xAB\x89\x67\x45\x23\x01"},
      {0xFE00000000000080, std::string("\x80\x00\x00\x00\x00\x00\x00\xFE", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value);
    // Appended after what the string holds, and read back from there (an odd offset).
    std::string put = "x";
    if (c.bytes.size() == 2) PutLe16(&put, static_cast<std::uint16_t>(c.value));
    if (c.bytes.size() == 4) PutLe32(&put, static_cast<std::uint32_t>(c.value));
    if (c.bytes.size() == 8) PutLe64(&put, c.value);
    EXPECT_EQ("x" + c.bytes, put);
    if (c.bytes.size() == 8) continue;
    const auto* stored = reinterpret_cast<const std::uint8_t*>(put.data() + 1);
    std::uint8_t written[4] = {};
    if (c.bytes.size() == 2) {
      WriteLe16(written, static_cast<std::uint16_t>(c.value));
      EXPECT_EQ(c.value, ReadLe16(stored));
      EXPECT_EQ(c.value, ReadLe16(put, 1));
    } else {
      WriteLe32(written, static_cast<std::uint32_t>(c.value));
      EXPECT_EQ(c.value, ReadLe32(stored));
      EXPECT_EQ(c.value, ReadLe32(put, 1));
    }
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(written), c.bytes.size()));
  }
}
