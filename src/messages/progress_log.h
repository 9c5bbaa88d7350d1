// The progress log, the question box, the message pump and control texts: everything through
// which the core puts text in front of the user. The log lays text out in lines of at most
// LogLineWidth bytes that break only at blanks and carriage returns, and shows the line still
// being built as the last entry of the front end's list of lines, replacing it as it grows.
// Nothing here reports failure: the front end's answers are not examined.
#pragma once

#include <string>
#include <string_view>

#include "messages/front_end.h"
#include "state/messages_state.h"
#include "state/process_state.h"

// Width of a log line in units of the shown language's text (messages/language.h,
// TextWidth): a byte of Big5 text (a Chinese character counts 2), a character of UTF-8 text.
constexpr int LogLineWidth = 78;

// The log's layout state is the record ProgressLog (state/messages_state.h).

// The piece that ends a line, for EmitLogPiece.
constexpr std::string_view kLogLineEnd = "\r";

// Writes the expanded text of catalogue message `number` into the log (LogText, then
// FlushLogWord, so the message is in view when this returns). The only way the engine and the
// window write to the log.
void LogMessage(MessageNumber number);

// Feeds `text` to LogChar byte by byte. A trailing word stays in pendingWord until the next
// blank, carriage return or FlushLogWord.
void LogText(std::string_view text);

// One byte into the log. A blank places the pending word and then itself on the line (blanks
// join the line even beyond LogLineWidth); a carriage return places the pending word and ends
// the line; any other byte, a line feed included, extends the pending word.
void LogChar(char byte);

// Places pendingWord on the current line, first ending the line when the word would reach
// beyond LogLineWidth (a word is never split, so a longer word makes a longer line), and
// shows the line before and after.
void FlushLogWord();

// Adds one piece to the line: kLogLineEnd makes the current line final (an empty line is
// added as an empty entry, shown at once); any other piece (a word or a blank) is appended to
// pendingLine without being shown.
void EmitLogPiece(std::string_view piece);

// Shows a non-empty pendingLine as the last entry, replacing the provisional entry that an
// earlier call put there, scrolls it into view inside one repaint, and pumps. Does nothing
// while pendingLine is empty.
void ShowPendingLine();

// Empties the list and forgets the current line. logColumn and pendingWord are kept, so the
// first words after a clear are still measured from the column the last line was left in.
void ClearLog();

// The button sets a question box can have.
enum class MessageBoxButtons { YesNo };

// Asks the expanded text of message `number` in a modal question box owned by MainWindow,
// captioned `caption` (Big5), with a question icon. True only when the user answered Yes; a
// box that cannot be shown counts as No.
bool ShowMessageBox(MessageNumber number, const std::string& caption, MessageBoxButtons buttons);

// Dispatches every window message waiting in the queue and returns when it is empty; never
// waits. Window procedures run inside it, so state may change across the call (AbortRequested).
void PumpMessages();

// The text of `control`, read with room for 998 bytes including the terminator: at most 997
// bytes, a longer text is cut.
constexpr int kControlTextCapacity = 998;
std::string GetControlText(WindowHandle control);

// Shows `text` as the text of `control` and pumps once so the change is painted at once, even
// in the middle of a run. A text of at least two bytes that begins with ".\" is shown without
// them: ".\" shows as an empty box, ".\sub" as "sub"; "." stays ".".
void SetControlText(WindowHandle control, const std::string& text);
