// Placeholder expansion and the progress log, seen through a recording front end: the entries
// the list box ends up with and every operation on it, in order. Expected texts are written
// here as UTF-8 and turned into Big5 by an encoder outside the code under test; this file is
// compiled without -fexec-charset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "messages/catalogue.h"
#include "messages/message_text.h"
#include "messages/progress_log.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"

namespace {

using Lines = std::vector<std::string>;

// Binary mode returns the bytes as they are, carriage returns included. A file that does not open
// reads as an empty string, which Big5All then notices because too few lines come back.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Code page 950 bytes of UTF-8 texts, one run of python3's cp950 codec (iconv as fallback).
// The texts go one per line, so they must hold no line feed; carriage returns pass through.
Lines Big5All(const Lines& texts) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folderTemplate[] = "/tmp/progress_log_test.XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (folder == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    // Still one string per text: callers index the result without looking at its size, and the
    // test has already been marked as failed.
    return Lines(texts.size());
  }
  const std::string input = std::string(folder) + "/utf8";
  const std::string output = std::string(folder) + "/cp950";
  {
    // The braces end the stream's life before the encoder starts, so everything written is flushed
    // to the file by then.
    std::ofstream out(input, std::ios::binary);
    for (const std::string& text : texts) {
      // A line feed inside a text would split it in two and shift every later text against its
      // index.
      EXPECT_EQ(std::string::npos, text.find('\n')) << text;
      out << text << '\n';
    }
  }
  // Python reads and writes in binary, so no line end is translated on the way. The paths go into
  // the shell unquoted, which works because the folder template holds no blanks or shell
  // characters.
  const std::string command =
      std::system("command -v python3 >/dev/null 2>&1") == 0
          ? "python3 -c 'import sys; open(sys.argv[2], \"wb\").write(open(sys.argv[1], "
            "\"rb\").read().decode(\"utf-8\").encode(\"cp950\"))' " + input + " " + output
          : "iconv -f UTF-8 -t CP950 " + input + " > " + output;
  Lines encoded;
  // A failing encoder leaves the list empty, so it is reported by the size check below and not
  // here.
  if (std::system(command.c_str()) == 0) {
    std::istringstream lines(Slurp(output));
    // Splitting the encoded bytes at line feeds cuts no character apart: the second byte of a code
    // page 950 character is 0x40 or higher.
    std::string line;
    while (std::getline(lines, line)) encoded.push_back(line);
  }
  // rmdir removes only an empty folder, so both files have to go first.
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(folder);
  // After a mismatch the list is cut or padded with empty strings to the asked size. The test
  // fails, but indexing by the caller stays within bounds.
  if (encoded.size() != texts.size()) {
    ADD_FAILURE() << "the encoder gave " << encoded.size() << " texts for " << texts.size();
    encoded.resize(texts.size());
  }
  return encoded;
}

// Index 0 exists even when the encoder fails, because Big5All returns as many strings as it was
// given. Each call starts the encoder anew, so tests with several texts pass them to Big5All
// together.
std::string Big5(const std::string& text) { return Big5All(Lines{text})[0]; }

// The expected trace, written as the visible changes that make it up.
struct Trace {
  // Compared as a whole with the recorder's list, so spelling, order and number of the operations
  // all count.
  Lines operations;

  // The pending line put up as a new last entry at `index`.
  Trace& Show(const std::string& text, int index) { return Change(false, text, index); }
  // The pending line replacing the provisional last entry, which is at `index`.
  Trace& Reshow(const std::string& text, int index) { return Change(true, text, index); }
  // A line end on an empty line: an empty entry at `index`.
  Trace& Empty(int index) { return Change(false, "", index); }

