// The terminal front end of velumor-apply: progress-log entries go to standard output as UTF-8
// lines once they are final, and the restart question is answered by an option.
#pragma once

#include <cstdio>

// Installs the console front end; `restartAnswer` answers every Yes/No question. On a terminal
// the provisional last entry is shown as it grows; elsewhere only final entries are written.
void InstallConsoleFrontEnd(std::FILE* out, bool restartAnswer);

// Writes the entries that are not written yet, the provisional last one included.
void FlushConsoleLog();
