// The messages layer's records: the progress log's layout state, and the front end's wiring
// (its functions and window handles, the diagnostics sink, the log transcript, how system
// texts are marked). messages/ writes them; state/engine_state.h lists every record and the
// one reset, which clears the log's state and keeps the wiring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The log's state: one process-wide instance, empty, zero or false at program start. The
// reset puts it back there; the list of lines itself belongs to the front end (tests and
// fuzzers install a fresh one for that).
struct LogState {
  int logLineCount = 0;       // entries the log has put in the list; index of the next one
  std::string pendingLine;    // the current line, not yet ended by a line end
  bool pendingShown = false;  // pendingLine stands in the list as its last entry
  int logColumn = 0;          // width of the words and blanks already placed on the line
  std::string pendingWord;    // bytes since the last blank or carriage return, not yet placed
};

extern LogState ProgressLog;

// The front end's wiring below is installed by the front end at start-up (a test's fixture
// installs its own before it resets the engine) and kept through the reset; each piece has its
// own installer in messages/: InstallFrontEnd, SetDiagnosticSink, StartLogTranscript.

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

// The core may log, pump or ask before any front end exists (start-up failures, tests,
// fuzzers); until one is installed everything goes nowhere and every question is answered No.
// InstallFrontEnd also puts these in for every function a front end leaves unset.
struct NoFrontEnd {
  static void ClearLines() {}
  static void AppendLine(const std::string&) {}
  static void DeleteLastLine() {}
  static void ScrollTo(int) {}
  static void SetRedraw(bool) {}
  static bool AskYesNo(const std::string&, const std::string&) { return false; }
  static void PumpMessages() {}
  static void SetWindowText(WindowHandle, const std::string&) {}
  static std::string GetWindowText(WindowHandle, int) { return std::string(); }
};

// The front end's functions as InstallFrontEnd took them; NoFrontEnd's until then.
extern FrontEnd InstalledFrontEnd;

// Where diagnostics go (messages/diagnostics.h); nullptr: they are dropped.
using DiagnosticSink = void (*)(const std::string& line);
extern DiagnosticSink InstalledDiagnosticSink;

// Receives each line of the transcript, UTF-8, without a line end.
using TranscriptSink = void (*)(const std::string& utf8Line);
// Gives the line that opens a run in the transcript (a time stamp, the patch, the target).
using TranscriptHeader = std::string (*)();

// The log transcript (messages/log_transcript.h) while it copies the log: the front end it
// wraps, where its lines go, and what it has written.
struct TranscriptState {
  bool active = false;
  FrontEnd inner{};
  TranscriptSink sink = nullptr;
  TranscriptHeader header = nullptr;
  std::vector<std::string> lines;  // the entries as the log holds them (Big5)
  std::size_t written = 0;         // entries before this index are written
  // Diagnostics waiting for their entry: written once that many entries are.
  std::vector<std::pair<std::size_t, std::string>> waiting;
};
extern TranscriptState LogTranscript;

// Whether ExpandMessage marks the values the system gave (messages/message_text.h); set by
// the window at start-up where the texts are shown in a code page other than Big5's.
extern bool MarkSystemTexts;

// The language the texts are shown in (messages/language.h): an index into the program's
// languages, 0 (Traditional Chinese, the catalogue's Big5 texts) until an opened patch or the
// front end says otherwise; `forced` (-1: none) is a language the front end asked for, which
// wins over the patch's. Like the front end's wiring, kept by the reset.
struct LanguageState {
  int shown = 0;
  int forced = -1;
};
extern LanguageState TextLanguage;
