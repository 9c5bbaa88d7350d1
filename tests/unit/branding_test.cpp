// The branding block of the first text: its layout, the checks a reader makes of it, the
// addresses the web page launcher may start, and how a container carries it.
#include <cstring>

#include "container/container.h"
#include "format/branding.h"
#include "maker/writers/container_writer.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// "晨星" in Big5, and a Big5 text of n bytes of it (n even).
const std::string kChenXing = "\xB1\xE1\xAC\x50";
// Whole two-byte characters are appended until the size is reached, so an odd count comes out one
// byte longer: Big5Of(3) gives 4 bytes.
std::string Big5Of(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "\xB1\xE1";
  return text;
}

TEST(BrandingBlock, LayoutAndRoundTrip) {
  Branding b{kChenXing + " 2.1", kChenXing, "http://cx.example/help?v=2"};
  const std::string block = WriteBrandingBlock(b);
  // The expected bytes are spelled out so that the writer and reader cannot agree on a wrong
  // layout. After the magic and the version byte 1, each field follows its own one-byte length: 4
  // + 4 = 8 for the caption, 4 for the vendor, 26 = 0x1A for the address.
  EXPECT_EQ(std::string("VBRD\x01", 5) + "\x08" + kChenXing + " 2.1" + "\x04" + kChenXing + "\x1A" +
                "http://cx.example/help?v=2",
            block);
  // Empty fields are legal in any of these combinations. The one-byte "V" ahead of two-byte
  // characters lets an odd vendor room be filled to its last byte.
  const Branding cases[] = {
      b,
      {kChenXing, "", ""},
      {"", "", "https://cx.example/"},
      {"", "", ""},
      // Each at its room: the address shows all but its scheme, so that bounds it too.
      {Big5Of(kMaxCaptionBytes), "V" + Big5Of(kMaxVendorBytes - 1),
       "https://" + std::string(kMaxShownAddressBytes - 1, 'h') + "/"},
      // The largest block there can be: every field at its room, the address showing its
      // whole room (its lone "/" is not shown).
      {Big5Of(kMaxCaptionBytes), "V" + Big5Of(kMaxVendorBytes - 1),
       "https://" + std::string(kMaxShownAddressBytes, 'h') + "/"},
  };
  for (const Branding& c : cases) {
    SCOPED_TRACE(c.caption + "|" + c.vendor + "|" + c.url);
    // Prefilled so that a reader which skips an empty field, rather than clearing it, fails the
    // comparison.
    Branding read{"x", "x", "x"};
    ASSERT_TRUE(ReadBrandingBlock(WriteBrandingBlock(c), &read));
    EXPECT_EQ(c.caption, read.caption);
    EXPECT_EQ(c.vendor, read.vendor);
    EXPECT_EQ(c.url, read.url);
  }
}

