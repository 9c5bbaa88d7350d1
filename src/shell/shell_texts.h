// The shell's own fixed texts, apart from the message catalogue: the window's caption, labels
// and buttons, the captions and texts of its boxes, the file dialog's title, the font face and
// the credit line. Every Chinese text is stored as Big5 (code page 950) bytes, like the
// catalogue; shell_texts.cpp is compiled with -fexec-charset=CP950.
#pragma once

// Window class, and the icon group in the program's resources.
extern const char kWindowClassName[];  // "Velumor GUI"
extern const char kPatchIconName[];    // "PATCHICON"

extern const char kWindowCaption[];  // 中文軟體升級程式

// Buttons. The Exit button is created as "&Cancel" and shows its idle or busy text from the
// first SetBusy on.
extern const char kExitButtonInitialText[];  // &Cancel
extern const char kExitButtonIdleText[];     // 離開(&E)
extern const char kExitButtonBusyText[];     // &Exit
extern const char kApplyButtonText[];        // 套用(&A)
extern const char kBrowseButtonText[];       // 瀏覽(&B)

// Labels the window paints itself.
extern const char kTargetLabel[];         // 套用位置:
extern const char kDescriptionHeading[];  // 更新程式製作者的說明資訊：
extern const char kLogHeading[];          // 更新程式動作訊息輸出視窗:

// Face name of all five fonts.
extern const char kFontFace[];  // 細明體

// The question when the window is closed during a run (captions end with a blank).
extern const char kStopQuestionText[];     // 您確定要中斷目前的工作，然後退出程式？
extern const char kStopQuestionCaption[];  // "請確認 "

// Start-up boxes.
extern const char kUsageCaption[];           // "命令列的使用方法 "
extern const char kErrorCaption[];           // "錯誤 "
extern const char kWindowClassErrorText[];  // 錯誤! 視窗的類別失敗!
// Before the path of a /log file that cannot be opened (the run does not start).
extern const char kLogFileErrorText[];  // "錯誤! 無法開啟記錄檔: "
// The help box of /? and /help: the lead, the program's file name, then every switch, lines
// ended by CR LF.
extern const char kHelpUsageLead[];  // "用法 : "
extern const char kHelpText[];

// Title of the file dialog that picks the target.
extern const char kBrowseTitle[];  // 請選擇更新程式「目標資料夾」位置

// The box shown when no browser could be started: before + '"' + address + '"' + after.
extern const char kWebFallbackBefore[];   // ends with a blank
extern const char kWebFallbackAfter[];    // begins with a blank
extern const char kWebFallbackCaption[];  // "Info"

// The credit line, and the page that a click on it opens. The address is a constant of the
// program and holds no quote, blank or percent sign, so that it cannot change the meaning of
// the browser command it is substituted into.
extern const char VendorLabel[];
extern const char WebAddress[];
extern const char WebPageAddress[];
