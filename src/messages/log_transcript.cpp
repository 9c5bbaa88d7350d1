/*
 * Copies the progress log to a sink while forwarding each front end call to the wrapped front end.
 * StartLogTranscript saves the active front end as inner and installs the wrappers below in its
 * place; StopLogTranscript reverses that. The last entry may still be deleted and replaced, so
 * AppendLine writes only the entries before the new one, and FlushLogTranscript forces out the
 * rest. Diagnostics wait in the shared transcript state until their entry is written.
 */
#include "messages/log_transcript.h"

#include <utility>
#include <vector>

#include "messages/diagnostics.h"
#include "messages/front_end.h"
#include "messages/message_text.h"
#include "platform/platform.h"

namespace {

// written never exceeds lines.size(), and after an append at most the last entry is unwritten. The
// number kept with a waiting diagnostic is a count of entries, not an index.
struct Transcript {
  bool active = false;
  FrontEnd inner{};
  TranscriptSink sink = nullptr;
  TranscriptHeader header = nullptr;
  std::vector<std::string> lines;  // the entries as the log holds them (Big5)
  std::size_t written = 0;         // entries before this index are written
  // Diagnostics waiting for their entry: written once that many entries are.
  std::vector<std::pair<std::size_t, std::string>> waiting;
} transcript;

void Emit(const std::string& utf8) {
  if (transcript.sink != nullptr) transcript.sink(utf8);
}

// Emits the due diagnostics in the order they were raised and moves the others to the front, so
// one pass both writes and compacts the list.
void EmitDiagnosticsUpTo(std::size_t writtenCount) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < transcript.waiting.size(); ++i) {
    if (transcript.waiting[i].first <= writtenCount) {
      Emit(transcript.waiting[i].second);
    } else {
      // Never onto itself: a string moved onto itself may come out empty.
      if (kept != i) transcript.waiting[kept] = std::move(transcript.waiting[i]);
      ++kept;
    }
  }
  transcript.waiting.resize(kept);
}

void WriteEntries(std::size_t finalCount) {
  for (; transcript.written < finalCount; ++transcript.written) {
    Emit(TranscriptUtf8(transcript.lines[transcript.written]));
    // The loop has not incremented written yet, hence + 1: after index 2 is written, diagnostics
    // waiting for three entries are due.
    EmitDiagnosticsUpTo(transcript.written + 1);
  }
}

void ClearLines() {
  // Must come before the reset: entry counts restart at 0, and a diagnostic left waiting would
  // attach to an entry of the next run.
  FlushLogTranscript();
  transcript.lines.clear();
  transcript.written = 0;
  if (transcript.header != nullptr) Emit(transcript.header());
  transcript.inner.clearLines();
}

void AppendLine(const std::string& text) {
  transcript.lines.push_back(text);
  // Only the last entry can still change.
  WriteEntries(transcript.lines.size() - 1);
  transcript.inner.appendLine(text);
}

void DeleteLastLine() {
  // An entry already flushed stays in lines because the sink has its text; only the wrapped front
  // end drops it then.
  if (transcript.lines.size() > transcript.written) transcript.lines.pop_back();
  transcript.inner.deleteLastLine();
}

void ScrollTo(int index) { transcript.inner.scrollTo(index); }
void SetRedraw(bool on) { transcript.inner.setRedraw(on); }
bool AskYesNo(const std::string& text, const std::string& caption) {
  return transcript.inner.askYesNo(text, caption);
}
void Pump() { transcript.inner.pumpMessages(); }
void SetWindowText(WindowHandle control, const std::string& text) {
  transcript.inner.setWindowText(control, text);
}
std::string GetWindowText(WindowHandle control, int capacity) {
  return transcript.inner.getWindowText(control, capacity);
}

std::string Big5PartUtf8(const std::string& big5) {
  std::string utf8;
  std::size_t bad = 0;
  if (Big5ToUtf8(big5, &utf8, &bad)) return utf8;
  // What converts, then the rest byte by byte: a stray byte does not hide the text after it.
  utf8.clear();
  Big5ToUtf8(big5.substr(0, bad), &utf8);
  // HexText gives eight digits and the last two are the byte: 0xA5 becomes "000000A5", then "A5".
  const std::string hex = HexText(static_cast<unsigned char>(big5[bad])).substr(6);
  return utf8 + "\\x" + hex + Big5PartUtf8(big5.substr(bad + 1));
}

}  // namespace

std::string Utf8OfAnsi(const std::string& ansi) {
  std::string utf8;
  return AnsiToUtf8(ansi, &utf8) ? utf8 : ansi;
}

std::string TranscriptUtf8(const std::string& big5) {
  // Paths the system gave are in its own code page where the window marks them.
  bool inSystemText = false;
  std::string utf8;
  for (const TextPart& part : SplitSystemTexts(big5, &inSystemText)) {
    utf8 += part.systemText ? Utf8OfAnsi(part.bytes) : Big5PartUtf8(part.bytes);
  }
  return utf8;
}

void StartLogTranscript(TranscriptSink sink, TranscriptHeader header) {
  // Without this, inner would become the wrappers themselves and each forwarded call would recurse
  // without end.
  if (transcript.active) StopLogTranscript();
  transcript = Transcript{};
  transcript.active = true;
  transcript.inner = ActiveFrontEnd();
  transcript.sink = sink;
  transcript.header = header;
  InstallFrontEnd(FrontEnd{ClearLines, AppendLine, DeleteLastLine, ScrollTo, SetRedraw, AskYesNo,
                           Pump, SetWindowText, GetWindowText});
}

void TranscriptDiagnostic(const std::string& ansiLine) {
  const std::string utf8 = Utf8OfAnsi(ansiLine);
  if (!transcript.active) {
    Emit(utf8);
    return;
  }
  // The current entry count ties the line to the last entry. With an empty log, or after a flush,
  // that count equals written and the next call emits it at once.
  transcript.waiting.emplace_back(transcript.lines.size(), utf8);
  EmitDiagnosticsUpTo(transcript.written);
}

void WriteTranscriptLine(const std::string& utf8Line) {
  FlushLogTranscript();
  Emit(utf8Line);
}

void FlushLogTranscript() {
  WriteEntries(transcript.lines.size());
  // The + 1 covers a deleted last entry: a diagnostic raised at three entries still waits for 3
  // when only two remain.
  EmitDiagnosticsUpTo(transcript.lines.size() + 1);
}

// Writes nothing itself: entries and diagnostics still pending are discarded with the state unless
// FlushLogTranscript ran before.
void StopLogTranscript() {
  if (!transcript.active) return;
  InstallFrontEnd(transcript.inner);
  transcript = Transcript{};
}
