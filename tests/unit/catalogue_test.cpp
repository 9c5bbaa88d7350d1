// Checks the stored catalogue bytes against the Unicode texts encoded by a separate encoder at
// test time. This file is compiled without -fexec-charset, so the literals below stay UTF-8.
#include "messages/catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One row ties a message number to its text as written in UTF-8 and to a flag set by hand. The
// flag comes from neither the encoder nor the catalogue, so a blank lost from the table's text and
// the stored bytes alike still shows up.
struct Entry {
  MessageNumber number;
  const char* unicode;  // UTF-8
  // True when the very last character is a blank. A blank before a closing %n does not count:
  // "(檔案早就已經更新了) %n" ends in 'n', so its row says false.
  bool endsInBlank;
};

// Every numbered text, 9 and 10 each written out, as UTF-8.
const Entry kEntries[] = {
    {kMsgPatchBroken, "錯誤! 這個更新程式壞掉囉! ", true},
    {kMsgSourceUnreadable, "錯誤! 欲讀取原始檔案，可是失敗了! ", true},
    {kMsgTooManyArguments, "可能是下太多參數了! ", true},
    {kMsgCannotOpenFile, "錯誤! 準備開啟檔案「%s」進行更新，但是失敗了。這個檔案可能根本就不存在吧？ ", true},
    {kMsgCannotReopenTemporary, "錯誤! 無法成功的重新開啟暫存檔案! ", true},
    {kMsgFileInUse, "%n錯誤! 更新程式欲升級檔案，可是卻無法進行存取動作。可能是因為您正嘗試覆寫一個正在使用中的檔案吧？%n建議您先將全部的程式關閉，或重新開機，以確認它們沒在使用中。然後再套用一遍看看!%n", false},
    {kMsgReplacementInUse, "%n錯誤! 更新程式準備要使用暫存檔案來替換更新的檔案，可是卻無法進行存取動作。可能是因為您正嘗試要覆寫一個正在使用中的檔案吧？%n建議您先將全部的程式關閉，或重新開機，以確認它們目前並沒有在使用中。然後再執行一遍套用看看!", false},
    {kMsgRestartQuestion, "%n應該要被更新的部分檔案，目前仍然還在使用中。因此，這個將「舊檔案」更新替換成「新檔案」的動作，目前還尚未完全的執行完畢；%n直到您進行重新開機的動作後才會全部完成。%n請問您現在準備要重新開機了嗎？ ", true},
    {kMsgRestartPending, "%n應該要被更新的部分檔案，目前仍然還在使用中。因此，這個將「舊檔案」更新替換成「新檔案」的動作，目前還尚未完全的執行完畢；%n直到您進行重新開機的動作後才會全部完成。%n請問您現在準備要重新開機了嗎？ ", true},
    {kMsgCannotCreateWorkFolder, "%n錯誤! 更新程式準備要建立一個暫存用的子資料夾，以供放置更新程式的更新檔案，可是卻無法進行存取的動作! ", true},
    {kMsgCrcMismatch, "錯誤! 內部檔案的「循環檢查碼」檢查不合法？  請立刻聯絡 Korvanel 的作者!", false},
    {kMsgStoppedByUser, "注意，由於使用者自行要求程式中斷。所以全部的變動都失效，未完成更新的檔案也不會套用:", false},
    {kMsgNoPatchInside, "%n錯誤! 「%p」裡面沒有更新檔案!", false},
    {kMsgCannotOpenPatchProgram, "錯誤! 無法開啟更新程式檔案 「%p」!%n ", true},
    {kMsgNotAPatchProgram, "%n錯誤! 「%p」無取讀取或不是一個更新程式檔案!", false},
    {kMsgCannotUpdateFolder, "錯誤! 更新程式無法更新您的檔案 「%s」! ", true},
    {kMsgRemovingObsoleteFile, "正在移除沒有用的檔案 「%m」!%n", false},
    {kMsgFileNowObsolete, "檔案 「%m」 現在已經沒有用了。在更新程式套用完畢之後，就會自動的被移除掉了。%n", false},
    {kMsgUpdatingFile, "目前正執行 「%m」 檔案的更新 : ", true},
    {kMsgExtractingAndChecking, "現在正在進行「解壓縮」和「完整性例行檢查」，請您稍待一會兒呦...%n", false},
    {kMsgScanningDrives, "%n現在正在掃描您的所有本地磁碟機，以便找尋出目標檔案....%n", false},
    {kMsgPatchFitsFolder, "%n太好了! 更新程式可以套用到 「%s」!%n", false},
    {kMsgPatchApplied, "%n太好了! 更新程式成功的更新完畢了! ^_^%n", false},
    {kMsgAskApplyToFolder, "測試沒有問題，更新程式可以套用到「%s」。 請問您確定要套用更新程式了嗎？", false},
    {kMsgAskApply, "%n請問您是否確定要套用這個更新程式呢？ ", true},
    {kMsgApplyDeclined, "%n您拒絕套用更新程式的檔案。等您哪時候又改變心意的話，只要再重新執行這個更新程式就可以了! ", true},
    {kMsgUsage, "用法 : Patchname.exe [路徑]%n", false},
    {kMsgWrongArgument, "使用了錯誤的參數 「%s」!%n ", true},
    {kMsgCheckingPatch, "正在檢查更新程式檔案，是否真的能夠被套用 :%n%n", false},
    {kMsgNoMatchingSource, "(沒有符合的來源檔案)%n", false},
    {kMsgOptionalFileFailed, "警告! 無法建立更新檔案，但是更新程式即使沒有這個檔案，應該也是可以正常運作!%n", false},
    {kMsgRequiredFileFailed, "錯誤! 無法建立更新檔案，如果更新程式沒有這個檔案的話，可能就無法正常運作!%n ", true},
    {kMsgAlreadyUpdated, "(檔案早就已經更新了) %n", false},
    {kMsgAlreadyPresent, "(原始檔案早就已經存在) %n", false},
    {kMsgDone, "完畢%n", false},
    {kMsgStructureError, "內部檔案的結構處理發生了錯誤!%n", false},
    {kMsgDiskFull, "%n錯誤! 怎麼回事？ 您的磁碟好像已經爆滿了耶，所以無法套用這個更新程式的檔案。直到您想辦法空出一些磁碟空間出來!%n", false},
    {kMsgTemporaryDiskFull, "%n錯誤! 您的暫存檔案好像已經爆滿了耶，請想辦法空出一些磁碟空間吧!%n", false},
    {kMsgInstallPathNotFound, "搜尋目標軟體的「安裝路徑」項目登錄值失敗。這可能是因為您沒有按照正確的軟體安裝步驟來安裝這個軟體的關係吧？%n請再重新安裝一次這個軟體，以便繼續進行更新!%n ", true},
    {kMsgRegistryAccessFailed, "無法正確的存取系統登錄值! 可能是因為某些需要變更的地方沒有弄好! ", true},
    {kMsgUndoStarting, "正在還原更新前的檔案 :%n%n", false},
    {kMsgUndoFileChanged, "%n錯誤! 檔案「%m」在更新之後又被改過了，所以無法還原!%n", false},
    {kMsgUndoOldVersionMissing, "%n錯誤! 備份資料夾裡沒有檔案「%m」的舊版本，所以無法還原!%n", false},
    {kMsgUndoNoRecord, "%n錯誤! 「%s」裡面沒有這個更新程式的還原紀錄!%n", false},
    {kMsgUndoDone, "%n還原完畢了! 檔案都已經回到更新前的版本。%n", false},
    {kMsgUndoingFile, "正在還原 「%m」 : ", true},
};

