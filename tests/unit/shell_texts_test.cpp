// The shell's fixed texts and the Big5 listing texts are the code page 950 encoding of their
// Unicode texts, checked with an encoder outside the compiler. This file is compiled without
// -fexec-charset, so the literals below stay UTF-8.
#include "shell/shell_texts.h"

#include "messages/listing_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Text {
  const char* name;
  const char* stored;
  const char* unicode;  // UTF-8
};

const Text kTexts[] = {
    {"class name", kWindowClassName, "Velumor GUI"},
    {"icon name", kPatchIconName, "PATCHICON"},
    {"caption", kWindowCaption, "中文軟體升級程式"},
    {"Exit at creation", kExitButtonInitialText, "&Cancel"},
    {"Exit idle", kExitButtonIdleText, "離開(&E)"},
    {"Exit busy", kExitButtonBusyText, "&Exit"},
    {"Apply", kApplyButtonText, "套用(&A)"},
    {"Browse", kBrowseButtonText, "瀏覽(&B)"},
    {"target label", kTargetLabel, "套用位置:"},
    {"description heading", kDescriptionHeading, "更新程式製作者的說明資訊："},
    {"log heading", kLogHeading, "更新程式動作訊息輸出視窗:"},
    {"font face", kFontFace, "細明體"},
    {"stop question", kStopQuestionText, "您確定要中斷目前的工作，然後退出程式？"},
    {"stop caption", kStopQuestionCaption, "請確認 "},
    {"usage caption", kUsageCaption, "命令列的使用方法 "},
    {"error caption", kErrorCaption, "錯誤 "},
    {"window class error", kWindowClassErrorText, "錯誤! 視窗的類別失敗!"},
    {"log file error", kLogFileErrorText, "錯誤! 無法開啟記錄檔: "},
    {"file dialog title", kBrowseTitle, "請選擇更新程式「目標資料夾」位置"},
    {"browser fallback, before the address", kWebFallbackBefore,
     "更新程式無法自動的執行系統中的網際網路瀏覽器。 所以請您手動去執行，並且輸入 "},
    {"browser fallback, after the address", kWebFallbackAfter, " 這個網址!"},
    {"browser fallback caption", kWebFallbackCaption, "Info"},
    {"vendor label", VendorLabel, "Velumor 工作室"},
    {"web address", WebAddress, "www.velumor.example"},
    {"web page address", WebPageAddress, "http://www.velumor.example/"},
    // The listing's and the held-file notes' Big5 texts (messages/listing_texts.h).
    {"kListFileLead", kBig5ListingTexts[kListFileLead], "檔案 「%1」 : "},
    {"kListSizeAndCrc", kBig5ListingTexts[kListSizeAndCrc], "%1 位元組, CRC-32 %2"},
    {"kListCrcWindow", kBig5ListingTexts[kListCrcWindow], " (不含第 %1 到第 %2 位元組)"},
    {"kListUnreadableInUse", kBig5ListingTexts[kListUnreadableInUse], "無法讀取，可能正被其他程式使用中"},
    {"kListUnreadable", kBig5ListingTexts[kListUnreadable], "無法讀取"},
    {"kListUnknownVersion", kBig5ListingTexts[kListUnknownVersion], "版本不明 (%1)"},
    {"kListOldVersion", kBig5ListingTexts[kListOldVersion], "    第 %1 個舊版本 : %2"},
    {"kListOldName", kBig5ListingTexts[kListOldName], " (舊檔名 「%1」)"},
    {"kListNewVersion", kBig5ListingTexts[kListNewVersion], "    新版本 : %1"},
    {"kListAlreadyNew", kBig5ListingTexts[kListAlreadyNew], "早就已經是新版本了"},
    {"kListFromOldVersion", kBig5ListingTexts[kListFromOldVersion], "將從第 %1 個舊版本更新成新版本"},
    {"kListFromBackup", kBig5ListingTexts[kListFromBackup], " (使用備份資料夾裡的舊版本)"},
    {"kListNotFound", kBig5ListingTexts[kListNotFound], "找不到這個檔案"},
    {"kListOptional", kBig5ListingTexts[kListOptional], " (沒有這個檔案，程式應該也可以正常運作)"},
    {"kListKnownVersionsLead", kBig5ListingTexts[kListKnownVersionsLead], "；更新程式認得的版本 :"},
    {"kListNumberValue", kBig5ListingTexts[kListNumberValue], "數值 %1"},
    {"kListDataValue", kBig5ListingTexts[kListDataValue], "%1 位元組的資料 (類型 %2)"},
    {"kListRegistryValueLead", kBig5ListingTexts[kListRegistryValueLead], "登錄值 「%1」 的 「%2」 "},
    {"kListConditionUnmet", kBig5ListingTexts[kListConditionUnmet], "不存在 : 不會寫入任何登錄值"},
    {"kListWillWrite", kBig5ListingTexts[kListWillWrite], "將寫入 : %1"},
    {"kListWillAdd", kBig5ListingTexts[kListWillAdd], "將會新增這個檔案"},
    {"kListWillAddReplacing", kBig5ListingTexts[kListWillAddReplacing], "將會新增這個檔案，取代現有的檔案"},
    {"kListObsoleteGone", kBig5ListingTexts[kListObsoleteGone], "沒有用了，早就已經不存在了"},
    {"kListObsoleteRemoved", kBig5ListingTexts[kListObsoleteRemoved], "沒有用了，將會被移除 (移到備份資料夾)"},
    {"kHeldByNote", kBig5ListingTexts[kHeldByNote], "(使用中的程式 : %1) "},
    {"kAskingHoldersToClose", kBig5ListingTexts[kAskingHoldersToClose], "正在要求使用中的程式關閉 : %1"},
};

