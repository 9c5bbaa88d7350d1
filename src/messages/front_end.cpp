#include "messages/front_end.h"

WindowHandle MainWindow = 0;
WindowHandle TargetBox = 0;
WindowHandle DescriptionBox = 0;
WindowHandle ProgressLogBox = 0;

namespace {

// The core may log, pump or ask before any front end exists (start-up failures, tests,
// fuzzers); until one is installed everything goes nowhere and every question is answered No.
void NoClearLines() {}
void NoAppendLine(const std::string&) {}
void NoDeleteLastLine() {}
void NoScrollTo(int) {}
void NoSetRedraw(bool) {}
bool NoAskYesNo(const std::string&, const std::string&) { return false; }
void NoPumpMessages() {}
void NoSetWindowText(WindowHandle, const std::string&) {}
std::string NoGetWindowText(WindowHandle, int) { return std::string(); }

constexpr FrontEnd kNoFrontEnd = {
    NoClearLines, NoAppendLine,  NoDeleteLastLine, NoScrollTo,      NoSetRedraw,
    NoAskYesNo,   NoPumpMessages, NoSetWindowText,  NoGetWindowText,
};

FrontEnd activeFrontEnd = kNoFrontEnd;

}  // namespace

void InstallFrontEnd(const FrontEnd& frontEnd) {
  activeFrontEnd = frontEnd;
  // A function left unset would be a crash in the middle of a run; it does nothing instead.
  if (activeFrontEnd.clearLines == nullptr) activeFrontEnd.clearLines = NoClearLines;
  if (activeFrontEnd.appendLine == nullptr) activeFrontEnd.appendLine = NoAppendLine;
  if (activeFrontEnd.deleteLastLine == nullptr) activeFrontEnd.deleteLastLine = NoDeleteLastLine;
  if (activeFrontEnd.scrollTo == nullptr) activeFrontEnd.scrollTo = NoScrollTo;
  if (activeFrontEnd.setRedraw == nullptr) activeFrontEnd.setRedraw = NoSetRedraw;
  if (activeFrontEnd.askYesNo == nullptr) activeFrontEnd.askYesNo = NoAskYesNo;
  if (activeFrontEnd.pumpMessages == nullptr) activeFrontEnd.pumpMessages = NoPumpMessages;
  if (activeFrontEnd.setWindowText == nullptr) activeFrontEnd.setWindowText = NoSetWindowText;
  if (activeFrontEnd.getWindowText == nullptr) activeFrontEnd.getWindowText = NoGetWindowText;
}

const FrontEnd& ActiveFrontEnd() { return activeFrontEnd; }
