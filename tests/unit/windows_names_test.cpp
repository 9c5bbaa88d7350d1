// The names Windows takes, as the maker's planning applies them: what Windows refuses in a
// component, where a Big5 name's components end (a 0x5C trail byte is no separator), and
// spellings that Windows takes for one name.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maker/planning/windows_names.h"
#include "platform/name_folding.h"

namespace {

// 功 is A5 5C in Big5: its second byte is a backslash.
const std::string kWithTrail5C = "\xA5\x5C";

TEST(WindowsNames, WhatWindowsRefusesInAName) {
  const struct {
    const char* what;
    // Bytes, not characters: A5 5C 43 4F 4E is one character followed by "CON", and a split at
    // each 5C would wrongly find a device there. The control character's literal is in two pieces
    // because "\x01b" would be read as a single hex escape.
    std::string big5;
    std::string problem;  // "" when Windows holds the name
  } cases[] = {
      {"a plain name", "lib\\core.dll", ""},
      {"a device name", "CON", "CON is a device name on Windows, with or without an extension"},
      {"a device with an extension, any case", "lpt9.log",
       "LPT9 is a device name on Windows, with or without an extension"},
      {"a device name with blanks before its extension", "nul .txt",
       "NUL is a device name on Windows, with or without an extension"},
      {"COM0 is no device", "COM0", ""},
      {"a device as a folder names the component", "sub/aux/x.txt",
       "\"aux\": AUX is a device name on Windows, with or without an extension"},
      {"a trailing dot", "readme.", "it ends in a dot, which Windows drops from a name"},
      {"a trailing blank in a folder", "dir \\x", "\"dir \": it ends in a blank, which Windows drops from a name"},
      {"a forbidden character", "a?b", "Windows does not allow the character \"?\" in a name"},
      {"a control character", std::string("a\x01" "b"), "Windows does not allow the control character 0x01 in a name"},
      {"a trail byte 0x5C is part of its character", kWithTrail5C + ".txt", ""},
      {"a trail byte 0x5C splits no device name off", kWithTrail5C + "CON", ""},
      {"a trail byte 0x7C is no bar", "\xA5\x7C.txt", ""},
      {"a component after a two-byte character", kWithTrail5C + "\\CON",
       "\"CON\": CON is a device name on Windows, with or without an extension"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.problem, WindowsNameProblem(c.big5)) << c.what;
}

TEST(WindowsNames, ComponentsEndAtSeparatorsButNotAtTrailBytes) {
  const struct {
    const char* what;
    std::string big5;
    // Byte offsets one past each component: the index of its separator, or the name's size for the
    // last one. In A5 5C 5C 78 the first 5C belongs to the character and the second separates,
    // which gives 2 and 4. A lead byte with nothing after it still counts as part of the last
    // component.
    std::vector<std::size_t> ends;
  } cases[] = {
      {"one component", "app.exe", {7}},
      {"folders on the way", "a\\b\\c", {1, 3, 5}},
      {"a trail byte 0x5C", kWithTrail5C + "\\x", {2, 4}},
      {"only a trail byte 0x5C", kWithTrail5C + "x", {3}},
      {"a lone lead byte at the end", "a\\\xA5", {1, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ends, ComponentEnds(c.big5)) << c.what;
}

// Take gets the folded key and the spelling. It refuses only a key already held with another
// spelling, so the same file may be named twice.
TEST(WindowsNames, SpellingsThatDifferOnlyInLetterCaseAreOneName) {
  SpellingsByKey names;
  std::string earlier;
  EXPECT_TRUE(names.Take(FoldedPath("Lib\\App.exe"), "Lib\\App.exe", &earlier));
  EXPECT_TRUE(names.Take(FoldedPath("Lib\\App.exe"), "Lib\\App.exe", &earlier)) << "the same spelling again";
  EXPECT_TRUE(names.Take(FoldedPath("Lib\\Other.exe"), "Lib\\Other.exe", &earlier));
  EXPECT_FALSE(names.Take(FoldedPath("lib\\app.EXE"), "lib\\app.EXE", &earlier));
  // On a refusal the spelling taken first comes back, which lets a message name both.
  EXPECT_EQ("Lib\\App.exe", earlier);
  // WindowsKeyOf must yield the same key as FoldedPath, or names looked up through one would miss
  // those stored through the other.
  EXPECT_EQ(FoldedPath("Lib\\App.exe"), WindowsKeyOf("lib\\APP.exe"));
}

TEST(WindowsNames, ABackupFolderNameGoesIntoTheScriptInBig5) {
  const struct {
    const char* what;
    std::string utf8;
    std::string error;  // "" when it is taken
  } cases[] = {
      {"a relative name", "Old files", ""},
      {"a character Big5 cannot hold", "\xED\x95\x9C",
       "the backup folder name \"\xED\x95\x9C\" holds a character that Big5 cannot hold: \"\xED\x95\x9C\" (U+D55C) "
       "at character 1"},
      {"too long", std::string(256, 'b'), "the backup folder name is 256 bytes in Big5; at most 255 fit"},
      {"a parent folder", "..\\up",
       "the backup folder name \"..\\up\" must be relative to the target folder, with no component of only dots "
       "and blanks (\".\", \"..\", \"...\") and not in a work folder PATCH<n>.TMP"},
  };
  for (const auto& c : cases) {
    std::string big5, error;
    // The return value and the error text must agree: true exactly when the text is empty. Both
    // strings are new in each round, so no message carries over from the case before.
    EXPECT_EQ(c.error.empty(), BackupFolderNameOf(c.utf8, &big5, &error)) << c.what;
    EXPECT_EQ(c.error, error) << c.what;
  }
  std::string big5, error;
  ASSERT_TRUE(BackupFolderNameOf("\xE5\x8A\x9F", &big5, &error)) << error;  // 功
  // The UTF-8 bytes E5 8A 9F are U+529F, which becomes A5 5C. The name is taken although its last
  // byte equals a backslash.
  EXPECT_EQ(kWithTrail5C, big5);
}

}  // namespace