// Python's cp950 codec, one text a line (no text holds a line feed, no Big5 byte is 0x0A).
bool EncodeCp950(const std::vector<std::string>& texts, std::vector<std::string>* encoded) {
  char name[] = "/tmp/shell_texts_test.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  std::FILE* in = fdopen(fd, "wb");
  for (const std::string& text : texts) std::fprintf(in, "%s\n", text.c_str());
  std::fclose(in);
  const std::string command =
      std::string("python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "
                  "encoding=\"utf-8\").read().encode(\"cp950\"))' ") + name;
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return false;
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) bytes.append(buffer, n);
  const int status = pclose(out);
  std::remove(name);
  if (status != 0) return false;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    encoded->push_back(bytes.substr(start, end - start));
  return encoded->size() == texts.size();
}

TEST(ShellTexts, EveryTextIsTheCp950EncodingOfItsUnicodeText) {
  std::vector<std::string> unicode;
  for (const Text& t : kTexts) unicode.push_back(t.unicode);
  std::vector<std::string> expected;
  ASSERT_TRUE(EncodeCp950(unicode, &expected)) << "python3's cp950 codec is needed";
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    SCOPED_TRACE(kTexts[i].name);
    EXPECT_EQ(expected[i], std::string(kTexts[i].stored));
  }
  // The reference is Big5, not a copy of its UTF-8 input.
  EXPECT_NE(std::string(kTexts[2].unicode), expected[2]);
}

TEST(ShellTexts, TheWebPageAddressCannotChangeTheCommandItIsPutInto) {
  // It goes unquoted into a command line taken from the registry.
  for (const char* p = WebPageAddress; *p != '\0'; ++p) {
    SCOPED_TRACE(std::string(1, *p));
    EXPECT_TRUE(*p > ' ' && *p < 0x7F && *p != '"' && *p != '%' && *p != '&' && *p != '^');
  }
  EXPECT_NE(std::string::npos, std::string(WebPageAddress).find(".example"));
  EXPECT_NE(std::string::npos, std::string(WebAddress).find(".example"));
}

}  // namespace
