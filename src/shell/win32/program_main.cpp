// Entry of velumor.exe: the start-up sequence from the program's own path to its exit code.
//
// Without switches the program does what it always did: the window, the first run at once,
// exit code 0 when the window is closed. The switches of unattended runs change only this:
//   /quiet         no window and no box at all: the run, then the exit code
//   /passive       the window, the run, no question, and the window closes itself
//   /norestart     the restart question is answered No; /forcerestart answers it Yes
//   /log FILE      the log appended to FILE (UTF-8, a line per entry)
//   /undo          the run takes the target folder back to what it was before this patch;
//                  /force, with /undo only, lets it past changed files and missing old ones
// and with any switch the process ends with the last run's result: 0, 7, 10 or the number
// of the message that says why it failed; 39 when the temporary folder has no room for the
// working file, 255 when the patch cannot be opened, 1 for the usage box, kExitLogFileFailure
// when the log file cannot be opened. Without switches a start-up failure ends with 255.
// The administrator's switches: /check lists what the patch would do instead of running it
// (engine/file_listing.h), /exitcodes:msi ends with the codes of shell/exit_codes.h, /? and
// /help show every switch (on the console the program was started from, when there is one).
// A patch made with --ask-first opens the window and waits for Apply, unless unattended.
#include <windows.h>

#include <string>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/file_listing.h"
#include "engine/undo_run.h"
#include "messages/diagnostics.h"
#include "messages/language.h"
#include "messages/log_transcript.h"
#include "messages/message_text.h"
#include "messages/progress_log.h"
#include "platform/library_search.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/exit_codes.h"
#include "shell/main_window.h"
#include "shell/shell_texts.h"
#include "shell/win32/console_output.h"
#include "shell/win32/display_text.h"
#include "shell/win32/main_window_win32.h"
#include "shell/window_system.h"
#include "state/engine_state.h"
#include "state/process_state.h"

