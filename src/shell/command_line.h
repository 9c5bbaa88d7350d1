// The command line of velumor.exe: at most one argument, the target folder. Only the blank
// separates tokens; double quotes decide whether a blank separates and are dropped wherever
// they stand. "-h" (exactly) or a second argument asks for the usage box. Pure text work: the
// window side shows the box.
#pragma once

#include <string>
#include <string_view>

struct CommandLineOutcome {
  bool showUsage = false;
  std::string targetFolder = ".";  // meaningful only without showUsage
};

// Splits the whole command line, the program's own name first (as GetCommandLineA gives it),
// into tokens. Empty tokens (runs of blanks, an argument of two quote characters) count for
// nothing; a tab is part of a token. A quote that is never closed runs to the end of the
// text, and that last token counts like any other. Walks bytes: neither the blank nor the
// quote character is ever the second byte of a Big5 character. Without a program path the
// outcome is the usage box even when the text itself is fine.
CommandLineOutcome ParseCommandLineText(std::string_view commandLine, bool programPathKnown);
