// The inspect command: what a made patch holds, read with the applier's own reader.
#pragma once

#include "maker/cli/command_line.h"

// velumor-make inspect [--json] FILE. Returns the exit code.
int InspectCommand(const Arguments& arguments);
