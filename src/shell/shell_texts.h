// The shell's own fixed texts, apart from the message catalogue: the window's caption, labels
// and buttons, the captions and texts of its boxes, the file dialog's title, the font face and
// the credit line. The k... texts below are the Traditional Chinese ones, stored as Big5
// (code page 950) bytes like the catalogue (shell_texts.cpp is compiled with
// -fexec-charset=CP950); each language of the program (messages/language.h) has them in a
// ShellTexts table, and the shell shows the table of the shown language.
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

// One language's texts, in its encoding (messages/language.h), as the k... texts above are
// for Traditional Chinese.
struct ShellTexts {
  const char* windowCaption;
  const char* exitButtonInitial;
  const char* exitButtonIdle;
  const char* exitButtonBusy;
  const char* applyButton;
  const char* browseButton;
  const char* targetLabel;
  const char* descriptionHeading;
  const char* logHeading;
  // The face of the window's five fonts, and the character set asked for where the system's
  // code page is not the language's (Language::codePage), so that the system picks a face that
  // holds the script: CHINESEBIG5_CHARSET (136) for Big5; DEFAULT_CHARSET (1) for a language
  // every face holds.
  const char* fontFace;
  unsigned char fontCharSet;
  const char* stopQuestionText;
  const char* stopQuestionCaption;
  const char* usageCaption;
  const char* errorCaption;
  const char* windowClassErrorText;
  const char* logFileErrorText;
  const char* browseTitle;
  const char* webFallbackBefore;
  const char* webFallbackAfter;
  const char* webFallbackCaption;
  const char* vendorLabel;
  // The buttons of the program's own message box (shell/win32/text_box.h).
  const char* yesButton;
  const char* noButton;
  const char* okButton;
  // The help box of /? and /help: the lead before the program's name, then every switch.
  const char* usageLead;
  const char* helpText;
};

// The tables, in the order of the program's languages.
extern const ShellTexts kBig5ShellTexts;
extern const ShellTexts kEnglishShellTexts;

// The texts of the language the texts are shown in.
const ShellTexts& ShownShellTexts();
