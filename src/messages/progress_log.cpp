#include "messages/progress_log.h"

#include "messages/language.h"
#include "messages/message_text.h"

namespace {

// Big5: a byte a unit, two for a Chinese character; UTF-8: a character a unit.
int Width(const std::string& text) { return TextWidth(text, ShownLanguage().encoding); }

}  // namespace

void LogMessage(MessageNumber number) {
  LogText(GetMessageText(number));
  FlushLogWord();
}

void LogText(std::string_view text) {
  for (const char byte : text) LogChar(byte);
}

void LogChar(char byte) {
  if (byte == ' ') {
    FlushLogWord();
    EmitLogPiece(" ");
    // Blanks are counted without a width test, so the column can pass LogLineWidth; at 79 the room
    // left is -1 and the next word wraps.
    ProgressLog.logColumn += 1;
  } else if (byte == '\r') {
    FlushLogWord();
    EmitLogPiece(kLogLineEnd);
    ProgressLog.logColumn = 0;
  } else {
    ProgressLog.pendingWord += byte;
  }
}

void FlushLogWord() {
  ShowPendingLine();
  // With logColumn at 70, a word of 8 bytes still fits (8 > 78 - 70 is false), while one of 9
  // starts a new line.
  if (!ProgressLog.pendingWord.empty()) {
    // Compared without adding, so that no word length can overflow the column.
    if (Width(ProgressLog.pendingWord) > LogLineWidth - ProgressLog.logColumn) {
      EmitLogPiece(kLogLineEnd);
      EmitLogPiece(ProgressLog.pendingWord);
      ProgressLog.logColumn = Width(ProgressLog.pendingWord);
    } else {
      EmitLogPiece(ProgressLog.pendingWord);
      ProgressLog.logColumn += Width(ProgressLog.pendingWord);
    }
  }
  ProgressLog.pendingWord.clear();
  ShowPendingLine();
}

void EmitLogPiece(std::string_view piece) {
  if (piece != kLogLineEnd) {
    ProgressLog.pendingLine.append(piece);
    return;
  }
  if (!ProgressLog.pendingLine.empty()) {
    // Pieces may have been added since the line was last shown, so it is shown once more before it
    // becomes final.
    ShowPendingLine();
  } else {
    const FrontEnd& frontEnd = ActiveFrontEnd();
    frontEnd.setRedraw(false);
    frontEnd.appendLine(std::string());
    frontEnd.scrollTo(ProgressLog.logLineCount);
    frontEnd.setRedraw(true);
    ProgressLog.logLineCount += 1;
    PumpMessages();
  }
  ProgressLog.pendingLine.clear();
  // From here the finished entry stays: the next ShowPendingLine adds an entry instead of deleting
  // this one.
  ProgressLog.pendingShown = false;
}

void ShowPendingLine() {
  if (ProgressLog.pendingLine.empty()) return;
  const FrontEnd& frontEnd = ActiveFrontEnd();
  frontEnd.setRedraw(false);
  if (ProgressLog.pendingShown) {
    // The count steps back with the deleted entry, so that scrollTo gets the index of the one put
    // in its place: 5 becomes 4, the entry at index 4 is shown, and the count returns to 5.
    ProgressLog.logLineCount -= 1;
    frontEnd.deleteLastLine();
  }
  frontEnd.appendLine(ProgressLog.pendingLine);
  frontEnd.scrollTo(ProgressLog.logLineCount);
  frontEnd.setRedraw(true);
  PumpMessages();
  ProgressLog.logLineCount += 1;
  ProgressLog.pendingShown = true;
}

void ClearLog() {
  ActiveFrontEnd().clearLines();
  ProgressLog.logLineCount = 0;
  ProgressLog.pendingLine.clear();
  ProgressLog.pendingShown = false;
}

bool ShowMessageBox(MessageNumber number, const std::string& caption, MessageBoxButtons buttons) {
  // Yes and No are the only buttons the front end's question box has.
  static_cast<void>(buttons);
  return ActiveFrontEnd().askYesNo(GetMessageText(number), caption);
}

void PumpMessages() { ActiveFrontEnd().pumpMessages(); }

std::string GetControlText(WindowHandle control) {
  std::string text = ActiveFrontEnd().getWindowText(control, kControlTextCapacity);
  // The buffer holds the terminator too; hold any front end to the same bound.
  if (text.size() > kControlTextCapacity - 1) text.resize(kControlTextCapacity - 1);
  return text;
}

void SetControlText(WindowHandle control, const std::string& text) {
  const bool leadingDotBackslash = text.size() >= 2 && text[0] == '.' && text[1] == '\\';
  ActiveFrontEnd().setWindowText(control, leadingDotBackslash ? text.substr(2) : text);
  PumpMessages();
}
