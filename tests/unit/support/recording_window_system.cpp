/*
 * Defines the window services as functions that trace each request into one file-wide recorder and
 * answer from its scripted queues. Nothing is shown or started. A sent command is the exception to
 * mere recording: it runs OnWindowCommand, whose own requests then land in the same trace.
 */
#include "support/recording_window_system.h"

#include "shell/main_window.h"
#include "shell/window_system.h"

namespace {

RecordingWindowSystem recorder;

// The entry is stored before the hook runs, so the hook finds it last in operations.
void Trace(const std::string& entry) {
  recorder.operations.push_back(entry);
  if (recorder.onOperation) recorder.onOperation(entry);
}

std::string Id(WindowHandle control) { return std::to_string(control); }

}  // namespace

RecordingWindowSystem& WindowRecorder() { return recorder; }

void MoveControl(WindowHandle control, const ControlRect& rect) {
  Trace("move:" + Id(control) + ":" + std::to_string(rect.left) + "," + std::to_string(rect.top) +
        "," + std::to_string(rect.width) + "," + std::to_string(rect.height));
}

void EnableControl(WindowHandle control, bool enabled) {
  Trace((enabled ? "enable:" : "disable:") + Id(control));
}

void ShowControl(WindowHandle control, bool shown) {
  Trace((shown ? "show:" : "hide:") + Id(control));
}

int MeasureLabelText(const char* text) {
  recorder.measured.push_back(text);
  return recorder.labelWidth;
}

void ShowCursorShape(CursorShape shape) {
  Trace(shape == CursorShape::Wait ? "cursor:wait" : "cursor:arrow");
}

// Traced first, so "send" stands before whatever the handler adds. The handler has finished when
// this returns.
void SendCommandToMainWindow(WindowHandle control) {
  Trace("send:" + Id(control));
  OnWindowCommand(control);
}

void DestroyMainWindow() { Trace("destroy"); }

bool AskStopQuestion(const std::string& text, const std::string& caption) {
  Trace("stop-question:" + caption);
  recorder.stopQuestions.push_back(text);
  if (recorder.stopAnswers.empty()) return false;
  const bool answer = recorder.stopAnswers.front();
  recorder.stopAnswers.pop_front();
  return answer;
}

void ShowNoticeBox(const std::string& text, const std::string& caption) {
  Trace("notice:" + caption);
  recorder.notices.push_back(text);
}

// The path goes both ways: its incoming value is traced as the pre-filled name, and it is
// overwritten only by a pick. On cancel it stays as it was.
bool PickExistingFile(std::string* path, const std::string& title) {
  Trace("file-dialog:" + *path);
  recorder.dialogTitles.push_back(title);
  if (recorder.picks.empty()) return false;
  // Copied, since pop_front destroys the element in the queue.
  const ScriptedPick pick = recorder.picks.front();
  recorder.picks.pop_front();
  if (pick.picked) *path = pick.path;
  return pick.picked;
}

bool StartCommandLine(const std::string& commandLine) {
  Trace("start:" + commandLine);
  return recorder.startSucceeds;
}
