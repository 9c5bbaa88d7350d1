// The main window's numbers and small decisions: placement, layout, painted texts, credit
// line areas, shortcuts, busy look and the description's conversion.
#include "shell/window_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/shell_texts.h"

namespace {

// Flattens a rectangle to "left,top,width,height", so one string comparison covers four numbers
// and a failure prints both rectangles whole. The last two numbers are sizes, not the right and
// bottom edges: "79,10,421,25" ends at x = 500.
std::string Rect(const ControlRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.width) +
         "," + std::to_string(r.height);
}

// The size stays 600 by 405 whatever the client area is; only the corner moves, to ((cx - 600) /
// 2, (cy - 405) / 2). For 1024 by 768 that is 424 / 2 = 212 and 363 / 2 = 181. An area smaller
// than the window gives a negative corner: for 500 by 300, -105 / 2 must be -52, where a shift or
// a floor would give -53.
TEST(MainWindowRect, CentredInTheFullScreenClientArea) {
  struct Case {
    int cx, cy;
    const char* rect;
  } cases[] = {
      {1024, 768, "212,181,600,405"},
      {1024, 779, "212,187,600,405"},  // odd difference: halved toward zero
      {1025, 740, "212,167,600,405"},
      {600, 405, "0,0,600,405"},
      {599, 404, "0,0,600,405"},    // -1 / 2 is 0, not -1
      {500, 300, "-50,-52,600,405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy));
    EXPECT_EQ(c.rect, Rect(MainWindowRect(c.cx, c.cy)));
  }
}

// The target box starts 25 pixels right of the label's width and gives up width to keep its right
// edge: a label of 54 gives left 79 and width 421, one of 68 gives 93 and 407. A description
// pushes the row and the log down by 150. The log loses the same 150 in height, so its bottom
// stays at 340 (65 + 275, or 215 + 125).
TEST(LayoutFor, TargetRowAndLogWithAndWithoutDescription) {
  struct Case {
    bool described;
    int labelWidth;
    const char* target;
    const char* browse;
    const char* log;
  } cases[] = {
      {false, 54, "79,10,421,25", "519,10,65,25", "9,65,575,275"},
      {false, 68, "93,10,407,25", "519,10,65,25", "9,65,575,275"},
      {true, 68, "93,160,407,25", "519,160,65,25", "9,215,575,125"},
      {true, 0, "25,160,475,25", "519,160,65,25", "9,215,575,125"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.described) + " " + std::to_string(c.labelWidth));
    const ControlLayout layout = LayoutFor(c.described, c.labelWidth);
    EXPECT_EQ(c.target, Rect(layout.targetBox));
    EXPECT_EQ(c.browse, Rect(layout.browseButton));
    EXPECT_EQ(c.log, Rect(layout.progressLogBox));
    // The target box always ends at x = 500, 19 pixels left of Browse.
    EXPECT_EQ(500, layout.targetBox.left + layout.targetBox.width);
    EXPECT_EQ(19, layout.browseButton.left - (layout.targetBox.left + layout.targetBox.width));
  }
}

// The order of the texts is checked along with their places: the description heading goes in
// between the other two, so the log heading moves from index 1 to 2. Both shared labels drop by
// 150 (12 to 162, 43 to 193), the same shift that LayoutFor gives the boxes; changing one without
// the other would part labels from controls.
TEST(WindowLabels, PositionsFollowTheDescription) {
  const std::vector<PlacedText> plain = WindowLabels(false);
  // Must be an ASSERT: with fewer entries the indexing below would read past the end of the
  // vector.
  ASSERT_EQ(2u, plain.size());
  EXPECT_STREQ(kTargetLabel, plain[0].text);
  EXPECT_EQ(15, plain[0].x);
  EXPECT_EQ(12, plain[0].y);
  EXPECT_STREQ(kLogHeading, plain[1].text);
  EXPECT_EQ(15, plain[1].x);
  EXPECT_EQ(43, plain[1].y);

  const std::vector<PlacedText> described = WindowLabels(true);
  ASSERT_EQ(3u, described.size());
  EXPECT_STREQ(kTargetLabel, described[0].text);
  EXPECT_EQ(162, described[0].y);
  EXPECT_STREQ(kDescriptionHeading, described[1].text);
  EXPECT_EQ(15, described[1].x);
  EXPECT_EQ(4, described[1].y);
  EXPECT_STREQ(kLogHeading, described[2].text);
  EXPECT_EQ(193, described[2].y);

  // The x positions 137 and 275 are also the left edges of the areas IsCreditLineClick accepts, so
  // moving a text means moving its area too.
  const std::vector<PlacedText> credit = CreditLineTexts();
  ASSERT_EQ(2u, credit.size());
  EXPECT_STREQ(VendorLabel, credit[0].text);
  EXPECT_EQ(137, credit[0].x);
  EXPECT_EQ(347, credit[0].y);
  EXPECT_STREQ(WebAddress, credit[1].text);
  EXPECT_EQ(275, credit[1].x);
  EXPECT_EQ(347, credit[1].y);
  EXPECT_EQ(0x00EE0000u, kLinkColour);
}

