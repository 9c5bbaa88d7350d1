// What a made patch holds (velumor-make inspect), read with the applier's own reader.
#pragma once

#include "maker/cli/command_line.h"

// velumor-make inspect [--json] FILE. Returns the exit code.
int ContentsCommand(const Arguments& arguments);
