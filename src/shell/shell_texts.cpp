// Written as UTF-8 for readability; compiled with -fexec-charset=CP950, so every literal below
// is stored as Big5. A unit test compares them with an independent encoder.
#include "shell/shell_texts.h"

const char kWindowClassName[] = "Velumor GUI";
const char kPatchIconName[] = "PATCHICON";

const char kWindowCaption[] = "中文軟體升級程式";

const char kExitButtonInitialText[] = "&Cancel";
const char kExitButtonIdleText[] = "離開(&E)";
const char kExitButtonBusyText[] = "&Exit";
const char kApplyButtonText[] = "套用(&A)";
const char kBrowseButtonText[] = "瀏覽(&B)";

const char kTargetLabel[] = "套用位置:";
const char kDescriptionHeading[] = "更新程式製作者的說明資訊：";
const char kLogHeading[] = "更新程式動作訊息輸出視窗:";

const char kFontFace[] = "細明體";

const char kStopQuestionText[] = "您確定要中斷目前的工作，然後退出程式？";
const char kStopQuestionCaption[] = "請確認 ";

const char kUsageCaption[] = "命令列的使用方法 ";
const char kErrorCaption[] = "錯誤 ";
const char kWindowClassErrorText[] = "錯誤! 視窗的類別失敗!";
const char kLogFileErrorText[] = "錯誤! 無法開啟記錄檔: ";

const char kHelpUsageLead[] = "用法 : ";
const char kHelpText[] =
    " [/quiet | /passive] [/norestart | /forcerestart] [/log 檔案]\r\n"
    "    [/check] [/exitcodes:msi] [/closeapps] [/undo [/force]] [目標資料夾]\r\n"
    "\r\n"
    "/quiet          不顯示視窗也不詢問，直接套用；結束代碼就是結果\r\n"
    "/passive        顯示視窗但不詢問，套用完畢就自動關閉\r\n"
    "/norestart      需要重新開機時不重新開機 (結束代碼 10)\r\n"
    "/forcerestart   需要重新開機時直接重新開機 (結束代碼 7)\r\n"
    "/log 檔案       把動作訊息附加到這個檔案 (UTF-8)\r\n"
    "/check          只檢查：列出每個檔案將會怎麼更新，不做任何變動\r\n"
    "/exitcodes:msi  使用部署工具的結束代碼 (0, 3010, 1641, 1602, 1618, 1603, 1620, 1642)\r\n"
    "/closeapps      要求使用中檔案的程式先關閉，再套用\r\n"
    "/undo           還原：把這個更新程式改過的檔案和登錄值恢復成更新前的樣子\r\n"
    "/force          與 /undo 一起使用：更新後又被改過的檔案也照樣還原\r\n"
    "/? 或 /help     顯示這個說明\r\n";

const char kBrowseTitle[] = "請選擇更新程式「目標資料夾」位置";

const char kWebFallbackBefore[] =
    "更新程式無法自動的執行系統中的網際網路瀏覽器。 所以請您手動去執行，並且輸入 ";
const char kWebFallbackAfter[] = " 這個網址!";
const char kWebFallbackCaption[] = "Info";

const char VendorLabel[] = "Velumor 工作室";
const char WebAddress[] = "www.velumor.example";
const char WebPageAddress[] = "http://www.velumor.example/";

const ShellTexts kBig5ShellTexts = {
    kWindowCaption,     kExitButtonInitialText, kExitButtonIdleText,   kExitButtonBusyText, kApplyButtonText,
    kBrowseButtonText,  kTargetLabel,           kDescriptionHeading,   kLogHeading,         kFontFace,
    136,                kStopQuestionText,      kStopQuestionCaption,  kUsageCaption,       kErrorCaption,
    kWindowClassErrorText, kLogFileErrorText,   kBrowseTitle,          kWebFallbackBefore,  kWebFallbackAfter,
    kWebFallbackCaption, VendorLabel,           "是(&Y)",              "否(&N)",            "確定",
    kHelpUsageLead,     kHelpText,
};