 private:
  // One visible change is a fixed sequence, with the pump last, after redrawing is on again.
  // Show("ab", 0) gives five operations: redraw-off, append:ab, scroll:0, redraw-on, pump. Reshow
  // gives six, since delete-last comes before the append; that is why the index stays the same
  // when a line grows.
  Trace& Change(bool replace, const std::string& text, int index) {
    operations.push_back("redraw-off");
    if (replace) operations.push_back("delete-last");
    operations.push_back("append:" + text);
    operations.push_back("scroll:" + std::to_string(index));
    operations.push_back("redraw-on");
    operations.push_back("pump");
    return *this;
  }
};

// Every test starts from program-start state with a fresh recorder.
class ProgressLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    std::memset(ProgramPath, 0, sizeof ProgramPath);
  }
  void TearDown() override {
    ResetEngineState();
  }

  // The strict comparison leaves at least one zero byte as terminator, and clearing first removes
  // the tail of a longer earlier path. A failed ASSERT leaves only this helper; the calling test
  // goes on.
  static void SetProgramPath(const std::string& path) {
    ASSERT_LT(path.size(), sizeof ProgramPath);
    std::memset(ProgramPath, 0, sizeof ProgramPath);
    std::memcpy(ProgramPath, path.data(), path.size());
  }

  ScopedRecordingFrontEnd frontEnd;
};

// --- Expansion -------------------------------------------------------------------------

struct ExpansionCase {
  // Shown by SCOPED_TRACE when the case fails.
  const char* what;
  const char* templateText;
  const char* programPath;
  // UTF-8 as well, and encoded before use. The template, the program path and the root are passed
  // on as they stand, so they should be plain ASCII.
  const char* fileName;
  const char* targetRoot;
  const char* expected;  // UTF-8
};

const ExpansionCase kExpansionCases[] = {
    {"percent percent n", "%%n", "", "", "", "%\r"},
    {"unknown letter", "a%xb", "", "", "", "a%xb"},
    {"trailing percent", "end%", "", "", "", "end%"},
    {"two percents", "%%", "", "", "", "%%"},
    {"upper case is no placeholder", "%N%P%M%S", "P", "M", "S", "%N%P%M%S"},
    {"each placeholder", "%p|%m|%s|%n", "C:\\patch.exe", "a.dll", "D:\\Game",
     "C:\\patch.exe|a.dll|D:\\Game|\r"},
    {"root is a full stop", "[%s]", "", "", ".", "[目前所在的資料夾 ]"},
    {"root is full stop backslash", "[%s]", "", "", ".\\", "[目前所在的資料夾 ]"},
    {"program path is a full stop", "[%p]", ".", "", "", "[目前所在的資料夾 ]"},
    {"name under the current folder", "[%m]", "", ".\\sub\\file.dll", "", "[sub\\file.dll]"},
    {"three bytes after the full stop", "[%s]", "", "", ".\\a", "[a]"},
    {"two full stops", "[%m]", "", "..", "", "[..]"},
    {"full stop and a letter", "[%m]", "", ".x", "", "[.x]"},
    {"parent folder path", "[%s]", "", "", "..\\up", "[..\\up]"},
    {"empty value", "[%m][%s][%p]", "", "", "", "[][][]"},
    {"percent inside a value", "[%m]", "", "100%n%s.txt", "root", "[100%n%s.txt]"},
    {"Big5 value", "[%m]", "", "檔案.dll", "", "[檔案.dll]"},
};

TEST_F(ProgressLogTest, ExpandMessageReplacesOnlyTheFourPlaceholders) {
  Lines expected;
  // All texts are collected first so that the encoder runs twice for the whole table and not twice
  // per case.
  for (const ExpansionCase& c : kExpansionCases) expected.push_back(c.expected);
  Lines fileNames;
  for (const ExpansionCase& c : kExpansionCases) fileNames.push_back(c.fileName);
  expected = Big5All(expected);
  fileNames = Big5All(fileNames);

  for (std::size_t i = 0; i < std::size(kExpansionCases); ++i) {
    const ExpansionCase& c = kExpansionCases[i];
    SCOPED_TRACE(c.what);
    // ExpandMessage takes its values from globals, so all three are set in every round; one left
    // out would carry over from the case before.
    SetProgramPath(c.programPath);
    CurrentRecord.fileName = fileNames[i];
    CurrentTargetRoot = c.targetRoot;
    EXPECT_EQ(expected[i], ExpandMessage(c.templateText));
  }
}

