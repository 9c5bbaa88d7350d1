// The command line of velumor.exe: tokens split at blanks outside quotes, quotes dropped
// wherever they stand, "-h" and a surplus argument giving the usage box; the switches of
// unattended runs before the target folder.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "messages/language.h"

namespace {

// One row is a whole command line as the program receives it, program name included, with the
// outcome expected of it.
struct Case {
  const char* what;
  const char* commandLine;
  bool usage;
  // "." stands for the current folder and is expected whenever no folder was given, even for an
  // empty command line.
  const char* targetFolder;  // when not usage
};

// No row here may hold a working switch: two later tests run this same table and expect no undo,
// no unattended mode, no log file and anySwitch false. Unknown names such as /qiuet belong here,
// because with no switch before them they are plain folder names.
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
    {"/? is the help box, never a folder", "v.exe /?", true, ""},
    {"-x is a folder name", "v.exe -x", false, "-x"},
    {"without switches a misspelt one is still a folder", "v.exe /qiuet", false, "/qiuet"},
    {"a switch name inside a folder name", "v.exe C:\\quiet", false, "C:\\quiet"},
    {"a surplus argument", "v.exe a b", true, ""},
    {"-h before a surplus argument", "v.exe -h a b", true, ""},
    {"Big5 with a 0x5C trail byte stays whole", "v.exe \"C:\\\xA5\x5C\xAF\xE0 x\"", false,
     "C:\\\xA5\x5C\xAF\xE0 x"},
    {"empty command line", "", false, "."},
};

