// The folder command's form with --manifest: the groups, folders, per-file settings,
// registry blocks, description and branding come from a JSON manifest (planning/manifest.h).
#pragma once

#include "maker/cli/command_line.h"
#include "maker/cli/folder_options.h"
#include "maker/cli/progress_display.h"

// Makes the patch that `options.manifest` describes, once the folder command has read and
// checked its options; `arguments` are the command line, for the options refused beside
// --manifest. Returns the exit code.
int ManifestCommand(const FolderCommandOptions& options, const Arguments& arguments, ProgressDisplay& progress);