// Reads in binary so that the encoder's bytes arrive unchanged. A file that cannot be opened gives
// an empty string, which EncodeCp950 then reports as too few lines.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes the texts to code page 950 in one run of an outside encoder. Python's cp950 codec is
// preferred: iconv shares glibc's tables with the compiler's -fexec-charset, so it is only the
// fallback. Texts hold no line feeds and no Big5 byte is 0x0A, so lines keep the texts apart.
struct Encoded {
  // One encoded text for each input text, in the same order, but complete only when error is
  // empty. Check error before using an index from the input here.
  std::vector<std::string> texts;
  std::string encoder;
  // Empty means success; otherwise it says which step failed, and the caller stops with it.
  std::string error;
};

// Writes all texts to one file, a line each, has python3 or iconv convert that file, and splits
// the result back into lines. One run for the whole table avoids starting a process per message.
// Failures are returned in error rather than asserted here, so the temporary files are removed on
// those paths too.
Encoded EncodeCp950(const std::vector<std::string>& texts) {
  Encoded result;
  // mkdtemp replaces the X's in place, so this must be a writable array, and dir points into it
  // for the rest of the function.
  char dirTemplate[] = "/tmp/catalogue_test.XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    result.error = "cannot create a temporary folder";
    return result;
  }
  const std::string input = std::string(dir) + "/utf8.txt";
  const std::string output = std::string(dir) + "/cp950.txt";
  {
    // The block ends the stream's life here, which flushes and closes the file before the command
    // below reads it.
    std::ofstream out(input, std::ios::binary);
    // The last text gets its line feed too, so getline later yields exactly one line for each text
    // and no extra one.
    for (const std::string& text : texts) out << text << '\n';
  }

  std::string command;
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    result.encoder = "python3 cp950";
    // The paths need no shell quotes, because the template and mkdtemp's letters and digits
    // contain no blank or special character. Python's encode is strict by default: a character
    // that cp950 lacks raises an exception, and the non-zero exit status becomes an error instead
    // of a substituted character.
    command = "python3 -c 'import sys; d = open(sys.argv[1], encoding=\"utf-8\").read(); "
              "open(sys.argv[2], \"wb\").write(d.encode(\"cp950\"))' " +
              input + " " + output;
  } else {
    result.encoder = "iconv CP950";
    command = "iconv -f UTF-8 -t CP950 " + input + " > " + output;
  }
  if (std::system(command.c_str()) != 0) {
    result.error = result.encoder + " failed";
  } else {
    std::istringstream lines(ReadFile(output));
    std::string line;
    while (std::getline(lines, line)) result.texts.push_back(line);
    // The test uses its table index on these texts, so a missing or surplus line would pair
    // messages with the wrong text or run past the end. The count is checked here, before any
    // comparison.
    if (result.texts.size() != texts.size()) {
      result.error = result.encoder + " gave " + std::to_string(result.texts.size()) +
                     " lines for " + std::to_string(texts.size()) + " texts";
    }
  }
  // Both files have to go first, since rmdir removes only an empty folder. If the encoder produced
  // no output file, the second remove fails without consequence.
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(dir);
  return result;
}