TEST(BrandingBlock, EveryMalformedBlockIsRefused) {
  const std::string good = WriteBrandingBlock({kChenXing, "Lab", "http://cx.example/"});
  // Overwrites one byte in a copy of the good block. Offsets 0 to 3 hold the magic, 4 the version
  // and 5 the caption length, so 0x7F at 5 claims 127 caption bytes in a block of 33.
  auto with = [&](std::size_t at, char byte) {
    std::string b = good;
    b[at] = byte;
    return b;
  };
  // Lays out the fields by hand, so the refusal tested is the reader's and does not depend on what
  // the writer does with bad fields. The length is cast to one byte: a field above 255 bytes would
  // get a wrapped length and test something else.
  auto block = [](const std::string& caption, const std::string& vendor, const std::string& url) {
    return std::string("VBRD\x01", 5) + static_cast<char>(caption.size()) + caption +
           static_cast<char>(vendor.size()) + vendor + static_cast<char>(url.size()) + url;
  };
  // The oversized Big5 fields hold whole characters, which leaves their length as the only fault.
  // The NUL row needs its explicit size of 3, or the string would end at "a" and be a valid
  // vendor.
  const struct {
    const char* what;
    std::string block;
  } cases[] = {
      {"empty", ""},
      {"only the magic", "VBRD"},
      {"another magic", with(0, 'X')},
      {"another layout version", with(4, '\x02')},
      {"caption length past the end", with(5, '\x7F')},
      {"url cut short", good.substr(0, good.size() - 1)},
      {"a byte after the url", good + "x"},
      {"caption over its room", block(Big5Of(kMaxCaptionBytes + 2), "", "")},
      {"vendor line over its room", block("", Big5Of(kMaxVendorBytes + 1), "")},
      {"address shown over its room", block("", "", "http://" + std::string(kMaxShownAddressBytes + 1, 'h'))},
      {"control byte in the caption", block("a\nb", "", "")},
      {"NUL in the vendor line", block("", std::string("a\0b", 3), "")},
      {"half a Big5 character", block("\xB1", "", "")},
      {"Big5 lead byte with a bad trail", block("\xB1\x20", "", "")},
      {"address of another scheme", block("", "", "file:///C:/x.exe")},
      {"address with a quote", block("", "", "http://a.example/\"x")},
      {"address with a blank", block("", "", "http://a.example/ x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Branding read{"untouched", "", ""};
    EXPECT_FALSE(ReadBrandingBlock(c.block, &read));
    // A refused block must leave the caller's caption as it was, with no partial result written.
    EXPECT_EQ("untouched", read.caption);
  }
}

TEST(BrandingUrl, OnlyAddressesThatCannotChangeTheCommandLine) {
  // The scheme matches in either case and a port may follow the host, but an empty or six-digit
  // port is refused. A percent sign needs two hex digits after it, so %E6 passes while %ZZ and %4
  // do not. Non-ASCII text passes only in that escaped form; the raw Big5 bytes are refused.
  const struct {
    const char* url;
    bool safe;
  } cases[] = {
      {"http://www.velumor.example/", true},
      {"HTTPS://Cx.Example:8080/a/b_c-d~e.html?x=1;y=2#top", true},
      {"http://cx.example/%E6%99%A8", true},
      {"http://cx.example", true},
      {"http://[::1]/", false},  // no bracketed hosts
      {"http:/cx.example/", false},
      {"http://", false},
      {"http://.example/", false},
      {"http://cx.example:/", false},
      {"http://cx.example:123456/", false},
      {"http://cx.example@evil/", false},
      {"ftp://cx.example/", false},
      {"javascript:alert(1)", false},
      {"calc.exe", false},
      {"http://cx.example/\" --profile \"C:\\", false},
      {"http://cx.example/?a=1&calc", false},
      {"http://cx.example/|calc", false},
      {"http://cx.example/^x", false},
      {"http://cx.example/!x!", false},
      {"http://cx.example/%ZZ", false},
      {"http://cx.example/%4", false},
      {"http://cx.example/a b", false},
      {"http://cx.example/\tx", false},
      {"http://cx.example/\xB1\xE1", false},
      {"http://cx.example/<x>", false},
      {"http://cx.example/'x'", false},
      {"http://cx.example/(x)", false},
      {"http://cx.example/a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, IsSafeBrandingUrl(c.url)) << c.url;
}

// The slash is dropped only when nothing but the host stands before it and nothing follows:
// "help/" keeps its slash, and so does "/?v=2".
TEST(BrandingUrl, ShownWithoutSchemeAndALoneSlash) {
  EXPECT_EQ("www.velumor.example", ShownAddress("http://www.velumor.example/"));
  EXPECT_EQ("cx.example/help/", ShownAddress("https://cx.example/help/"));
  EXPECT_EQ("cx.example/?v=2", ShownAddress("HTTP://cx.example/?v=2"));
  EXPECT_EQ("cx.example", ShownAddress("http://cx.example"));
}

class BrandedContainerTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  // GoogleTest runs TearDown before it destroys the fixture, so the container is closed while the
  // scratch folder member still exists. The base TearDown has to be called by hand because this
  // one overrides it.
  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }
  // Returns 0 when the container opened, otherwise the number of the message for the failure.
  MessageNumber Open(const ContainerContents& contents) {
    return OpenBuiltContainer(scratch, contents);
  }
};

// The feature bit alone decides whether the first text is read as branding. Without it any text is
// accepted and ignored, even a valid block; with it, anything but an exact block makes the whole
// container fail to open.
TEST_F(BrandedContainerTest, TrustedOnlyBehindTheFeatureBit) {
  const std::string block = WriteBrandingBlock({kChenXing, "Lab", "http://cx.example/"});
  const struct {
    const char* what;
    std::string firstText;
    std::uint32_t features;
    MessageNumber result;
    bool branded;
  } cases[] = {
      {"block with the bit", block, kFeatureBranding, 0, true},
      {"block without the bit: read past", block, 0, 0, false},
      {"other first text without the bit", "anything", 0, 0, false},
      {"other first text with the bit", "anything", kFeatureBranding, kMsgPatchBroken, false},
      {"empty first text with the bit", "", kFeatureBranding, kMsgPatchBroken, false},
      {"block with a byte more, with the bit", block + "x", kFeatureBranding, kMsgPatchBroken, false},
      {"block longer than any branding, with the bit", block + std::string(kMaxBrandingBlockBytes, 'x'),
       kFeatureBranding, kMsgPatchBroken, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, with integrityRecord left at its default. The rows with the feature
    // bit rely on that, as the builder refuses the bit without the record.
    ContainerContents contents;
    contents.firstText = c.firstText;
    contents.description = "notes";
    contents.script = "script bytes";
    contents.features = c.features;
    ASSERT_EQ(c.result, Open(contents));
    // Checked after failed opens too. The test does not close the container between rows, so a
    // flag left from the first row would show up in the second.
    EXPECT_EQ(c.branded, Container.branded);
    if (c.result == 0) {
      // The 5 is the length of "notes". With "anything" as the first text, the script starts at 8
      // + 5 = 13.
      EXPECT_EQ(c.firstText.size() + 5, Container.scriptStart) << "the script starts after both texts";
      EXPECT_STREQ("notes", Container.descriptionText);
    }
    if (c.branded) {
      EXPECT_EQ(kChenXing, Container.branding.caption);
      EXPECT_EQ("Lab", Container.branding.vendor);
      EXPECT_EQ("http://cx.example/", Container.branding.url);
    }
  }
}

TEST_F(BrandedContainerTest, TheBitNeedsTheIntegrityRecord) {
  ContainerContents contents;
  // A block with only a caption is valid, so the missing record is the one thing left to refuse.
  contents.firstText = WriteBrandingBlock({kChenXing, "", ""});
  contents.features = kFeatureBranding;
  contents.integrityRecord = false;
  std::vector<std::uint8_t> container;
  std::string error;
  EXPECT_FALSE(BuildContainer(contents, &container, &error));
  // The message is checked as well, so that a build failing for some other reason does not pass.
  EXPECT_NE(std::string::npos, error.find("integrity record")) << error;
}

}  // namespace
