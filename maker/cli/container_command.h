// The container command: a patch container around a given patch script, appended to a copy
// of the stub, without folders, planning or verification on copies.
#pragma once

#include "maker/cli/command_line.h"

// velumor-make container --stub STUB --body FILE ... -o OUT. Returns the exit code.
int ContainerCommand(const Arguments& arguments);
