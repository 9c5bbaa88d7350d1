#include "messages/log_transcript.h"

#include <utility>
#include <vector>

#include "messages/diagnostics.h"
#include "messages/front_end.h"
#include "messages/language.h"
#include "messages/message_text.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"

namespace {

void Emit(const std::string& utf8) {
  if (LogTranscript.sink != nullptr) LogTranscript.sink(utf8);
}

void EmitDiagnosticsUpTo(std::size_t writtenCount) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < LogTranscript.waiting.size(); ++i) {
    if (LogTranscript.waiting[i].first <= writtenCount) {
      Emit(LogTranscript.waiting[i].second);
    } else {
      // Never onto itself: a string moved onto itself may come out empty.
      if (kept != i) LogTranscript.waiting[kept] = std::move(LogTranscript.waiting[i]);
      ++kept;
    }
  }
  LogTranscript.waiting.resize(kept);
}

void WriteEntries(std::size_t finalCount) {
  for (; LogTranscript.written < finalCount; ++LogTranscript.written) {
    Emit(TranscriptUtf8(LogTranscript.lines[LogTranscript.written]));
    EmitDiagnosticsUpTo(LogTranscript.written + 1);
  }
}

void ClearLines() {
  FlushLogTranscript();
  LogTranscript.lines.clear();
  LogTranscript.written = 0;
  if (LogTranscript.header != nullptr) Emit(LogTranscript.header());
  LogTranscript.inner.clearLines();
}

void AppendLine(const std::string& text) {
  LogTranscript.lines.push_back(text);
  // Only the last entry can still change.
  WriteEntries(LogTranscript.lines.size() - 1);
  LogTranscript.inner.appendLine(text);
}

void DeleteLastLine() {
  if (LogTranscript.lines.size() > LogTranscript.written) LogTranscript.lines.pop_back();
  LogTranscript.inner.deleteLastLine();
}

void ScrollTo(int index) { LogTranscript.inner.scrollTo(index); }
void SetRedraw(bool on) { LogTranscript.inner.setRedraw(on); }
bool AskYesNo(const std::string& text, const std::string& caption) {
  return LogTranscript.inner.askYesNo(text, caption);
}
void Pump() { LogTranscript.inner.pumpMessages(); }
void SetWindowText(WindowHandle control, const std::string& text) {
  LogTranscript.inner.setWindowText(control, text);
}
std::string GetWindowText(WindowHandle control, int capacity) {
  return LogTranscript.inner.getWindowText(control, capacity);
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
  if (Utf8Names()) return ansi;  // a UTF-8 patch's names, and the paths made with them
  std::string utf8;
  return AnsiToUtf8(ansi, &utf8) ? utf8 : ansi;
}

std::string TranscriptUtf8(const std::string& big5) {
  // Paths the system gave are in its own code page where the window marks them.
  bool inSystemText = false;
  std::string utf8;
  for (const TextPart& part : SplitSystemTexts(big5, &inSystemText)) {
    if (part.systemText)
      utf8 += Utf8OfAnsi(part.bytes);
    else
      utf8 += ShownLanguage().encoding == TextEncoding::kUtf8 ? part.bytes : Big5PartUtf8(part.bytes);
  }
  return utf8;
}

void StartLogTranscript(TranscriptSink sink, TranscriptHeader header) {
  if (LogTranscript.active) StopLogTranscript();
  LogTranscript = TranscriptState{};
  LogTranscript.active = true;
  LogTranscript.inner = ActiveFrontEnd();
  LogTranscript.sink = sink;
  LogTranscript.header = header;
  InstallFrontEnd(FrontEnd{ClearLines, AppendLine, DeleteLastLine, ScrollTo, SetRedraw, AskYesNo,
                           Pump, SetWindowText, GetWindowText});
}

void TranscriptDiagnostic(const std::string& ansiLine) {
  const std::string utf8 = Utf8OfAnsi(ansiLine);
  if (!LogTranscript.active) {
    Emit(utf8);
    return;
  }
  LogTranscript.waiting.emplace_back(LogTranscript.lines.size(), utf8);
  EmitDiagnosticsUpTo(LogTranscript.written);
}

void WriteTranscriptLine(const std::string& utf8Line) {
  FlushLogTranscript();
  Emit(utf8Line);
}

void FlushLogTranscript() {
  WriteEntries(LogTranscript.lines.size());
  EmitDiagnosticsUpTo(LogTranscript.lines.size() + 1);
}

void StopLogTranscript() {
  if (!LogTranscript.active) return;
  InstallFrontEnd(LogTranscript.inner);
  LogTranscript = TranscriptState{};
}
