// What the core needs from whichever front end shows it (the window, the console, a test):
// the list-of-lines sink of the progress log, the question box, the message pump and the
// texts of controls. The front end installs its functions once at start; the core never
// knows which front end it talks to.
#pragma once

#include <cstdint>
#include <string>

using WindowHandle = std::uintptr_t;  // 0: none

// The main window and its controls (set by the window; stay 0 under other front ends, which
// accept any handle).
extern WindowHandle MainWindow;
extern WindowHandle TargetBox;
extern WindowHandle DescriptionBox;
extern WindowHandle ProgressLogBox;

struct FrontEnd {
  // The progress log: a list of lines that is only cleared, appended to at the end, shortened
  // by its last line and scrolled; setRedraw(false) ... setRedraw(true) groups changes into
  // one repaint.
  void (*clearLines)();
  void (*appendLine)(const std::string& text);
  void (*deleteLastLine)();
  void (*scrollTo)(int index);
  void (*setRedraw)(bool on);
  // A modal Yes/No question with a question icon, owned by MainWindow; true for Yes. A box
  // that cannot be shown answers false.
  bool (*askYesNo)(const std::string& text, const std::string& caption);
  // Dispatches every waiting window message and returns when the queue is empty; never waits.
  void (*pumpMessages)();
  // A control's text: set it, and read at most `capacity` - 1 bytes of it.
  void (*setWindowText)(WindowHandle control, const std::string& text);
  std::string (*getWindowText)(WindowHandle control, int capacity);
};

// Installs the front end's functions (every one must be set).
void InstallFrontEnd(const FrontEnd& frontEnd);
const FrontEnd& ActiveFrontEnd();