TEST(ParseCommandLineText, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The second argument says whether the program's own path is known. It is true wherever the
    // text itself is being tested, since false leads to the usage box for any text.
    const CommandLineOutcome outcome = ParseCommandLineText(c.commandLine, true);
    EXPECT_EQ(c.usage, outcome.showUsage);
    // Rows that expect the usage box carry "" merely as a filler, so the folder is not compared
    // for them.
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

// Adds the unattended settings to the columns of Case. For rows that end in the usage box, quiet
// and passive are still compared, while folder, restart and logFile are not.
struct SwitchCase {
  const char* what;
  const char* commandLine;
  bool usage;
  const char* targetFolder;  // when not usage
  bool quiet, passive;
  // Ask is the value when neither restart switch is given. In the row that gives both, the value
  // is a filler, because the conflict ends in the usage box.
  RestartAnswer restart;
  // Empty when no log was asked for.
  const char* logFile;
};

constexpr RestartAnswer kAsk = RestartAnswer::Ask;
constexpr RestartAnswer kNo = RestartAnswer::No;
constexpr RestartAnswer kYes = RestartAnswer::Yes;

// The rows show how one switch changes the reading of what follows. After /quiet, an unknown word
// beginning with '/' or '-' gives the usage box, whereas in kCases /qiuet alone is a folder. The
// word after /log is taken as it stands: "/log /quiet" gives the log file "/quiet" and leaves
// quiet false. The first folder ends the switches, so "C:\App /quiet" has one argument too many
// and quiet stays false.
const SwitchCase kSwitchCases[] = {
    {"/quiet alone runs on the current folder", "v.exe /quiet", false, ".", true, false, kAsk, ""},
    {"/quiet before a folder", "v.exe /quiet C:\\App", false, "C:\\App", true, false, kAsk, ""},
    {"-quiet", "v.exe -quiet C:\\App", false, "C:\\App", true, false, kAsk, ""},
    {"any letter case", "v.exe /QuIeT -PASSIVE C:\\App", false, "C:\\App", true, true, kAsk, ""},
    {"quoted switch", "v.exe \"/quiet\" x", false, "x", true, false, kAsk, ""},
    {"/passive", "v.exe /passive x", false, "x", false, true, kAsk, ""},
    {"/norestart", "v.exe /norestart x", false, "x", false, false, kNo, ""},
    {"/forcerestart", "v.exe -ForceRestart x", false, "x", false, false, kYes, ""},
    {"/norestart twice is one answer", "v.exe /norestart -norestart", false, ".", false, false, kNo, ""},
    {"/norestart with /forcerestart", "v.exe /norestart /forcerestart x", true, "", false, false, kNo, ""},
    {"/log FILE", "v.exe /log C:\\p.log x", false, "x", false, false, kAsk, "C:\\p.log"},
    {"/log with a quoted file with blanks", "v.exe /LOG \"C:\\my logs\\p.log\" /quiet", false, ".", true,
     false, kAsk, "C:\\my logs\\p.log"},
    {"the file of /log may look like a switch", "v.exe /log /quiet", false, ".", false, false, kAsk,
     "/quiet"},
    {"/log without a file", "v.exe /quiet /log", true, "", true, false, kAsk, ""},
    {"every switch, any order", "v.exe /log a.log /forcerestart /passive /quiet D:\\T", false, "D:\\T",
     true, true, kYes, "a.log"},
    {"a switch after the folder is a surplus argument", "v.exe C:\\App /quiet", true, "", false, false,
     kAsk, ""},
    {"a misspelt switch after a switch", "v.exe /quiet /qiuet C:\\App", true, "", true, false, kAsk, ""},
    {"an unknown -switch after a switch", "v.exe /passive -x", true, "", false, true, kAsk, ""},
    {"-h after a switch", "v.exe /quiet -h", true, "", true, false, kAsk, ""},
    {"-H after a switch is no switch", "v.exe /quiet -H", true, "", true, false, kAsk, ""},
    {"a bare slash after a switch is no folder", "v.exe /quiet /", true, "", true, false, kAsk, ""},
};

TEST(ParseCommandLineText, Switches) {
  for (const SwitchCase& c : kSwitchCases) {
    SCOPED_TRACE(c.what);
    const CommandLineOutcome outcome = ParseCommandLineText(c.commandLine, true);
    EXPECT_EQ(c.usage, outcome.showUsage);
    // What was read before the usage box was decided still counts: /quiet keeps it away.
    EXPECT_EQ(c.quiet, outcome.quiet);
    EXPECT_EQ(c.passive, outcome.passive);
    // A line that ends in the usage box starts no run, so its folder, restart answer and log file
    // have no expected value.
    if (!c.usage) {
      EXPECT_EQ(c.targetFolder, outcome.targetFolder);
      EXPECT_EQ(c.restart, outcome.restart);
      EXPECT_EQ(c.logFile, outcome.logFile);
      EXPECT_TRUE(outcome.anySwitch);  // so the exit code is the run's result
    }
  }
}

// The undo's switches: /undo alone or with the others, /force only beside /undo.
TEST(ParseCommandLineText, UndoSwitches) {
  // force and quiet are compared in every row, undo and the folder only where no usage box is
  // expected. "/force x" therefore has to report force as true although the line is refused.
  struct UndoCase {
    const char* what;
    const char* commandLine;
    bool usage;
    const char* targetFolder;
    bool undo, force, quiet;
  } cases[] = {
      {"/undo alone runs on the current folder", "v.exe /undo", false, ".", true, false, false},
      {"/undo before a folder", "v.exe -UNDO C:\\App", false, "C:\\App", true, false, false},
      {"/undo /force with /quiet and /log", "v.exe /quiet /log u.log /undo /Force D:\\T", false, "D:\\T", true, true,
       true},
      {"/force before /undo", "v.exe /force /undo x", false, "x", true, true, false},
      {"/force without /undo forces nothing: the usage box", "v.exe /force x", true, "", false, true, false},
      {"/undo after the folder is a surplus argument", "v.exe C:\\App /undo", true, "", false, false, false},
      {"without switches a folder named like it", "v.exe undo", false, "undo", false, false, false},
  };
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLineOutcome outcome = ParseCommandLineText(c.commandLine, true);
    EXPECT_EQ(c.usage, outcome.showUsage);
    EXPECT_EQ(c.force, outcome.force);
    EXPECT_EQ(c.quiet, outcome.quiet);
    if (c.usage) continue;
    EXPECT_EQ(c.targetFolder, outcome.targetFolder);
    EXPECT_EQ(c.undo, outcome.undo);
    // This equality holds because each accepted row with a switch also has /undo. A new row with,
    // say, /quiet but no /undo would need a column of its own for anySwitch.
    EXPECT_EQ(c.undo, outcome.anySwitch);
  }
  // No line without these switches asks for the undo.
  for (const Case& c : kCases) EXPECT_FALSE(ParseCommandLineText(c.commandLine, true).undo) << c.what;
}

