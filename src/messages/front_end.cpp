#include "messages/front_end.h"

void InstallFrontEnd(const FrontEnd& frontEnd) {
  InstalledFrontEnd = frontEnd;
  // A function left unset would be a crash in the middle of a run; it does nothing instead.
  FrontEnd& f = InstalledFrontEnd;
  if (f.clearLines == nullptr) f.clearLines = NoFrontEnd::ClearLines;
  if (f.appendLine == nullptr) f.appendLine = NoFrontEnd::AppendLine;
  if (f.deleteLastLine == nullptr) f.deleteLastLine = NoFrontEnd::DeleteLastLine;
  if (f.scrollTo == nullptr) f.scrollTo = NoFrontEnd::ScrollTo;
  if (f.setRedraw == nullptr) f.setRedraw = NoFrontEnd::SetRedraw;
  if (f.askYesNo == nullptr) f.askYesNo = NoFrontEnd::AskYesNo;
  if (f.pumpMessages == nullptr) f.pumpMessages = NoFrontEnd::PumpMessages;
  if (f.setWindowText == nullptr) f.setWindowText = NoFrontEnd::SetWindowText;
  if (f.getWindowText == nullptr) f.getWindowText = NoFrontEnd::GetWindowText;
}

const FrontEnd& ActiveFrontEnd() { return InstalledFrontEnd; }
