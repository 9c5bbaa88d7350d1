#include "shell/main_window.h"

#include "engine/apply_run.h"
#include "engine/file_listing.h"
#include "engine/target_roots.h"
#include "engine/undo_run.h"
#include "messages/language.h"
#include "messages/message_text.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "shell/shell_texts.h"
#include "shell/target_browsing.h"
#include "shell/web_page.h"
#include "shell/window_rules.h"
#include "shell/window_system.h"
#include "state/engine_state.h"

WindowHandle ExitButton = 0;
WindowHandle ApplyButton = 0;
WindowHandle BrowseButton = 0;
MessageNumber LastRunResult = 0;
bool UndoRequested = false;
bool UndoForced = false;

namespace {

void OnExitCommand() {
  if (Busy) return;
  DestroyMainWindow();
}

void OnBrowseCommand() {
  if (Busy) return;
  BrowseForTarget();
  // Picked or not: the Exit text, the Apply state for the box's text, and the arrow.
  SetBusy(false);
}

void OnApplyCommand() {
  if (Busy) return;
  TargetFolder = GetControlText(TargetBox);
  if (TargetFolder.empty()) return;
  // A confirmed close question stops only the run it was asked in: without this every later
  // run would stop at its first abort test, and the user could never try again.
  AbortRequested = 0;
  StartApplyRun();
}

}  // namespace

void SetBusy(bool busy) {
  Busy = busy ? 1 : 0;
  // The text change pumps, so the rest is decided on the target box as it is afterwards.
  SetControlText(ExitButton, ExitButtonText(busy));
  const BusyLook look = BusyLookFor(busy, busy || GetControlText(TargetBox).empty());
  EnableControl(ExitButton, look.exitEnabled);
  EnableControl(ApplyButton, look.applyEnabled);
  ShowCursorShape(look.cursor);
}

MessageNumber StartApplyRun() {
  SetBusy(true);
  ClearLog();
  EnableControl(BrowseButton, false);
  EnableControl(TargetBox, false);
  const MessageNumber result = UndoRequested ? UndoRun(UndoForced) : ApplyRun();
  if (result == 0) {
    LogMessage(UndoRequested ? kMsgUndoDone : kMsgPatchApplied);
    ShowControl(ApplyButton, false);
  } else {
    // The run has reported why; the user may pick another target and try again.
    EnableControl(BrowseButton, true);
    EnableControl(TargetBox, true);
  }
  SetBusy(false);
  LastRunResult = result;
  return result;
}

MessageNumber StartCheckRun() {
  SetBusy(true);
  ClearLog();
  const MessageNumber result = ListRun();
  SetBusy(false);
  LastRunResult = result;
  return result;
}

void AwaitApply() {
  if (ResolveTargetRoots() != 0 || Groups.lastGroup < 0) SetControlText(TargetBox, TargetFolder);
  else SetControlText(TargetBox, Groups.targetRoot[0]);
  LastRunResult = kMsgApplyDeclined;
}

void SetDescription(const char* text) {
  // Set as it is: SetControlText would drop a leading ".\" and pump.
  // A UTF-8 patch's description is marked, so that the window converts it as UTF-8.
  ActiveFrontEnd().setWindowText(DescriptionBox, ConvertDescription(Utf8Names() ? MarkedSystemText(text).c_str() : text));
  ShowControl(DescriptionBox, true);
  LayoutControls(true);
}

void ApplyBranding(const Branding& branding) {
  // The author's texts are Big5; a language of another encoding shows them in its own.
  Branding shown = branding;
  if (ShownLanguage().encoding == TextEncoding::kUtf8) {
    for (std::string* text : {&shown.caption, &shown.vendor}) {
      std::string utf8;
      *text = Big5ToUtf8(*text, &utf8) ? utf8 : std::string();
    }
  }
  SetBrandingTexts(shown);
  if (!branding.caption.empty()) ActiveFrontEnd().setWindowText(MainWindow, ShownTexts().caption);
}

void LayoutControls(bool descriptionShown) {
  const ControlLayout layout = LayoutFor(descriptionShown, LabelWidth(ShownShellTexts().targetLabel));
  MoveControl(TargetBox, layout.targetBox);
  MoveControl(BrowseButton, layout.browseButton);
  MoveControl(ProgressLogBox, layout.progressLogBox);
}

int LabelWidth(const char* text) { return MeasureLabelText(text); }

void OnWindowCommand(WindowHandle control) {
  // A command without a control (there are no menus) must not match a button not yet made.
  if (control == 0) return;
  if (control == ExitButton) {
    OnExitCommand();
  } else if (control == BrowseButton) {
    OnBrowseCommand();
  } else if (control == ApplyButton) {
    OnApplyCommand();
  }
}

void OnShortcut(unsigned character) {
  if (Busy) return;
  switch (ShortcutCommand(character)) {
    case WindowCommand::Apply:
      SendCommandToMainWindow(ApplyButton);
      break;
    case WindowCommand::Browse:
      SendCommandToMainWindow(BrowseButton);
      break;
    case WindowCommand::Exit:
      SendCommandToMainWindow(ExitButton);
      break;
    case WindowCommand::None:
      break;
  }
}

void OnCreditLineClick(int x, int y) {
  if (IsCreditLineClick(x, y)) OpenWebPage(ShownTexts().webPageAddress.c_str());
}

void OnCloseRequest() {
  if (!Busy) {
    DestroyMainWindow();
    return;
  }
  const ShellTexts& texts = ShownShellTexts();
  if (AskStopQuestion(texts.stopQuestionText, texts.stopQuestionCaption)) AbortRequested = 1;
}
