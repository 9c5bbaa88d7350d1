/*
 * Provides the functions of a front end table, which write what they are asked into one file-wide
 * recorder. ScopedRecordingFrontEnd installs that table and puts the earlier one back. Because the
 * recorder is shared, a nested scope wipes what the outer one had recorded.
 */
#include "support/recording_front_end.h"

#include <algorithm>

namespace {

RecordingFrontEnd recorder;

void Trace(std::string entry) { recorder.operations.push_back(std::move(entry)); }

void ClearLines() {
  Trace("clear");
  recorder.lines.clear();
}

void AppendLine(const std::string& text) {
  Trace("append:" + text);
  recorder.lines.push_back(text);
}

void DeleteLastLine() {
  Trace("delete-last");
  // The request is traced even with no lines; pop_back on an empty vector would be undefined.
  if (!recorder.lines.empty()) recorder.lines.pop_back();
}

void ScrollTo(int index) { Trace("scroll:" + std::to_string(index)); }

void SetRedraw(bool on) { Trace(on ? "redraw-on" : "redraw-off"); }

bool AskYesNo(const std::string& text, const std::string& caption) {
  Trace("ask:" + caption);
  recorder.questions.push_back({text, caption});
  if (recorder.answers.empty()) return false;
  const bool answer = recorder.answers.front();
  recorder.answers.pop_front();
  return answer;
}

void PumpMessages() {
  Trace("pump");
  if (recorder.onPump) recorder.onPump();
}

void SetWindowText(WindowHandle control, const std::string& text) {
  Trace("settext:" + std::to_string(control) + ":" + text);
  recorder.controlTexts[control] = text;
}

// Like WM_GETTEXT: the buffer of `capacity` bytes keeps one for the terminator.
std::string GetWindowText(WindowHandle control, int capacity) {
  recorder.textReads.push_back({control, capacity});
  // A control whose text was never set gets an empty entry here and reads as empty.
  const std::string& text = recorder.controlTexts[control];
  // Capacity 5 leaves room for 4 bytes, so "Cancel" reads as "Canc". Zero or less gives 0 instead
  // of wrapping to a huge unsigned size.
  const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity - 1) : 0;
  return text.substr(0, std::min(room, text.size()));
}

constexpr FrontEnd kRecordingFrontEnd = {
    ClearLines, AppendLine,   DeleteLastLine, ScrollTo,      SetRedraw,
    AskYesNo,   PumpMessages, SetWindowText,  GetWindowText,
};

}  // namespace

RecordingFrontEnd& Recorder() { return recorder; }

// The active table must be saved before the install, or the destructor would put the recording one
// back.
ScopedRecordingFrontEnd::ScopedRecordingFrontEnd() : previous_(ActiveFrontEnd()) {
  recorder = RecordingFrontEnd{};
  InstallFrontEnd(kRecordingFrontEnd);
}

ScopedRecordingFrontEnd::~ScopedRecordingFrontEnd() {
  InstallFrontEnd(previous_);
  recorder = RecordingFrontEnd{};
}
