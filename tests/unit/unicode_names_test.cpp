// Names and texts of a UTF-8 patch (kFeatureUtf8Texts): which bytes are UTF-8, the upper case
// Windows compares names by (for every script, one UTF-16 code unit at a time), and what a
// UTF-8 patch's container may carry in its description and branding.
#include <cstring>
#include <fstream>
#include <sstream>

#include "container/container.h"
#include "format/branding.h"
#include "maker/writers/container_writer.h"
#include "platform/name_folding.h"
#include "platform/utf8_text.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// The mode of the names for one test, put back afterwards.
struct Utf8NamesFor {
  explicit Utf8NamesFor(bool utf8) { SetUtf8Names(utf8); }
  ~Utf8NamesFor() { SetUtf8Names(false); }
};

TEST(Utf8Text, WellFormedCharactersOnly) {
  const struct {
    const char* what;
    std::string bytes;
    std::uint32_t codePoint;  // kNotUtf8 for none
    std::size_t length;
  } cases[] = {
      {"ASCII", "a", 'a', 1},
      {"NUL is a character", std::string(1, '\0'), 0, 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"three bytes", "\xE4\xB6\xB5", 0x4DB5, 3},
      {"the last of the plane", "\xEF\xBF\xBF", 0xFFFF, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"overlong two bytes", "\xC0\xAE", kNotUtf8, 0},
      {"overlong two bytes, C1", "\xC1\xBF", kNotUtf8, 0},
      {"overlong three bytes", "\xE0\x80\xAE", kNotUtf8, 0},
      {"overlong four bytes", "\xF0\x80\x80\xAE", kNotUtf8, 0},
      {"a high surrogate", "\xED\xA0\x80", kNotUtf8, 0},
      {"a low surrogate", "\xED\xBF\xBF", kNotUtf8, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kNotUtf8, 0},
      {"a lead byte past F4", "\xF5\x80\x80\x80", kNotUtf8, 0},
      {"FF", "\xFF", kNotUtf8, 0},
      {"a stray continuation byte", "\x80", kNotUtf8, 0},
      {"cut short", "\xE4\xB6", kNotUtf8, 0},
      {"an ASCII byte where a continuation belongs", "\xC3" "a", kNotUtf8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t length = 0;
    EXPECT_EQ(c.codePoint, Utf8CharacterAt(c.bytes, 0, &length));
    if (c.codePoint != kNotUtf8) {
      EXPECT_EQ(c.length, length);
    }
    EXPECT_EQ(c.codePoint != kNotUtf8, IsWellFormedUtf8("x" + c.bytes + "y"));
    if (c.codePoint != kNotUtf8) {
      std::string back;
      AppendUtf8(&back, c.codePoint);
      EXPECT_EQ(c.bytes, back);
    }
  }
  EXPECT_EQ(5u, Utf8Characters("r\xC3\xA9su\xE4\xB6\xB5"));
}

// Every code unit of the Basic Multilingual Plane against the character database's simple
// upper-case mapping: the generated table is complete, and its lookup finds every run.
TEST(UpperCodeUnit, EveryUnitAsTheCharacterDatabaseMapsIt) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  if (!data) GTEST_SKIP() << "no /usr/share/unicode/UnicodeData.txt (Debian's unicode-data)";
  std::vector<std::uint16_t> expected(0x10000);
  for (std::uint32_t u = 0; u < 0x10000; ++u) expected[u] = static_cast<std::uint16_t>(u);
  std::string line;
  while (std::getline(data, line)) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
    if (fields.size() < 13 || fields[12].empty()) continue;
    const unsigned long unit = std::stoul(fields[0], nullptr, 16), upper = std::stoul(fields[12], nullptr, 16);
    if (unit < 0x10000 && upper < 0x10000 && (unit < 0xD800 || unit > 0xDFFF))
      expected[unit] = static_cast<std::uint16_t>(upper);
  }
  int wrong = 0;
  for (std::uint32_t u = 0; u < 0x10000; ++u)
    if (UpperCodeUnit(static_cast<std::uint16_t>(u)) != expected[u] && ++wrong <= 10)
      ADD_FAILURE() << std::hex << "U+" << u << " gives U+" << UpperCodeUnit(static_cast<std::uint16_t>(u))
                    << ", the database U+" << expected[u];
  EXPECT_EQ(0, wrong);
}

