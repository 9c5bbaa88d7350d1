// Text for the console that started velumor.exe, a GUI program that has none of its own:
// the help of /? and /help goes there when the program was started from one.
#pragma once

#include <string>

// Writes `shown` (in the shown language's encoding, lines ended by CR LF) to standard output
// when the starter gave the process one (a file or a pipe: as UTF-8), or else to the console of
// the parent process when it has one (AttachConsole, looked up: the 9x family, NT 4 and 2000
// lack it), as UTF-16. False when there is neither: then the caller shows its box.
bool WriteToStartingConsole(const std::string& shown);
