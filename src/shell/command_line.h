// The command line of velumor.exe: switches for unattended runs, then at most one argument,
// the target folder. Only the blank separates tokens; double quotes decide whether a blank
// separates and are dropped wherever they stand. "-h" (exactly) or a second argument asks for
// the usage box. Pure text work: the window side shows the box.
//
// Switches stand before the target folder, each as "/name" or "-name" in any letter case:
// /quiet, /passive, /norestart, /forcerestart and /log FILE; /undo and /force. A line without them means what it
// always meant: the first argument is the target folder whatever it looks like ("-x" and "/x"
// included), so that no folder name a user could give before changes meaning except the exact
// switch names. Once a switch has been given, a token that begins with '/' or '-' and is no
// switch is a mistake (a misspelt switch), not a folder: the usage box. After the target
// folder every token is a surplus argument, a switch too.
//
// The administrator's switches, read like the ones above: /check (a dry run that lists what
// the patch would do), /exitcodes:msi (the results as the codes of deployment tools) and
// /closeapps (programs that hold files to update are asked to close). "/?", "-?" and "/help"
// (any letter case) ask for the help box wherever they stand, like "-h" for the usage box: no
// folder can be named "/?", and "/help" is the help even on a line without switches; "-help"
// stays the folder name it always was.
#pragma once

#include <string>
#include <string_view>

// How the restart question is answered.
enum class RestartAnswer { Ask, No, Yes };

struct CommandLineOutcome {
  bool showUsage = false;
  std::string targetFolder = ".";  // meaningful only without showUsage
  bool anySwitch = false;          // a switch was given: the exit code is the run's result
  bool quiet = false;              // no window, no box, no question
  bool passive = false;            // the window, no question, closes when the run ends
  RestartAnswer restart = RestartAnswer::Ask;
  std::string logFile;  // empty: no log file
  // The administrator's switches (see above); helpAsked comes with showUsage.
  bool helpAsked = false;  // the help box with every switch instead of message 28
  bool check = false;
  bool msiExitCodes = false;
  bool closeApps = false;
  // /undo: the run takes the target folder back to what it was before this patch (see
  // engine/undo_run.h); /force, only with /undo, lets it past changed files and missing old
  // versions.
  bool undo = false;
  bool force = false;
};

// Splits the whole command line, the program's own name first (as GetCommandLineA gives it),
// into tokens. Empty tokens (runs of blanks, an argument of two quote characters) count for
// nothing; a tab is part of a token. A quote that is never closed runs to the end of the
// text, and that last token counts like any other. Walks bytes: neither the blank nor the
// quote character is ever the second byte of a Big5 character. Without a program path the
// outcome is the usage box even when the text itself is fine. The switches read before the
// usage box was decided are kept in the outcome (so that /quiet can keep the box away).
// /norestart with /forcerestart, /log without a file, or /force without /undo, is the usage
// box too.
CommandLineOutcome ParseCommandLineText(std::string_view commandLine, bool programPathKnown);

// The help box's text for the program at `programPath`: its own file name (the last part of
// the path, as the user started it: "Acme-Update.exe"), then every switch, in the shown language.
std::string HelpBoxText(const std::string& programPath);

// Whether the run must ask nothing and show no box: /quiet or /passive.
inline bool Unattended(const CommandLineOutcome& outcome) { return outcome.quiet || outcome.passive; }