// Names as Windows compares them: in a UTF-8 patch every script folds; in a Big5 one the same
// bytes are Big5 pairs, and only ASCII and Big5's own letters fold, as before.
TEST(FoldedPath, UnicodeNamesFoldAsWindowsFoldsThem) {
  const struct {
    const char* what;
    std::string a, b;
    bool oneInUtf8;
    bool oneInBig5;
  } cases[] = {
      {"accented Latin", "\xC3\x9C" "bersicht.txt", "\xC3\xBC" "bersicht.TXT", true, false},  // Ü / ü
      {"Cyrillic", "\xD0\xA1\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0",               // Справка
       "\xD0\xA1\xD0\x9F\xD0\xA0\xD0\x90\xD0\x92\xD0\x9A\xD0\x90", true, false},               // СПРАВКА
      {"Greek", "\xCE\xB1\xCE\xB2\\x", "\xCE\x91\xCE\x92/X", true, false},                        // αβ / ΑΒ
      {"full-width Latin", "\xEF\xBD\x81", "\xEF\xBC\xA1", true, false},                         // ａ / Ａ
      // ヘルプ and ヘルプ. : in Big5 the last byte of プ leads a pair with the dot.
      {"Japanese has no case", "\xE3\x83\x98\xE3\x83\xAB\xE3\x83\x97", "\xE3\x83\x98\xE3\x83\xAB\xE3\x83\x97.", true,
       false},
      {"dotless i is I", "\xC4\xB1", "I", true, false},
      {"sharp s has no upper case of its own", "\xC3\x9F", "SS", false, false},
      {"outside the plane a pair of surrogates keeps its case", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false,
       false},  // Deseret
      {"two different letters", "\xC3\xA9", "\xC3\xA8", false, false},
      {"trailing dots and blanks go after any character", "\xD0\xB0. .", "\xD0\x90", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const Utf8NamesFor utf8(true);
      EXPECT_EQ(c.oneInUtf8, FoldedPath(c.a) == FoldedPath(c.b));
      EXPECT_TRUE(IsWellFormedUtf8(FoldedPath(c.a))) << "folding keeps the text UTF-8";
    }
    const Utf8NamesFor big5(false);
    EXPECT_EQ(c.oneInBig5, FoldedPath(c.a) == FoldedPath(c.b));
  }
}

class Utf8ContainerTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }
  MessageNumber Open(const ContainerContents& contents) {
    return OpenBuiltContainer(scratch, contents);
  }
};

std::string Repeated(const std::string& character, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += character;
  return text;
}

// Only the bit makes the texts UTF-8: with it the description and the branding must be
// well-formed and within limits counted in characters; without it the same bytes are Big5.
TEST_F(Utf8ContainerTest, TextsAreUtf8OnlyBehindTheBit) {
  const std::string caption = "Mise \xC3\xA0 jour Acme";                    // Mise à jour Acme
  const std::string vendor = "Acme Software GmbH & Co. KG \xD0\x96";          // 29 characters
  const struct {
    const char* what;
    Branding branding;
    std::string description;
    std::uint32_t features;
    MessageNumber result;
  } cases[] = {
      {"UTF-8 texts with the bit", {caption, vendor, "http://acme.example/updates/2027/january"},
       "Zeile 1\0" "\xC3\x9C" "bersicht", kFeatureBranding | kFeatureUtf8Texts, 0},
      {"a caption of 64 characters", {Repeated("\xD0\x96", 64), "", ""}, "d", kFeatureBranding | kFeatureUtf8Texts, 0},
      {"a caption of 65", {Repeated("\xD0\x96", 65), "", ""}, "d", kFeatureBranding | kFeatureUtf8Texts,
       kMsgPatchBroken},
      {"a vendor line of 60 characters", {"", Repeated("\xE4\xB6\xB5", 60), ""}, "d",
       kFeatureBranding | kFeatureUtf8Texts, 0},
      {"a vendor line of 61", {"", Repeated("a", 61), ""}, "d", kFeatureBranding | kFeatureUtf8Texts, kMsgPatchBroken},
      {"a C1 control character", {"a\xC2\x85", "", ""}, "d", kFeatureBranding | kFeatureUtf8Texts, kMsgPatchBroken},
      {"an overlong caption byte", {"\xC0\xAE", "", ""}, "d", kFeatureBranding | kFeatureUtf8Texts, kMsgPatchBroken},
      {"the same caption without the UTF-8 bit is no Big5", {caption, "", ""}, "d", kFeatureBranding,
       kMsgPatchBroken},
      {"a surrogate in the description", {"", "", ""}, "a\xED\xA0\x80", kFeatureUtf8Texts, kMsgPatchBroken},
      {"the same description without the bit", {"", "", ""}, "a\xED\xA0\x80", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerContents contents;
    if (c.features & kFeatureBranding) contents.firstText = WriteBrandingBlock(c.branding);
    contents.description = c.description;
    contents.script = "script";
    contents.features = c.features;
    ASSERT_EQ(c.result, Open(contents));
    if (c.result != 0) continue;
    EXPECT_EQ((c.features & kFeatureUtf8Texts) != 0, Utf8Names());
    if (c.features & kFeatureBranding) {
      EXPECT_EQ(c.branding.caption, Container.branding.caption);
      EXPECT_EQ(c.branding.vendor, Container.branding.vendor);
      EXPECT_EQ(c.branding.url, Container.branding.url);
    }
    ClosePatchContainer();
    EXPECT_FALSE(Utf8Names()) << "closing the patch ends its form";
  }
}

// The window keeps 1000 bytes of the description: a UTF-8 one cut inside a character keeps the
// characters before it.
TEST_F(Utf8ContainerTest, ADescriptionCutInsideACharacterKeepsWholeCharacters) {
  ContainerContents contents;
  contents.description = std::string(999, 'a') + "\xE4\xB6\xB5" + "tail";
  contents.script = "script";
  contents.features = kFeatureUtf8Texts;
  ASSERT_EQ(0, Open(contents));
  EXPECT_EQ(std::string(999, 'a'), Container.descriptionText);
}

}  // namespace
