// The command line of velumor.exe: tokens split at blanks outside quotes, quotes dropped
// wherever they stand, "-h" and a surplus argument giving the usage box.
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  const char* commandLine;
  bool usage;
  const char* targetFolder;  // when not usage
};

const Case kCases[] = {
    {"no argument", "velumor.exe", false, "."},
    {"no argument, quoted program name with a blank", "\"C:\\My Apps\\velumor.exe\"", false, "."},
    {"one argument", "velumor.exe C:\\Games", false, "C:\\Games"},
    {"quoted argument keeps its blanks", "\"Z:\\p q\\v.exe\" \"C:\\My Games\\App\"", false,
     "C:\\My Games\\App"},
    {"the same path unquoted is two arguments", "v.exe C:\\My Games", true, ""},
    {"quotes inside a token only protect the blank", "v.exe C:\\My\" \"Games\\x", false,
     "C:\\My Games\\x"},
    {"a quote in the middle that protects nothing", "v.exe ab\"c\"d", false, "abcd"},
    {"an unclosed quote runs to the end", "v.exe \"C:\\a b", false, "C:\\a b"},
    {"an unclosed quote after a folder is a surplus argument", "v.exe a \"b c", true, ""},
    {"two quote characters are no argument", "v.exe \"\" D:\\Target", false, "D:\\Target"},
    {"only two quote characters", "v.exe \"\"", false, "."},
    {"quotes around nothing inside a token", "v.exe a\"\"b", false, "ab"},
    {"several blanks separate once", "v.exe    D:\\x    ", false, "D:\\x"},
    {"a tab does not separate", "v.exe a\tb", false, "a\tb"},
    {"a tab and a blank", "v.exe a\tb c", true, ""},
    {"-h alone", "v.exe -h", true, ""},
    {"-h after a folder", "v.exe C:\\x -h", true, ""},
    {"-h quoted is still -h", "v.exe \"-h\"", true, ""},
    {"-H is a folder name", "v.exe -H", false, "-H"},
    {"-help is a folder name", "v.exe -help", false, "-help"},
    {"/? is a folder name", "v.exe /?", false, "/?"},
    {"-x is a folder name", "v.exe -x", false, "-x"},
    {"a surplus argument", "v.exe a b", true, ""},
    {"-h before a surplus argument", "v.exe -h a b", true, ""},
    {"Big5 with a 0x5C trail byte stays whole", "v.exe \"C:\\\xA5\x5C\xAF\xE0 x\"", false,
     "C:\\\xA5\x5C\xAF\xE0 x"},
    {"empty command line", "", false, "."},
};

TEST(ParseCommandLineText, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const CommandLineOutcome outcome = ParseCommandLineText(c.commandLine, true);
    EXPECT_EQ(c.usage, outcome.showUsage);
    if (!c.usage) {
      EXPECT_EQ(c.targetFolder, outcome.targetFolder);
    }
  }
}

TEST(ParseCommandLineText, WithoutProgramPathTheUsageBoxIsShownWhateverTheText) {
  for (const char* commandLine : {"v.exe", "v.exe C:\\x", ""}) {
    SCOPED_TRACE(commandLine);
    EXPECT_TRUE(ParseCommandLineText(commandLine, false).showUsage);
  }
}

}  // namespace