// Runs kCases a second time for the other fields, including the rows that end in the usage box.
// Its "/?" row also fixes that asking for help does not count as a switch.
TEST(ParseCommandLineText, WithoutSwitchesNothingUnattended) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const CommandLineOutcome outcome = ParseCommandLineText(c.commandLine, true);
    // The three flags share one check, so a failure here does not say which of them was set; the
    // trace names the row.
    EXPECT_FALSE(outcome.anySwitch || outcome.quiet || outcome.passive);
    EXPECT_EQ(RestartAnswer::Ask, outcome.restart);
    EXPECT_EQ("", outcome.logFile);
  }
}

// usage and help are separate because two boxes exist: help is true only in rows where usage is
// true as well, and usage without help means the short usage box for a line that was refused or
// for -h.
struct AdminCase {
  const char* what;
  const char* commandLine;
  bool usage, help;
  const char* targetFolder;  // when not usage
  // msiExitCodes is compared in every row, check and closeApps only where the line is accepted.
  bool check, msiExitCodes, closeApps;
};

// Names match as whole words in any letter case, so /HeLp is the help while /helpme is a folder.
// The two prefixes are not equal for help: -? and /help ask for it, -help does not. The value of
// /exitcodes: is part of the word, so /exitcodes:foo is simply an unknown switch and, after
// /quiet, is refused.
const AdminCase kAdminCases[] = {
    {"/? alone", "v.exe /?", true, true, "", false, false, false},
    {"-? alone", "v.exe -?", true, true, "", false, false, false},
    {"/help", "v.exe /help", true, true, "", false, false, false},
    {"/HELP in any letter case", "v.exe /HeLp", true, true, "", false, false, false},
    {"quoted /?", "v.exe \"/?\"", true, true, "", false, false, false},
    {"/? after a folder is the help, not a surplus argument", "v.exe C:\\App /?", true, true, "", false, false,
     false},
    {"/? after a switch", "v.exe /quiet /?", true, true, "", false, false, false},
    {"/? before a folder", "v.exe /? C:\\App", true, true, "", false, false, false},
    {"-help stays a folder name", "v.exe -help", false, false, "-help", false, false, false},
    {"/helpme is a folder name", "v.exe /helpme", false, false, "/helpme", false, false, false},
    {"-h is the usage box, not the help", "v.exe -h", true, false, "", false, false, false},
    {"a surplus argument is the usage box", "v.exe a b", true, false, "", false, false, false},
    {"/check", "v.exe /check C:\\App", false, false, "C:\\App", true, false, false},
    {"-CHECK with /quiet", "v.exe /quiet -CHECK", false, false, ".", true, false, false},
    {"/exitcodes:msi", "v.exe /ExitCodes:MSI /quiet x", false, false, "x", false, true, false},
    {"/closeapps", "v.exe /closeapps /passive x", false, false, "x", false, false, true},
    {"all three", "v.exe /check /exitcodes:msi /closeapps D:\\T", false, false, "D:\\T", true, true, true},
    {"/exitcodes: with another value after a switch", "v.exe /quiet /exitcodes:foo", true, false, "", false, false,
     false},
    {"/exitcodes:msi is kept for the usage box's code", "v.exe /exitcodes:msi /qiuet", true, false, "", false,
     true, false},
    {"/check after the folder is a surplus argument", "v.exe x /check", true, false, "", false, false, false},
    {"without switches /check-like text is a folder", "v.exe /checks", false, false, "/checks", false, false,
     false},
};

