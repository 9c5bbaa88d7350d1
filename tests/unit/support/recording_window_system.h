// The window services of shell/window_system.h for native tests: every call is traced in
// order as a compact string, and the answers (the stop question, the file dialog, starting a
// command) are scripted. A command sent to the main window goes to OnWindowCommand, as
// SendMessage would deliver it.
//
// Trace entries:
//   "move:<control>:<left>,<top>,<width>,<height>"
//   "enable:<control>" / "disable:<control>"
//   "show:<control>" / "hide:<control>"
//   "cursor:arrow" / "cursor:wait"
//   "send:<control>"              a WM_COMMAND from that control to the main window
//   "destroy"
//   "stop-question:<caption>"     (the text is kept in stopQuestions)
//   "notice:<caption>"            (the text is kept in notices)
//   "file-dialog:<pre-filled name>"
//   "start:<command line>"
// Measuring the label is not traced; it answers labelWidth.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "messages/front_end.h"

struct ScriptedPick {
  bool picked = false;
  std::string path;  // the full path the dialog hands back when picked
};

struct RecordingWindowSystem {
  std::vector<std::string> operations;
  std::deque<bool> stopAnswers;    // consumed in order; an empty queue answers No
  std::deque<ScriptedPick> picks;  // consumed in order; an empty queue cancels
  bool startSucceeds = true;
  int labelWidth = 68;
  std::vector<std::string> stopQuestions;
  std::vector<std::string> notices;
  std::vector<std::string> measured;  // texts given to MeasureLabelText
  std::vector<std::string> dialogTitles;
  // Runs with every trace entry as it is made (a test can merge it into another trace).
  std::function<void(const std::string&)> onOperation;

  void ClearTrace() { operations.clear(); }
};

// The one recorder behind the window services; reset to a fresh state by each construction of
// ScopedRecordingWindowSystem.
RecordingWindowSystem& WindowRecorder();

class ScopedRecordingWindowSystem {
 public:
  ScopedRecordingWindowSystem() { WindowRecorder() = RecordingWindowSystem{}; }
  ~ScopedRecordingWindowSystem() { WindowRecorder() = RecordingWindowSystem{}; }
  ScopedRecordingWindowSystem(const ScopedRecordingWindowSystem&) = delete;
  ScopedRecordingWindowSystem& operator=(const ScopedRecordingWindowSystem&) = delete;

  RecordingWindowSystem* operator->() const { return &WindowRecorder(); }
};