// Both edges of each area count as hits: x 137 to 243 or 275 to 429, with y 349 to 361. The misses
// lie one pixel outside, so an exclusive comparison or a shifted edge fails here.
TEST(IsCreditLineClick, InclusiveAreasOfTheVendorLabelAndTheWebAddress) {
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {
      {137, 349, true},  {243, 361, true},  {190, 355, true},  // vendor label, corners
      {136, 355, false}, {244, 355, false},                     // just left and right of it
      {275, 349, true},  {429, 361, true},  {350, 355, true},  // web address, corners
      {274, 355, false}, {430, 355, false},
      {250, 355, false},                                        // the gap between them
      {190, 348, false}, {190, 362, false}, {350, 348, false}, {350, 362, false},
      {0, 0, false},     {-1, 355, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(c.hit, IsCreditLineClick(c.x, c.y));
  }
}

TEST(ShortcutCommand, OnlyLowerCaseABAndE) {
  EXPECT_EQ(WindowCommand::Apply, ShortcutCommand('a'));
  EXPECT_EQ(WindowCommand::Browse, ShortcutCommand('b'));
  EXPECT_EQ(WindowCommand::Exit, ShortcutCommand('e'));
  // 'a' + 0x10000 has the same low 16 bits as 'a', so a code cut to 16 bits before the comparison
  // would wrongly give Apply. The list's element type is spelled out because char, int and
  // unsigned values together leave nothing to deduce.
  for (unsigned c : std::initializer_list<unsigned>{'A', 'B', 'E', ' ', 'c', 'x', '1', 0u,
                                                     0x3000u, 'a' + 0x10000u}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(WindowCommand::None, ShortcutCommand(c));
  }
}

// All four combinations are listed. Exit and the cursor follow the busy flag alone, while Apply
// also needs a target that is not empty.
TEST(BusyLookFor, ApplyOnlyWhenIdleWithATarget) {
  EXPECT_STREQ(kExitButtonIdleText, ExitButtonText(false));
  EXPECT_STREQ(kExitButtonBusyText, ExitButtonText(true));
  struct Case {
    bool busy, empty, exitEnabled, applyEnabled;
    CursorShape cursor;
  } cases[] = {
      {false, false, true, true, CursorShape::Arrow},
      {false, true, true, false, CursorShape::Arrow},
      {true, false, false, false, CursorShape::Wait},
      {true, true, false, false, CursorShape::Wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.busy) + " " + std::to_string(c.empty));
    const BusyLook look = BusyLookFor(c.busy, c.empty);
    EXPECT_EQ(c.exitEnabled, look.exitEnabled);
    EXPECT_EQ(c.applyEnabled, look.applyEnabled);
    EXPECT_EQ(c.cursor, look.cursor);
  }
}

// Each carriage return or 0x01 becomes the three bytes CR CR LF, and a line feed already there is
// copied as it is, so CR LF grows to four bytes. In the cases "\x01" stands apart from the letter
// after it because a hex escape takes every hex digit that follows: "\x01b" would be the single
// byte 0x1B.
TEST(ConvertDescription, LineMarksBecomeBreaksAndLineFeedsStay) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "abc", "abc"},
      {"line feeds only are not converted", "a\nb\n", "a\nb\n"},
      {"a carriage return", "a\rb", "a\r\r\nb"},
      {"a 0x01 mark (a zero byte in the patch)", "a\x01" "b", "a\r\r\nb"},
      {"CR LF keeps its line feed after the break", "a\r\nb", "a\r\r\n\nb"},
      {"marks at both ends", "\x01" "a\r", "\r\r\na\r\r\n"},
      {"Big5 with a 0x5C trail byte", "\xA5\x5C\xAF\xE0", "\xA5\x5C\xAF\xE0"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text goes in as a C string and so ends at its first zero byte, which is why a mark
    // inside it has to be 0x01.
    EXPECT_EQ(c.shown, ConvertDescription(c.text.c_str()));
  }
}

TEST(ConvertDescription, ALongResultEndsAtTheLastWholePieceWithin2003Bytes) {
  // 1000 marks would make 3000 bytes: 667 whole breaks fit in 2003 bytes (2001), a 668th not.
  const std::string marks(1000, '\x01');
  std::string expected;
  for (int i = 0; i < 667; ++i) expected += "\r\r\n";
  EXPECT_EQ(expected, ConvertDescription(marks.c_str()));

  // 2002 plain bytes and a break: the break does not fit, the text is kept.
  const std::string plain = std::string(2002, 'x') + "\ry";
  // The break would need bytes 2003 to 2005. The result ends there, and the 'y' behind it is not
  // pulled forward, although one byte is still free.
  EXPECT_EQ(std::string(2002, 'x'), ConvertDescription(plain.c_str()));

  // Exactly 2003 bytes fit.
  const std::string fits = std::string(2000, 'x') + "\r";
  EXPECT_EQ(std::string(2000, 'x') + "\r\r\n", ConvertDescription(fits.c_str()));

  // A Big5 character across the limit is left out whole, never halved.
  const std::string big5 = std::string(2002, 'x') + "\xB8\xEA";
  // The lead byte 0xB8 alone would fit as byte 2003, but the pair needs 2004. One 'x' fewer,
  // below, and it fits exactly.
  EXPECT_EQ(std::string(2002, 'x'), ConvertDescription(big5.c_str()));
  const std::string big5Fits = std::string(2001, 'x') + "\xB8\xEA";
  EXPECT_EQ(big5Fits, ConvertDescription(big5Fits.c_str()));
  // Ties the limit to the constant: the longest result is one byte less than the buffer size, so a
  // new size means new numbers throughout this test.
  EXPECT_EQ(kDescriptionBufferSize - 1, ConvertDescription(big5Fits.c_str()).size());
}

}  // namespace