TEST(ParseCommandLineText, AdministratorSwitches) {
  for (const AdminCase& c : kAdminCases) {
    SCOPED_TRACE(c.what);
    const CommandLineOutcome outcome = ParseCommandLineText(c.commandLine, true);
    EXPECT_EQ(c.usage, outcome.showUsage);
    EXPECT_EQ(c.help, outcome.helpAsked);
    // Stands outside the condition below because the setting has to survive a refused line:
    // "/exitcodes:msi /qiuet" shows the usage box and still reports true.
    EXPECT_EQ(c.msiExitCodes, outcome.msiExitCodes);
    if (!c.usage) {
      EXPECT_EQ(c.targetFolder, outcome.targetFolder);
      EXPECT_EQ(c.check, outcome.check);
      EXPECT_EQ(c.closeApps, outcome.closeApps);
      // /quiet and /passive have no column here, so an accepted row that uses one of them must
      // also use one of these three switches, as "/quiet -CHECK" does, or this comparison fails.
      EXPECT_EQ(c.check || c.msiExitCodes || c.closeApps, outcome.anySwitch);
    }
  }
}

}  // namespace

// The help box in each language: the language's lead and the program's own name, every switch
// on a line of its own with its text in the same column as in every other language (the
// log's width: Big5 bytes, UTF-8 characters), as many lines as in Big5.
TEST(HelpBoxText, EveryLanguageSaysEverySwitchInItsOwnWords) {
  // The zh-Hant row has to stay first: its line count becomes the one that the other languages are
  // compared with. Lead and word are written in the bytes of the language's own encoding.
  const struct {
    const char* tag;
    const char* lead;
    const char* word;  // a word of the language's text
  } cases[] = {
      {"zh-Hant", "\xA5\xCE\xAA\x6B : ", "\xC5\xE3\xA5\xDC"},  // 用法 ; 顯示
      {"en", "Usage: ", "show this help"},
  };
  // Fails as soon as a language is added without a row here, so a new translation cannot go
  // unchecked.
  ASSERT_EQ(static_cast<std::size_t>(LanguageCount()), sizeof cases / sizeof cases[0]);
  // 0 means that no language has been counted yet.
  std::size_t big5Lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // The choice is kept outside this test: HelpBoxText and ShownLanguage take no language and use
    // the one selected here.
    ASSERT_TRUE(SelectLanguage(c.tag));
    const std::string text = HelpBoxText("C:\\Downloads\\Acme-Update.exe");
    // A full path goes in, but the box has to show the file name alone. Cutting at the first " | "
    // leaves the lead, the name and the first switch, for example "Usage: Acme-Update.exe
    // [/quiet".
    EXPECT_EQ(std::string(c.lead) + "Acme-Update.exe [/quiet", text.substr(0, text.find(" | ")));
    EXPECT_NE(std::string::npos, text.find(c.word));
    std::size_t lines = 0;
    // Walks the lines by their "\r\n". The step sits in the loop header, so lines that continue
    // skips are counted too. Text after the last "\r\n" is neither checked nor counted.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
      const std::string line = text.substr(start, end - start);
      // Lines about a switch begin with '/'; headings, blank lines and the usage line have no
      // column to check.
      if (line.empty() || line[0] != '/') continue;
      // The switch's text begins at the first blank after the run of blanks that ends the
      // column of switches.
      const std::size_t gap = line.find("  ");
      // Two blanks mark the end of the switch column, so a single blank inside it, such as one
      // before a switch's value, does not end it.
      ASSERT_NE(std::string::npos, gap) << line;
      const std::size_t textStart = line.find_first_not_of(' ', gap);
      // The text must start 16 columns in: behind a bare "/quiet", which is six wide, that takes
      // ten blanks. The width is measured in the shown language's encoding, not in bytes for every
      // language.
      EXPECT_EQ(16, TextWidth(line.substr(0, textStart), ShownLanguage().encoding)) << line;
    }
    // The line break in front and the blank behind make each match exact. Without the blank,
    // "/force" would be found in the line of /forcerestart and its own line could be missing
    // unnoticed.
    for (const char* sw : {"/quiet", "/passive", "/norestart", "/forcerestart", "/log", "/check", "/exitcodes:msi",
                           "/closeapps", "/undo", "/force", "/?"})
      EXPECT_NE(std::string::npos, text.find(std::string("\r\n") + sw + " ")) << sw << " has no line of its own";
    // The first pass sets the count and so compares it with itself; later passes are held against
    // it.
    if (big5Lines == 0) big5Lines = lines;
    EXPECT_EQ(big5Lines, lines);
  }
  // Undoes the selection made in the loop, so that tests run later in the same process do not
  // start in the last language of the table.
  ResetLanguage();
}
