#include "shell/console/console_front_end.h"

#include <string>
#include <vector>

#include "messages/front_end.h"
#include "messages/language.h"
#include "messages/log_transcript.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"

namespace {

struct ConsoleLog {
  std::FILE* out = stdout;
  bool terminal = false;
  bool restartAnswer = false;
  std::vector<std::string> lines;  // the list as the log holds it (Big5)
  std::size_t written = 0;         // entries before this index are final and written
  bool provisionalShown = false;   // the last entry stands on the terminal's current line
} console;

// A log entry of the shown language as UTF-8 (the entries of a UTF-8 language already are).
std::string Utf8(const std::string& big5) {
  // A UTF-8 patch's names stand marked in the Big5 text (message_text.h).
  if (Utf8Names()) return TranscriptUtf8(big5);
  if (ShownLanguage().encoding == TextEncoding::kUtf8) return big5;
  std::string utf8;
  if (!Big5ToUtf8(big5, &utf8)) {
    // Show what converts, then the rest as hexadecimal escapes: never lose a byte silently.
    std::size_t bad = 0;
    Big5ToUtf8(big5, &utf8, &bad);
    for (std::size_t i = bad; i < big5.size(); ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(big5[i]));
      utf8 += hex;
    }
  }
  return utf8;
}

void EraseProvisional() {
  if (console.provisionalShown) std::fputs("\r\033[K", console.out);
  console.provisionalShown = false;
}

// Only the last entry can still change: every one before it is final.
void WriteFinalEntries(std::size_t finalCount) {
  if (console.written >= finalCount) return;
  EraseProvisional();
  for (; console.written < finalCount; ++console.written)
    std::fprintf(console.out, "%s\n", Utf8(console.lines[console.written]).c_str());
}

void ShowProvisional() {
  if (!console.terminal || console.written >= console.lines.size()) return;
  EraseProvisional();
  std::fputs(Utf8(console.lines.back()).c_str(), console.out);
  console.provisionalShown = true;
  std::fflush(console.out);
}

void ClearLines() {
  FlushConsoleLog();
  console.lines.clear();
  console.written = 0;
}

void AppendLine(const std::string& text) {
  console.lines.push_back(text);
  WriteFinalEntries(console.lines.size() - 1);
}

void DeleteLastLine() {
  if (console.lines.size() > console.written) console.lines.pop_back();
}

void ScrollTo(int) {}

void SetRedraw(bool on) {
  if (on) ShowProvisional();
}

bool AskYesNo(const std::string&, const std::string&) { return console.restartAnswer; }

void Pump() {}

void SetWindowText(WindowHandle, const std::string&) {}

std::string GetWindowText(WindowHandle, int) { return std::string(); }

}  // namespace

void InstallConsoleFrontEnd(std::FILE* out, bool restartAnswer) {
  console = ConsoleLog{};
  console.out = out;
  console.terminal = IsTerminalStream(out);
  console.restartAnswer = restartAnswer;
  InstallFrontEnd(FrontEnd{ClearLines, AppendLine, DeleteLastLine, ScrollTo, SetRedraw, AskYesNo,
                           Pump, SetWindowText, GetWindowText});
}

void FlushConsoleLog() {
  WriteFinalEntries(console.lines.size());
  std::fflush(console.out);
}