namespace {

// kExitUsage, kExitStartupFailure and kExitLogFileFailure are in shell/exit_codes.h. An
// unattended run whose log would be lost is refused, as installers do, so that an
// administrator never finds a run without a record.

CommandLineOutcome Options;
HANDLE LogFile = INVALID_HANDLE_VALUE;

// One line of the log file: appended at once, so a run cut short keeps what it wrote.
void WriteLogFileLine(const std::string& utf8Line) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  const std::string line = utf8Line + "\r\n";
  DWORD written = 0;
  WriteFile(LogFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// `value` in at least `width` decimal digits, zeros in front.
std::string PaddedDecimal(unsigned value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// "2024-05-17 09:03:41", local time.
std::string TimeStamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return PaddedDecimal(now.wYear, 4) + "-" + PaddedDecimal(now.wMonth, 2) + "-" + PaddedDecimal(now.wDay, 2) +
         " " + PaddedDecimal(now.wHour, 2) + ":" + PaddedDecimal(now.wMinute, 2) + ":" +
         PaddedDecimal(now.wSecond, 2);
}

std::string RunHeader() {
  return "=== " + TimeStamp() + (Options.undo ? " undo of the patch " : " run of the patch ") + Utf8OfAnsi(ProgramPath) + " on the target folder " +
         Utf8OfAnsi(TargetFolder);
}

// Opens (or creates) the log file for appending; others may read it while the run goes on.
bool OpenLogFile(const std::string& path) {
  LogFile = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return LogFile != INVALID_HANDLE_VALUE;
}

// Every way out of the program after the command line passes here; /exitcodes:msi makes the
// code one that deployment tools know.
int EndWith(int exitCode) {
  if (Options.msiExitCodes) exitCode = MsiExitCode(exitCode, RootLocks.waitedOut);
  if (LogFile != INVALID_HANDLE_VALUE) {
    WriteTranscriptLine("=== " + TimeStamp() + " exit code " + std::to_string(exitCode));
    CloseHandle(LogFile);
    LogFile = INVALID_HANDLE_VALUE;
  }
  return exitCode;
}

// A box of start-up, unless the run is unattended: then nothing may wait for an answer.
void StartupBox(const std::string& text, UINT type) {
  if (!Unattended(Options)) ShowMessageBox(nullptr, text, ShownShellTexts().errorCaption, type);
}

// The boxes before the run are in the patch's language too: the patch is opened for it alone
// (what it gives does not matter here; a patch that cannot be read leaves its texts in the
// language that the record or the program picks).
void LearnPatchLanguage() {
  OpenPatchContainer();
  ClosePatchContainer();
}

[[noreturn]] void ShowUsageAndExit() {
  // /? and /help: every switch, on the console that started the program when there is one;
  // in the patch's language like the box.
  if (Options.helpAsked || !Unattended(Options)) LearnPatchLanguage();
  const std::string text = Options.helpAsked ? HelpBoxText(ProgramPath) : GetMessageText(kMsgUsage);
  const bool written = Options.helpAsked && WriteToStartingConsole(text);
  // No window exists yet: the box stands alone.
  if (!written && !Unattended(Options)) ShowMessageBox(nullptr, text, ShownShellTexts().usageCaption, MB_OK);
  ExitProcess(Options.msiExitCodes ? kMsiBadCommandLine : kExitUsage);
}

void ParseCommandLine(const char* commandLine) {
  Options = ParseCommandLineText(commandLine != nullptr ? commandLine : "", ProgramPath[0] != '\0');
  if (Options.showUsage) ShowUsageAndExit();
  TargetFolder = Options.targetFolder;
  CloseHoldingPrograms = Options.closeApps;
  UndoRequested = Options.undo;
  UndoForced = Options.force;
}

// The restart question, answered by the switches: /forcerestart Yes, else No when unattended
// (an unattended machine is never restarted unasked) or /norestart.
bool AnswerYes(const std::string&, const std::string&) { return true; }
bool AnswerNo(const std::string&, const std::string&) { return false; }

void AnswerQuestionsBySwitches() {
  if (Options.restart == RestartAnswer::Ask && !Unattended(Options)) return;
  FrontEnd frontEnd = ActiveFrontEnd();
  frontEnd.askYesNo = Options.restart == RestartAnswer::Yes ? AnswerYes : AnswerNo;
  InstallFrontEnd(frontEnd);
}

void CopyLogToFile() {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  StartLogTranscript(WriteLogFileLine, RunHeader);
  SetDiagnosticSink(TranscriptDiagnostic);
}

// What opening the patch at start-up gave (0 when it opened).
MessageNumber StartupResult = 0;

// The exit code of a start-up that could not open the patch: with a switch, a full temporary
// folder is said as what it is (39), not as a patch that cannot be read.
int StartupFailureCode() {
  return Options.anySwitch && StartupResult == kMsgTemporaryDiskFull ? kMsgTemporaryDiskFull : kExitStartupFailure;
}

// Opens the patch, which says the language of every text after it; a patch that cannot be
// opened is said in the box and the log file.
bool OpenPatchAtStartup() {
  const MessageNumber result = OpenPatchContainer();
  StartupResult = result;
  if (result != 0) {
    if (LogFile != INVALID_HANDLE_VALUE) {
      WriteTranscriptLine(RunHeader());
      WriteTranscriptLine(TranscriptUtf8(GetMessageText(result)));
      Diagnose("the patch cannot be opened: message " + std::to_string(result));
    }
    StartupBox(GetMessageText(result), MB_OK);
    return false;
  }
  return true;
}

// The patch's description and branding in the window.
void ShowPatchTexts() {
  if (Container.descriptionText[0] != '\0') SetDescription(Container.descriptionText);
  if (Container.branded) ApplyBranding(Container.branding);
}

// /quiet: the run without any window; the log goes only to the log file.
int RunQuietly() {
  InstallFrontEnd(FrontEnd{});
  CopyLogToFile();
  AnswerQuestionsBySwitches();
  if (!OpenPatchAtStartup()) {
    ClosePatchContainer();
    return EndWith(StartupFailureCode());
  }
  ClearLog();  // as the window does at the start of a run: the run's header
  const MessageNumber result = Options.check ? ListRun() : Options.undo ? UndoRun(Options.force) : ApplyRun();
  if (result == 0 && !Options.check) LogMessage(Options.undo ? kMsgUndoDone : kMsgPatchApplied);
  ClosePatchContainer();
  return EndWith(result);
}

void ShowMainWindow() {
  const HWND window = reinterpret_cast<HWND>(MainWindow);
  ShowWindow(window, SW_SHOWNORMAL);
  // The first ShowWindow of a process may take the show state its starter asked for instead
  // (a shortcut set to run minimised); the window is meant to come up in its normal size and
  // place whatever that was, and a second call is always taken as given.
  if (IsIconic(window) || IsZoomed(window)) ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
}

bool RecreateMainWindow() {
  DestroyMainWindow();
  // Its WM_DESTROY posted the quit message that belongs to the closing of the window shown.
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  for (HFONT* font : {&PaintFont, &LinkFont, &ButtonFont, &LogFont, &DescriptionFont}) {
    if (*font != nullptr) DeleteObject(*font);
    *font = nullptr;
  }
  // The label is measured on MainWindow's device context while the window is made: not the
  // one just destroyed.
  MainWindow = 0;
  MainWindow = reinterpret_cast<WindowHandle>(CreateMainWindow());
  return MainWindow != 0;
}

int RunMessageLoop() {
  MSG message;
  while (GetMessageAny(&message)) {
    TranslateMessage(&message);
    DispatchMessageAny(&message);
  }
  return static_cast<int>(message.wParam);
}

int ProgramMain(HINSTANCE module, const char* commandLine) {
  GetModuleFileNameA(nullptr, ProgramPath, kPathCapacity);
  ProgramInstance = module;
  // Paths in the texts are the system's code page, not the texts' encoding, where the texts
  // are converted for display.
  MarkSystemTexts = UnicodeWindows();
  ParseCommandLine(commandLine);
  if (!Options.logFile.empty() && !OpenLogFile(Options.logFile)) {
    if (!Unattended(Options)) LearnPatchLanguage();
    // The path is the system's text, marked as such for the conversion.
    const std::string path = MarkSystemTexts ? kSystemTextStart + Options.logFile + kSystemTextEnd : Options.logFile;
    StartupBox(ShownShellTexts().logFileErrorText + path, MB_OK | MB_ICONHAND);
    return Options.msiExitCodes ? MsiExitCode(kExitLogFileFailure, false) : kExitLogFileFailure;
  }
  if (Options.quiet) return RunQuietly();

  InstallWindowFrontEnd();
  CopyLogToFile();
  AnswerQuestionsBySwitches();

  if (!RegisterMainWindowClass()) {
    StartupBox(ShownShellTexts().windowClassErrorText, MB_OK | MB_ICONHAND);
    return EndWith(kExitStartupFailure);
  }
  MainWindow = reinterpret_cast<WindowHandle>(CreateMainWindow());
  if (MainWindow == 0) {
    UnregisterClassA(kWindowClassName, module);
    return EndWith(kExitStartupFailure);
  }
  const int windowLanguage = ShownLanguageIndex();
  if (!OpenPatchAtStartup()) {
    ClosePatchContainer();
    UnregisterClassA(kWindowClassName, module);
    return EndWith(StartupFailureCode());
  }
  // The window, not shown yet, was made in the language of before the patch was opened: made
  // again in the patch's, its own texts and fonts are that language's.
  if (ShownLanguageIndex() != windowLanguage && !RecreateMainWindow()) {
    ClosePatchContainer();
    UnregisterClassA(kWindowClassName, module);
    return EndWith(kExitStartupFailure);
  }
  ShowPatchTexts();

  ShowMainWindow();
  SetBusy(false);
  // The first run at once, unless the patch asks first (then Apply starts it; an unattended
  // start asks nothing) or /check lists instead. The window stays open whatever it gave.
  if (Options.check) StartCheckRun();
  else if (!Container.runOptions.askFirst || Unattended(Options)) StartApplyRun();
  else AwaitApply();
  SetBusy(false);
  // /passive: the window goes as soon as the run is over (the loop still ends it properly).
  if (Options.passive) DestroyMainWindow();

  const int loopCode = RunMessageLoop();
  ClosePatchContainer();  // closing the working file deletes it
  return EndWith(Options.anySwitch ? LastRunResult : loopCode);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL: the program's folder is often a Downloads folder.
  RestrictLibrarySearch();
  return ProgramMain(instance, GetCommandLineA());
}