TEST_F(ProgressLogTest, PathsAreMarkedAsSystemTextsOnlyWhenAsked) {
  // The byte FC is no valid UTF-8 here. It stands for a path in some other code page and must pass
  // through unchanged.
  SetProgramPath("C:\\M\xFCller\\p.exe");
  CurrentRecord.fileName = "a.dll";
  CurrentTargetRoot = "D:\\App dir\\";
  const std::string templateText = "[%p] [%m] [%s]";
  EXPECT_EQ("[C:\\M\xFCller\\p.exe] [a.dll] [D:\\App dir\\]", ExpandMessage(templateText));
  // A global switch: the marked text is taken while it is on, and it is turned off before the
  // check so that later calls expand plainly again.
  MarkSystemTexts = true;
  const std::string marked = ExpandMessage(templateText);
  MarkSystemTexts = false;
  // The paths from %p and %s are enclosed in the bytes 0E and 0F, while the file name from %m is
  // not. The literals are split after \x0E because a hex escape takes every hex digit that
  // follows: the C or D of the drive would become part of it.
  EXPECT_EQ("[\x0E" "C:\\M\xFCller\\p.exe\x0F] [a.dll] [\x0E" "D:\\App dir\\\x0F]", marked);

  // A log line may break inside a path: the state goes on to the next line.
  using Parts = std::vector<std::pair<std::string, bool>>;  // bytes, a system text
  // Turns the parts into pairs, which compare with == and can be written as literals.
  const auto split = [](const std::string& line, bool* inSystemText) {
    Parts parts;
    for (const TextPart& p : SplitSystemTexts(line, inSystemText)) parts.emplace_back(p.bytes, p.systemText);
    return parts;
  };
  // The flag carries over between calls. The first line opens a path with 0E and ends inside it,
  // so the flag is true; the second starts inside the path and 0F closes it before "]". The marks
  // themselves are in none of the parts.
  bool inSystemText = false;
  EXPECT_EQ((Parts{{"[", false}, {"D:\\App", true}}), split("[\x0E" "D:\\App", &inSystemText));
  EXPECT_TRUE(inSystemText);
  EXPECT_EQ((Parts{{"dir\\", true}, {"]", false}}), split("dir\\\x0F]", &inSystemText));
  EXPECT_FALSE(inSystemText);
}

TEST_F(ProgressLogTest, GetMessageTextExpandsTheCatalogueEntry) {
  SetProgramPath("C:\\dl\\patch.exe");
  // The leading ".\" must be gone in the message, so the rule for values also holds for texts from
  // the catalogue.
  CurrentRecord.fileName = ".\\sys\\a.dll";
  const Lines expected = Big5All({
      "目前正執行 「sys\\a.dll」 檔案的更新 : ",
      "\r錯誤! 「C:\\dl\\patch.exe」裡面沒有更新檔案!",
  });
  EXPECT_EQ(expected[0], GetMessageText(kMsgUpdatingFile));
  EXPECT_EQ(expected[1], GetMessageText(kMsgNoPatchInside));
  // Numbers without a text give an empty string and no error.
  EXPECT_EQ("", GetMessageText(2)) << "2 has no text";
  EXPECT_EQ("", GetMessageText(0));
  EXPECT_EQ("", GetMessageText(42));
}

// --- The log -----------------------------------------------------------------------------

