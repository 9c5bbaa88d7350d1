#include "shell/command_line.h"

namespace {

struct TokenWalk {
  CommandLineOutcome outcome;
  int argumentCounter = 1;  // the first token is the program's own name
  std::string token;

  // Handles a finished token; false once the outcome is the usage box (nothing after it is
  // looked at).
  bool CloseToken() {
    if (token.empty()) return true;  // runs of blanks, or just two quote characters
    if (token == "-h" || argumentCounter >= 3) {
      outcome.showUsage = true;
      return false;
    }
    if (argumentCounter == 2) outcome.targetFolder = token;
    ++argumentCounter;
    token.clear();
    return true;
  }
};

}  // namespace

CommandLineOutcome ParseCommandLineText(std::string_view commandLine, bool programPathKnown) {
  TokenWalk walk;
  bool insideQuotes = false;
  for (const char c : commandLine) {
    if (c == '"') {
      insideQuotes = !insideQuotes;
    } else if (c != ' ' || insideQuotes) {
      walk.token += c;
    } else if (!walk.CloseToken()) {
      return walk.outcome;
    }
  }
  // The end closes the last token like a blank would; also one whose quote was never closed,
  // which would otherwise be dropped without a word and leave the run on the current folder.
  if (!walk.CloseToken()) return walk.outcome;
  if (!programPathKnown) walk.outcome.showUsage = true;
  return walk.outcome;
}
