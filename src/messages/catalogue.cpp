// The message catalogue. The texts are written here as UTF-8 for readability; this file is
// compiled with -fexec-charset=CP950, so every literal below is stored as Big5 bytes. A Big5
// trail byte may be 0x5C (功 is A5 5C); that is harmless because the charset conversion runs
// after escape processing. The unit test compares each entry with an independent encoder.
#include "messages/catalogue.h"

#include "messages/language.h"

namespace {

// Messages 9 and 10 are one text stored once: 9 asks the restart question, 10 is the result
// when the restart was declined or could not be started.
constexpr char kRestartPending[] =
    "%n應該要被更新的部分檔案，目前仍然還在使用中。因此，這個將「舊檔案」更新替換成「新檔案」的動作，目前還尚未完全的執行完畢；%n直到您進行重新開機的動作後才會全部完成。%n請問您現在準備要重新開機了嗎？ ";

}  // namespace

const char kBig5RestartCaption[] = "更新程式可能需要重新開機才能夠生效喔";

// Indexed by message number; 0 and 2 have no text.
const char* const kBig5Templates[kLastMessage + 1] = {
    /*  0 */ nullptr,
    /*  1 */ "錯誤! 這個更新程式壞掉囉! ",
    /*  2 */ nullptr,
    /*  3 */ "錯誤! 欲讀取原始檔案，可是失敗了! ",
    /*  4 */ "可能是下太多參數了! ",
    /*  5 */ "錯誤! 準備開啟檔案「%s」進行更新，但是失敗了。這個檔案可能根本就不存在吧？ ",
    /*  6 */ "錯誤! 無法成功的重新開啟暫存檔案! ",
    /*  7 */ "%n錯誤! 更新程式欲升級檔案，可是卻無法進行存取動作。可能是因為您正嘗試覆寫一個正在使用中的檔案吧？%n建議您先將全部的程式關閉，或重新開機，以確認它們沒在使用中。然後再套用一遍看看!%n",
    /*  8 */ "%n錯誤! 更新程式準備要使用暫存檔案來替換更新的檔案，可是卻無法進行存取動作。可能是因為您正嘗試要覆寫一個正在使用中的檔案吧？%n建議您先將全部的程式關閉，或重新開機，以確認它們目前並沒有在使用中。然後再執行一遍套用看看!",
    /*  9 */ kRestartPending,
    /* 10 */ kRestartPending,
    /* 11 */ "%n錯誤! 更新程式準備要建立一個暫存用的子資料夾，以供放置更新程式的更新檔案，可是卻無法進行存取的動作! ",
    /* 12 */ "錯誤! 內部檔案的「循環檢查碼」檢查不合法？  請立刻聯絡 Korvanel 的作者!",
    /* 13 */ "注意，由於使用者自行要求程式中斷。所以全部的變動都失效，未完成更新的檔案也不會套用:",
    /* 14 */ "%n錯誤! 「%p」裡面沒有更新檔案!",
    /* 15 */ "錯誤! 無法開啟更新程式檔案 「%p」!%n ",
    /* 16 */ "%n錯誤! 「%p」無取讀取或不是一個更新程式檔案!",
    /* 17 */ "錯誤! 更新程式無法更新您的檔案 「%s」! ",
    /* 18 */ "正在移除沒有用的檔案 「%m」!%n",
    /* 19 */ "檔案 「%m」 現在已經沒有用了。在更新程式套用完畢之後，就會自動的被移除掉了。%n",
    /* 20 */ "目前正執行 「%m」 檔案的更新 : ",
    /* 21 */ "現在正在進行「解壓縮」和「完整性例行檢查」，請您稍待一會兒呦...%n",
    /* 22 */ "%n現在正在掃描您的所有本地磁碟機，以便找尋出目標檔案....%n",
    /* 23 */ "%n太好了! 更新程式可以套用到 「%s」!%n",
    /* 24 */ "%n太好了! 更新程式成功的更新完畢了! ^_^%n",
    /* 25 */ "測試沒有問題，更新程式可以套用到「%s」。 請問您確定要套用更新程式了嗎？",
    /* 26 */ "%n請問您是否確定要套用這個更新程式呢？ ",
    /* 27 */ "%n您拒絕套用更新程式的檔案。等您哪時候又改變心意的話，只要再重新執行這個更新程式就可以了! ",
    /* 28 */ "用法 : Patchname.exe [路徑]%n",
    /* 29 */ "使用了錯誤的參數 「%s」!%n ",
    /* 30 */ "正在檢查更新程式檔案，是否真的能夠被套用 :%n%n",
    /* 31 */ "(沒有符合的來源檔案)%n",
    /* 32 */ "警告! 無法建立更新檔案，但是更新程式即使沒有這個檔案，應該也是可以正常運作!%n",
    /* 33 */ "錯誤! 無法建立更新檔案，如果更新程式沒有這個檔案的話，可能就無法正常運作!%n ",
    /* 34 */ "(檔案早就已經更新了) %n",
    /* 35 */ "(原始檔案早就已經存在) %n",
    /* 36 */ "完畢%n",
    /* 37 */ "內部檔案的結構處理發生了錯誤!%n",
    /* 38 */ "%n錯誤! 怎麼回事？ 您的磁碟好像已經爆滿了耶，所以無法套用這個更新程式的檔案。直到您想辦法空出一些磁碟空間出來!%n",
    /* 39 */ "%n錯誤! 您的暫存檔案好像已經爆滿了耶，請想辦法空出一些磁碟空間吧!%n",
    /* 40 */ "搜尋目標軟體的「安裝路徑」項目登錄值失敗。這可能是因為您沒有按照正確的軟體安裝步驟來安裝這個軟體的關係吧？%n請再重新安裝一次這個軟體，以便繼續進行更新!%n ",
    /* 41 */ "無法正確的存取系統登錄值! 可能是因為某些需要變更的地方沒有弄好! ",
};

// The undo's texts, 60 to 65.
const char* const kBig5UndoTemplates[kUndoMessageCount] = {
    /* 60 */ "正在還原更新前的檔案 :%n%n",
    /* 61 */ "%n錯誤! 檔案「%m」在更新之後又被改過了，所以無法還原!%n",
    /* 62 */ "%n錯誤! 備份資料夾裡沒有檔案「%m」的舊版本，所以無法還原!%n",
    /* 63 */ "%n錯誤! 「%s」裡面沒有這個更新程式的還原紀錄!%n",
    /* 64 */ "%n還原完畢了! 檔案都已經回到更新前的版本。%n",
    /* 65 */ "正在還原 「%m」 : ",
};

const char* MessageTemplateIn(int language, MessageNumber number) {
  if (number >= kFirstUndoMessage && number <= kLastUndoMessage)
    return LanguageAt(language).undoTemplates[number - kFirstUndoMessage];
  if (number < kFirstMessage || number > kLastMessage) {
    return nullptr;
  }
  return LanguageAt(language).templates[number];
}

const char* MessageTemplate(MessageNumber number) { return MessageTemplateIn(ShownLanguageIndex(), number); }