TEST_F(ProgressLogTest, TwentyThenThirtySixMakeOneEntryShownAsItGrows) {
  CurrentRecord.fileName = "a.dll";
  const Lines big5 = Big5All({"目前正執行", "「a.dll」", "檔案的更新", "完畢",
                           "目前正執行 「a.dll」 檔案的更新 : 完畢"});
  const std::string w1 = big5[0], w2 = big5[1], w3 = big5[2], done = big5[3];
  const std::string twenty = w1 + " " + w2 + " " + w3 + " : ";

  LogMessage(kMsgUpdatingFile);
  EXPECT_EQ(Lines{twenty}, frontEnd->lines) << "the open line is in view during the rebuild";
  EXPECT_EQ(1, ProgressLog.logLineCount);
  EXPECT_TRUE(ProgressLog.pendingShown);
  // The column counts Big5 bytes and includes the last blank: 10 + 1 + 9 + 1 + 10 + 3 = 34 here.
  EXPECT_EQ(static_cast<int>(twenty.size()), ProgressLog.logColumn);

  LogMessage(kMsgDone);
  EXPECT_EQ(Lines{big5[4]}, frontEnd->lines);
  // Still one entry: the finished line replaced the provisional one. The line end then sets the
  // column back to 0.
  EXPECT_EQ(1, ProgressLog.logLineCount);
  EXPECT_FALSE(ProgressLog.pendingShown);
  EXPECT_EQ(0, ProgressLog.logColumn);

  // Each blank shows the line before and after placing the word; the end of a message
  // shows it twice more, and a line end once.
  Trace expected;
  // Nine changes belong to message 20: one for the first word, which has nothing before it, two
  // for each of the other three words, and two at the end of the message. Message 36 adds three:
  // before its word, after it, and at the line end.
  expected.Show(w1, 0)
      .Reshow(w1 + " ", 0)
      .Reshow(w1 + " " + w2, 0)
      .Reshow(w1 + " " + w2 + " ", 0)
      .Reshow(w1 + " " + w2 + " " + w3, 0)
      .Reshow(w1 + " " + w2 + " " + w3 + " ", 0)
      .Reshow(w1 + " " + w2 + " " + w3 + " :", 0)
      .Reshow(twenty, 0)
      .Reshow(twenty, 0)
      // 36
      .Reshow(twenty, 0)
      .Reshow(twenty + done, 0)
      .Reshow(twenty + done, 0);
  EXPECT_EQ(expected.operations, frontEnd->operations);
}

TEST_F(ProgressLogTest, ThirtyEndsItsLineAndAddsOneEmptyEntry) {
  // The full-width comma does not break the text, so these 20 characters are a single word of 40
  // bytes.
  const std::string word = Big5("正在檢查更新程式檔案，是否真的能夠被套用");
  LogMessage(kMsgCheckingPatch);

  EXPECT_EQ((Lines{word + " :", ""}), frontEnd->lines);
  // The empty entry counts as a line too.
  EXPECT_EQ(2, ProgressLog.logLineCount);
  EXPECT_EQ(0, ProgressLog.logColumn);
  Trace expected;
  expected.Show(word, 0)
      .Reshow(word + " ", 0)
      .Reshow(word + " :", 0)
      .Reshow(word + " :", 0)  // the line end shows the finished line once more
      .Empty(1);
  EXPECT_EQ(expected.operations, frontEnd->operations);
}

TEST_F(ProgressLogTest, LeadingLineEndAfterAFinishedLineAddsAnEmptyEntryFirst) {
  const Lines big5 = Big5All({"完畢", "太好了!", "更新程式成功的更新完畢了!", "^_^"});
  LogMessage(kMsgDone);
  ASSERT_EQ(Lines{big5[0]}, frontEnd->lines);
  // Drops only the recorded operations; the entry already in the list stays and is expected again
  // below.
  frontEnd->ClearTrace();

  LogMessage(kMsgPatchApplied);
  const std::string line = big5[1] + " " + big5[2] + " " + big5[3];
  EXPECT_EQ((Lines{big5[0], "", line}), frontEnd->lines);
  Trace expected;
  // Entry 0 is the finished line and the empty one takes index 1, so the new line grows at index
  // 2.
  expected.Empty(1)
      .Show(big5[1], 2)
      .Reshow(big5[1] + " ", 2)
      .Reshow(big5[1] + " " + big5[2], 2)
      .Reshow(big5[1] + " " + big5[2] + " ", 2)
      .Reshow(line, 2)
      .Reshow(line, 2);
  EXPECT_EQ(expected.operations, frontEnd->operations);
}

