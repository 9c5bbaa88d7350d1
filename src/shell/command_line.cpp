#include "shell/command_line.h"

#include "shell/shell_texts.h"
#include "staging/file_walks.h"  // CharacterLength

namespace {

enum class Switch { None, Quiet, Passive, NoRestart, ForceRestart, Log, Check, MsiExitCodes, CloseApps, Undo, Force };

// The undo's switches.
Switch UndoSwitchNamed(const std::string& name) {
  if (name == "undo") return Switch::Undo;
  if (name == "force") return Switch::Force;
  return Switch::None;
}

// The switch a token names ("/quiet", "-QUIET", ...), or None.
Switch SwitchNamed(const std::string& token) {
  if (token.size() < 2 || (token[0] != '/' && token[0] != '-')) return Switch::None;
  std::string name;
  for (std::size_t i = 1; i < token.size(); ++i) {
    const char c = token[i];
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (name == "quiet") return Switch::Quiet;
  if (name == "passive") return Switch::Passive;
  if (name == "norestart") return Switch::NoRestart;
  if (name == "forcerestart") return Switch::ForceRestart;
  if (name == "log") return Switch::Log;
  // The administrator's switches.
  if (name == "check") return Switch::Check;
  if (name == "exitcodes:msi") return Switch::MsiExitCodes;
  if (name == "closeapps") return Switch::CloseApps;
  return UndoSwitchNamed(name);
}

// Whether a token asks for the help box: "/?", "-?", or "/help" in any letter case.
bool AsksForHelp(const std::string& t) {
  if (t == "/?" || t == "-?") return true;
  if (t.size() != 5 || t[0] != '/') return false;
  static const char kHelp[] = "help";
  for (std::size_t i = 0; i < 4; ++i)
    if ((t[i + 1] | 0x20) != kHelp[i]) return false;
  return true;
}

struct TokenWalk {
  CommandLineOutcome outcome;
  int argumentCounter = 1;  // the first token is the program's own name
  bool logFileNext = false;  // the token after /log is its file, whatever it looks like
  std::string token;

  bool Usage() {
    outcome.showUsage = true;
    return false;
  }

  bool TakeSwitch(Switch s) {
    outcome.anySwitch = true;
    switch (s) {
      case Switch::Quiet:
        outcome.quiet = true;
        break;
      case Switch::Passive:
        outcome.passive = true;
        break;
      case Switch::NoRestart:
      case Switch::ForceRestart: {
        const RestartAnswer answer = s == Switch::NoRestart ? RestartAnswer::No : RestartAnswer::Yes;
        // Both answers at once leave the restart to a guess.
        if (outcome.restart != RestartAnswer::Ask && outcome.restart != answer) return Usage();
        outcome.restart = answer;
        break;
      }
      case Switch::Log:
        logFileNext = true;
        break;
      case Switch::Check:
        outcome.check = true;
        break;
      case Switch::MsiExitCodes:
        outcome.msiExitCodes = true;
        break;
      case Switch::CloseApps:
        outcome.closeApps = true;
        break;
      case Switch::Undo:
        outcome.undo = true;
        break;
      case Switch::Force:
        outcome.force = true;
        break;
      case Switch::None:
        break;
    }
    return true;
  }

  // Handles a finished token; false once the outcome is the usage box (nothing after it is
  // looked at).
  bool CloseToken() {
    if (token.empty()) return true;  // runs of blanks, or just two quote characters
    const std::string t = token;
    token.clear();
    if (t == "-h") return Usage();
    if (AsksForHelp(t)) {
      outcome.helpAsked = true;
      return Usage();
    }
    if (logFileNext) {
      outcome.logFile = t;
      logFileNext = false;
      return true;
    }
    if (argumentCounter == 2) {
      const Switch s = SwitchNamed(t);
      if (s != Switch::None) return TakeSwitch(s);
      if (outcome.anySwitch && (t[0] == '/' || t[0] == '-')) return Usage();
    }
    if (argumentCounter >= 3) return Usage();
    if (argumentCounter == 2) outcome.targetFolder = t;
    ++argumentCounter;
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
  if (walk.logFileNext) walk.outcome.showUsage = true;  // /log at the end names no file
  if (walk.outcome.force && !walk.outcome.undo) walk.outcome.showUsage = true;  // /force forces nothing else
  if (walk.outcome.check && walk.outcome.undo) walk.outcome.showUsage = true;  // an undo has no dry run
  if (!programPathKnown) walk.outcome.showUsage = true;
  return walk.outcome;
}

std::string HelpBoxText(const std::string& programPath) {
  // The name after the last separator; a Big5 trail byte of 0x5C is none.
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < programPath.size();) {
    const int n = CharacterLength(programPath.c_str() + i);
    if (n == 1 && (programPath[i] == '\\' || programPath[i] == '/' || programPath[i] == ':')) nameStart = i + 1;
    i += n;
  }
  const ShellTexts& texts = ShownShellTexts();
  return std::string(texts.usageLead) + programPath.substr(nameStart) + texts.helpText;
}
