// A front end for tests that records what the core asks of it. It holds the lines as the
// progress log's list box would, a trace of every operation in call order as compact strings,
// scripted answers to questions, the texts of controls, and a hook that runs on every pump.
//
// Trace entries:
//   "clear"                  clearLines
//   "append:<text>"          appendLine (the text as given, Big5 bytes)
//   "delete-last"            deleteLastLine
//   "scroll:<index>"         scrollTo
//   "redraw-off" / "redraw-on"  setRedraw
//   "ask:<caption>"          askYesNo (the text is in `questions`)
//   "pump"                   pumpMessages (before the hook runs)
//   "settext:<control>:<text>"  setWindowText (control as a decimal number)
// Reads of control texts change nothing and are kept in `textReads` instead of the trace.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "messages/front_end.h"

struct RecordedQuestion {
  std::string text;
  std::string caption;
};

struct RecordedTextRead {
  WindowHandle control;
  int capacity;
};

struct RecordingFrontEnd {
  std::vector<std::string> lines;       // the list box's entries
  std::vector<std::string> operations;  // the trace, see above
  std::deque<bool> answers;             // consumed in order; an empty queue answers No
  std::vector<RecordedQuestion> questions;
  std::map<WindowHandle, std::string> controlTexts;  // set by the core or by the test
  std::vector<RecordedTextRead> textReads;
  std::function<void()> onPump;  // runs on every pump when set

  // Forgets the trace (lines, texts and scripted answers stay), e.g. after a test's setup.
  void ClearTrace() { operations.clear(); }
  // Back to empty: no lines, no trace, no answers, no texts, no hook.
  void Reset() { *this = RecordingFrontEnd{}; }
};

// The one recorder behind the installed function table.
RecordingFrontEnd& Recorder();

// Installs the recorder as the active front end and restores the front end that was active
// before when it goes out of scope. The recorder starts empty on every construction.
class ScopedRecordingFrontEnd {
 public:
  ScopedRecordingFrontEnd();
  ~ScopedRecordingFrontEnd();
  ScopedRecordingFrontEnd(const ScopedRecordingFrontEnd&) = delete;
  ScopedRecordingFrontEnd& operator=(const ScopedRecordingFrontEnd&) = delete;

  RecordingFrontEnd& operator*() const { return Recorder(); }
  RecordingFrontEnd* operator->() const { return &Recorder(); }

 private:
  FrontEnd previous_;
};