TEST_F(ProgressLogTest, AWordWiderThanALineStandsAloneAfterAnEmptyEntry) {
  struct Case {
    const char* what;
    std::string word;
    bool wraps;
  };
  const std::string chinese = Big5("檔案");  // 4 bytes
  std::string forty;
  for (int i = 0; i < 20; ++i) forty += chinese;
  const Case cases[] = {
      {"78 bytes fit", std::string(78, 'w'), false},
      {"79 bytes", std::string(79, 'w'), true},
      {"80 bytes of Big5", forty, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    frontEnd->Reset();

    LogText(c.word);
    EXPECT_TRUE(frontEnd->operations.empty()) << "nothing shows before the word is complete";
    FlushLogWord();

    Trace expected;
    if (c.wraps) {
      expected.Empty(0).Show(c.word, 1);
      EXPECT_EQ((Lines{"", c.word}), frontEnd->lines);
    } else {
      expected.Show(c.word, 0);
      EXPECT_EQ(Lines{c.word}, frontEnd->lines);
    }
    EXPECT_EQ(expected.operations, frontEnd->operations);
    EXPECT_EQ(static_cast<int>(c.word.size()), ProgressLog.logColumn);
  }
}

TEST_F(ProgressLogTest, WrapsAtSeventyEightBig5Bytes) {
  // Message 20 is 目前正執行 (10 bytes), 「name」 (4 + n), 檔案的更新 (10) and ":", with
  // blanks between and after: 檔案的更新 ends at byte 26 + n and ":" at byte 28 + n.
  const Lines big5 = Big5All({"目前正執行", "檔案的更新", "「", "」"});
  const std::string &head = big5[0], &tail = big5[1], &open = big5[2], &close = big5[3];
  struct Case {
    std::size_t nameLength;
    int firstLineWords;  // words of the first entry; the rest go to the second
  };
  const Case cases[] = {
      {50, 4},  // ":" ends at byte 78: one entry of 79 bytes, its last blank beyond the width
      {51, 3},  // ":" would end at 79
      {52, 3},  // 檔案的更新 ends exactly at 78
      {53, 2},  // 檔案的更新 would end at 79
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name of " + std::to_string(c.nameLength) + " bytes");
    ResetEngineState();
    frontEnd->Reset();
    CurrentRecord.fileName = std::string(c.nameLength, 'n');
    const Lines words = {head, open + CurrentRecord.fileName + close, tail, ":"};

    LogMessage(kMsgUpdatingFile);

    std::string first, second;
    for (int i = 0; i < 4; ++i) {
      (i < c.firstLineWords ? first : second) += words[static_cast<std::size_t>(i)] + " ";
    }
    const Lines expected = second.empty() ? Lines{first} : Lines{first, second};
    EXPECT_EQ(expected, frontEnd->lines);
    EXPECT_EQ(static_cast<int>(expected.back().size()), ProgressLog.logColumn);
    if (c.firstLineWords == 4) {
      EXPECT_EQ(79u, expected[0].size());
    }
  }
}

TEST_F(ProgressLogTest, ClearLogKeepsTheColumnSoTheNextRunCanWrapAtOnce) {
  // 12 leaves its line open at its full width, 71 bytes.
  LogMessage(kMsgCrcMismatch);
  const std::string twelve = Big5(
      "錯誤! 內部檔案的「循環檢查碼」檢查不合法？  請立刻聯絡 Korvanel 的作者!");
  ASSERT_EQ(Lines{twelve}, frontEnd->lines);
  // The wrap below depends on this column, so the test stops here if it differs.
  ASSERT_EQ(71, ProgressLog.logColumn);
  frontEnd->ClearTrace();

  ClearLog();
  EXPECT_EQ(Lines{"clear"}, frontEnd->operations);
  EXPECT_TRUE(frontEnd->lines.empty());
  EXPECT_EQ(0, ProgressLog.logLineCount);
  EXPECT_TRUE(ProgressLog.pendingLine.empty());
  EXPECT_FALSE(ProgressLog.pendingShown);
  // The only one of these values that survives the clearing.
  EXPECT_EQ(71, ProgressLog.logColumn);
  frontEnd->ClearTrace();

  // The first word of 30 is 40 bytes: from column 71 it wraps before anything is on the line.
  LogMessage(kMsgCheckingPatch);
  const std::string word = Big5("正在檢查更新程式檔案，是否真的能夠被套用");
  EXPECT_EQ((Lines{"", word + " :", ""}), frontEnd->lines);
  Trace expected;
  // 71 + 40 is more than 78, so the still empty line is ended first. Indexes start at 0 again
  // because the list was emptied.
  expected.Empty(0)
      .Show(word, 1)
      .Reshow(word + " ", 1)
      .Reshow(word + " :", 1)
      .Reshow(word + " :", 1)
      .Empty(2);
  EXPECT_EQ(expected.operations, frontEnd->operations);
}

// A word not yet completed is neither shown nor dropped by ClearLog, so the two halves join into
// one.
TEST_F(ProgressLogTest, ClearLogKeepsAPendingWord) {
  LogText("half");
  ClearLog();
  LogText("way\r");
  EXPECT_EQ(Lines{"halfway"}, frontEnd->lines);
}

// Only a blank or a carriage return ends a word; "a\nb" is placed in one piece.
TEST_F(ProgressLogTest, LineFeedsBelongToWords) {
  LogText("a\nb c\r");
  EXPECT_EQ(Lines{"a\nb c"}, frontEnd->lines);
}

TEST_F(ProgressLogTest, PumpHookSeesEachChangeAlreadyInTheList) {
  // A window procedure run by the pump may look at the log; it finds the change made.
  Lines seen;
  // The hook reads the list at the pump, the last step of a change. Four changes are seen: "ab"
  // placed, the line with its blank before "cd", the line after it, and the line end.
  frontEnd->onPump = [&seen] {
    seen.push_back(Recorder().lines.empty() ? "<none>" : Recorder().lines.back());
  };
  LogText("ab cd\r");
  EXPECT_EQ((Lines{"ab", "ab ", "ab cd", "ab cd"}), seen);
}

// --- Controls and questions ----------------------------------------------------------------

TEST_F(ProgressLogTest, SetControlTextDropsALeadingFullStopBackslash) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Exactly one leading ".\" is cut off. Unlike in a message, a lone "." stays and ".\" becomes
  // empty; no phrase for the current folder is put in.
  const Case cases[] = {
      {".\\", ""},
      {".", "."},
      {".\\x", "x"},
      {".\\sub\\dir", "sub\\dir"},
      {"..\\up", "..\\up"},
      {"\\.\\", "\\.\\"},
      {"", ""},
      {"C:\\Games", "C:\\Games"},
  };
  const WindowHandle control = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    frontEnd->ClearTrace();
    SetControlText(control, c.text);
    // Each call sets the text once and then pumps, even when the shown text is empty.
    EXPECT_EQ((Lines{"settext:7:" + c.shown, "pump"}), frontEnd->operations);
    EXPECT_EQ(c.shown, frontEnd->controlTexts[control]);
  }
}

