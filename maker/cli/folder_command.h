// The folder command: a patch from old and new folders given on the command line, or from a
// manifest (--manifest, see manifest_command.h), verified on copies of its folders and
// appended to a copy of the stub.
#pragma once

#include "maker/cli/command_line.h"

// velumor-make --stub STUB --old DIR ... --new DIR -o OUT, or with --manifest FILE. Returns
// the exit code.
int FolderCommand(const Arguments& arguments);