// Turns a null template into an empty string, as building a std::string from a null pointer is
// undefined. Callers that must tell a missing text from an empty one ask MessageTemplate
// themselves.
std::string Stored(MessageNumber number) {
  const char* text = MessageTemplate(number);
  return text == nullptr ? std::string() : std::string(text);
}

TEST(MessageCatalogue, EveryTextIsTheCp950EncodingOfItsUnicodeText) {
  std::vector<std::string> unicode;
  // Keeps the order of kEntries, so index i means the same message in kEntries, unicode and
  // expected.texts.
  for (const Entry& entry : kEntries) unicode.push_back(entry.unicode);
  const Encoded expected = EncodeCp950(unicode);
  ASSERT_TRUE(expected.error.empty()) << expected.error;
  // Names the encoder in the test's output, because a mismatch may need judging differently when
  // the fallback supplied the reference.
  std::printf("reference encoder: %s\n", expected.encoder.c_str());

  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const MessageNumber number = kEntries[i].number;
    SCOPED_TRACE("message " + std::to_string(number));
    // The reference must be Big5, not a copy of its input (every text has Chinese in it);
    // 成功 in 24 carries the trail byte 0x5C that an escape-unaware encoder could lose.
    ASSERT_NE(unicode[i], expected.texts[i]);
    // This looks at the reference, not at the catalogue. Once the reference is known to hold all
    // four bytes, the comparison below proves the same for the stored text.
    if (number == kMsgPatchApplied) {
      ASSERT_NE(std::string::npos, expected.texts[i].find("\xA6\xA8\xA5\x5C"));
    }
    // Without this, a missing text would show up below as an empty string and hide the real cause.
    ASSERT_NE(nullptr, MessageTemplate(number));
    EXPECT_EQ(expected.texts[i], Stored(number));
  }
}

// Needs no outside encoder: the stored bytes are held against the flags in kEntries, then two
// texts with special spacing are looked at more closely.
TEST(MessageCatalogue, TrailingBlanksAreKept) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE("message " + std::to_string(entry.number));
    const std::string text = Stored(entry.number);
    // back() on an empty string is undefined, so a missing text has to stop the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(entry.endsInBlank, text.back() == ' ');
  }

  // Two blanks follow the full-width question mark (A1 48) in 12, which ends in '!'.
  const std::string twelve = Stored(12);
  const size_t question = twelve.find("\xA1\x48");
  ASSERT_NE(std::string::npos, question);
  // The full-width mark takes two bytes, so the blanks sit at question + 2 and question + 3. The
  // next check, at question + 4, makes sure there is no third one.
  EXPECT_EQ("  ", twelve.substr(question + 2, 2));
  EXPECT_NE(' ', twelve[question + 4]);
  EXPECT_EQ('!', twelve.back());

  // 20 leaves its line open for the outcome that follows it.
  const std::string twenty = Stored(20);
  EXPECT_EQ(" : ", twenty.substr(twenty.size() - 3));
  EXPECT_EQ(std::string::npos, twenty.find("%n"));
}

TEST(MessageCatalogue, NineAndTenShareOneStoredText) {
  ASSERT_NE(nullptr, MessageTemplate(kMsgRestartQuestion));
  // Both sides are const char*, so this compares addresses, not characters. Two equal copies of
  // the text would fail.
  EXPECT_EQ(MessageTemplate(kMsgRestartQuestion), MessageTemplate(kMsgRestartPending));
}

TEST(MessageCatalogue, NumbersWithoutTextGiveNull) {
  for (MessageNumber number : {-1, 0, 2, 42, 59, 66, 1000}) {
    SCOPED_TRACE("message " + std::to_string(number));
    EXPECT_EQ(nullptr, MessageTemplate(number));
  }
}

}  // namespace