TEST_F(ProgressLogTest, GetControlTextReadsAtMost997Bytes) {
  // The lengths lie on both sides of the limit: 997 bytes come back whole, while 998 lose their
  // last byte.
  const std::size_t lengths[] = {0, 5, 997, 998, 1200};
  const WindowHandle control = 3;
  for (const std::size_t length : lengths) {
    SCOPED_TRACE("text of " + std::to_string(length) + " bytes");
    std::string text;
    // Running letters make a text that is shifted or cut at the wrong place differ from the
    // expected one.
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    frontEnd->controlTexts[control] = text;
    frontEnd->textReads.clear();

    EXPECT_EQ(text.substr(0, 997), GetControlText(control));
    ASSERT_EQ(1u, frontEnd->textReads.size());
    EXPECT_EQ(control, frontEnd->textReads[0].control);
    // One more than the text can hold, for the terminating zero.
    EXPECT_EQ(998, frontEnd->textReads[0].capacity);
  }
  EXPECT_TRUE(frontEnd->operations.empty()) << "reading changes nothing";
}

TEST_F(ProgressLogTest, ShowMessageBoxIsTrueOnlyForYes) {
  const std::string caption = "Velumor";
  const std::string question = Big5(
      "\r應該要被更新的部分檔案，目前仍然還在使用中。因此，這個將「舊檔案」更新替換成「新檔案」的動作，"
      "目前還尚未完全的執行完畢；\r直到您進行重新開機的動作後才會全部完成。\r請問您現在準備要重新開機了嗎？ ");
  // The answers are used up in order. The third question finds none left, which stands for a box
  // that could not be shown and must count as No.
  frontEnd->answers = {false, true};

  EXPECT_FALSE(ShowMessageBox(kMsgRestartQuestion, caption, MessageBoxButtons::YesNo)) << "No";
  EXPECT_TRUE(ShowMessageBox(kMsgRestartQuestion, caption, MessageBoxButtons::YesNo)) << "Yes";
  EXPECT_FALSE(ShowMessageBox(kMsgRestartQuestion, caption, MessageBoxButtons::YesNo)) << "no box shown";

  // The unanswered question is recorded as well.
  ASSERT_EQ(3u, frontEnd->questions.size());
  for (const RecordedQuestion& asked : frontEnd->questions) {
    EXPECT_EQ(question, asked.text);
    EXPECT_EQ(caption, asked.caption);
  }
  EXPECT_TRUE(frontEnd->lines.empty()) << "a question does not go to the log";
}

