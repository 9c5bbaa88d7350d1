// Written as UTF-8 for readability; compiled with -fexec-charset=CP950 like the catalogue, so
// the Big5 table's literals are stored as Big5.
#include "messages/listing_texts.h"

#include "messages/language.h"

const char* const kBig5ListingTexts[kListingTextCount] = {
    /* kListFileLead          */ "檔案 「%1」 : ",
    /* kListSizeAndCrc        */ "%1 位元組, CRC-32 %2",
    /* kListCrcWindow         */ " (不含第 %1 到第 %2 位元組)",
    /* kListUnreadableInUse   */ "無法讀取，可能正被其他程式使用中",
    /* kListUnreadable        */ "無法讀取",
    /* kListUnknownVersion    */ "版本不明 (%1)",
    /* kListOldVersion        */ "    第 %1 個舊版本 : %2",
    /* kListOldName           */ " (舊檔名 「%1」)",
    /* kListNewVersion        */ "    新版本 : %1",
    /* kListAlreadyNew        */ "早就已經是新版本了",
    /* kListFromOldVersion    */ "將從第 %1 個舊版本更新成新版本",
    /* kListFromBackup        */ " (使用備份資料夾裡的舊版本)",
    /* kListNotFound          */ "找不到這個檔案",
    /* kListOptional          */ " (沒有這個檔案，程式應該也可以正常運作)",
    /* kListKnownVersionsLead */ "；更新程式認得的版本 :",
    /* kListNumberValue       */ "數值 %1",
    /* kListDataValue         */ "%1 位元組的資料 (類型 %2)",
    /* kListRegistryValueLead */ "登錄值 「%1」 的 「%2」 ",
    /* kListConditionUnmet    */ "不存在 : 不會寫入任何登錄值",
    /* kListWillWrite         */ "將寫入 : %1",
    /* kListWillAdd           */ "將會新增這個檔案",
    /* kListWillAddReplacing  */ "將會新增這個檔案，取代現有的檔案",
    /* kListObsoleteGone      */ "沒有用了，早就已經不存在了",
    /* kListObsoleteRemoved   */ "沒有用了，將會被移除 (移到備份資料夾)",
    /* kHeldByNote            */ "(使用中的程式 : %1) ",
    /* kAskingHoldersToClose  */ "正在要求使用中的程式關閉 : %1",
};

void AppendListingTextIn(int language, std::string* out, ListingText text, const char* first, const char* second) {
  // Neither a Big5 lead nor a trail byte is '%' or a digit, so the scan needs no decoding.
  for (const char* c = LanguageAt(language).listingTexts[text]; *c != '\0'; ++c) {
    if (c[0] == '%' && (c[1] == '1' || c[1] == '2')) {
      *out += *++c == '1' ? first : second;
    } else {
      *out += *c;
    }
  }
}

void AppendListingText(std::string* out, ListingText text, const char* first, const char* second) {
  AppendListingTextIn(ShownLanguageIndex(), out, text, first, second);
}
