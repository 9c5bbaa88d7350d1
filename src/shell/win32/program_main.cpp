// Entry of velumor.exe: the start-up sequence from the program's own path to its exit code.
#include <windows.h>

#include "container/container.h"
#include "messages/message_text.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/shell_texts.h"
#include "shell/win32/display_text.h"
#include "shell/win32/main_window_win32.h"
#include "state/engine_state.h"
#include "state/process_state.h"

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitStartupFailure = 255;

[[noreturn]] void ShowUsageAndExit() {
  // No window exists yet: the box stands alone.
  MessageBoxBig5(nullptr, GetMessageText(28), kUsageCaption, MB_OK);
  ExitProcess(kExitUsage);
}

void ParseCommandLine(const char* commandLine) {
  const CommandLineOutcome outcome =
      ParseCommandLineText(commandLine != nullptr ? commandLine : "", ProgramPath[0] != '\0');
  if (outcome.showUsage) ShowUsageAndExit();
  TargetFolder = outcome.targetFolder;
}

bool OpenPatchAtStartup() {
  const MessageNumber result = OpenPatchContainer();
  if (result != 0) {
    MessageBoxBig5(nullptr, GetMessageText(result), kErrorCaption, MB_OK);
    return false;
  }
  if (Container.descriptionText[0] != '\0') SetDescription(Container.descriptionText);
  return true;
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
  ParseCommandLine(commandLine);
  InstallWindowFrontEnd();

  if (!RegisterMainWindowClass()) {
    MessageBoxBig5(nullptr, kWindowClassErrorText, kErrorCaption, MB_OK | MB_ICONHAND);
    return kExitStartupFailure;
  }
  MainWindow = reinterpret_cast<WindowHandle>(CreateMainWindow());
  if (MainWindow == 0) {
    UnregisterClassA(kWindowClassName, module);
    return kExitStartupFailure;
  }
  if (!OpenPatchAtStartup()) {
    ClosePatchContainer();
    UnregisterClassA(kWindowClassName, module);
    return kExitStartupFailure;
  }

  ShowMainWindow();
  SetBusy(false);
  StartApplyRun();  // the window stays open whatever the first run gave
  SetBusy(false);

  const int exitCode = RunMessageLoop();
  ClosePatchContainer();  // closing the working file deletes it
  return exitCode;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return ProgramMain(instance, GetCommandLineA());
}
