// What velumor-make sets up before it reads its command line: the library search, the
// allocator, the interrupt clean-up, the console, Big5 for names, and the arguments in UTF-8.
#pragma once

#include "maker/cli/command_line.h"

// Call first in main, before any other thread starts and before anything can load a DLL.
// Returns the arguments in UTF-8, on Windows too.
Arguments PrepareProcess(int argc, char** argv);
