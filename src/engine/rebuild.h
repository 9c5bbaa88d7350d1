// The rebuild of a patched file: the first old version found on disk (installed, or its copy in
// the backup folder) is run through its delta into the next version, and so on through every
// later delta, up to the new file in the work folder, which is checked against the record.
#pragma once

#include "state/process_state.h"

// Rebuilds CurrentRecord's new file into group g's work folder (its staged file) from the
// first of its old versions found, through every later delta. *found tells whether a version
// was found (and so the new file staged); a file that matches none, and has no copy of one in
// the backup folder, leaves nothing and gives 0. Returns 0, or the failure's number as
// TestRecord gives it for a PatchedFile (test_pass.h).
MessageNumber RebuildNewFile(int group, bool* found);