// --- Without a front end ---------------------------------------------------------------------

TEST(FrontEndTable, TheCoreRunsBeforeAnyFrontEndIsInstalled) {
  ResetEngineState();
  LogMessage(kMsgCheckingPatch);
  LogMessage(kMsgUpdatingFile);
  ClearLog();
  PumpMessages();
  SetControlText(TargetBox, ".\\x");
  EXPECT_EQ("", GetControlText(TargetBox));
  EXPECT_FALSE(ShowMessageBox(kMsgRestartQuestion, "", MessageBoxButtons::YesNo));
  EXPECT_EQ(WindowHandle{0}, MainWindow);
  EXPECT_EQ(WindowHandle{0}, ProgressLogBox);
  ResetEngineState();
}

TEST(FrontEndTable, FunctionsLeftUnsetDoNothing) {
  static Lines appended;
  appended.clear();
  const FrontEnd previous = ActiveFrontEnd();
  FrontEnd partial = {};
  partial.appendLine = [](const std::string& text) { appended.push_back(text); };
  InstallFrontEnd(partial);

  ResetEngineState();
  LogText("x\r");
  EXPECT_FALSE(ShowMessageBox(kMsgRestartQuestion, "", MessageBoxButtons::YesNo));
  EXPECT_EQ("", GetControlText(TargetBox));
  // With no deleteLastLine the provisional entry stays when the line end shows it again.
  EXPECT_EQ((Lines{"x", "x"}), appended);

  InstallFrontEnd(previous);
  ResetEngineState();
}

}  // namespace
