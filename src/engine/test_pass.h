// The test pass: recognises the installed version of every patched file by its size and CRC
// register, rebuilds the new file through every later delta into the work folder and checks
// it (engine/rebuild.h); files carried whole are staged as they are.
#pragma once

#include <cstdint>

#include "format/record_kinds.h"
#include "state/process_state.h"

// Test-pass handler (group, kind): an AddedFile is staged, a PatchedFile rebuilt; other kinds
// give 0. Results for a PatchedFile: 0 (new, already new, or an optional file without an old
// version), kMsgRequiredFileFailed (no old version and not optional), kMsgStructureError (an
// intermediate result cannot be opened again), kMsgDiskFull (an output cannot be created or
// written), kMsgTemporaryDiskFull (a temporary stream file cannot be made), kMsgPatchBroken (a
// damaged delta, or an installed file or the rebuilt one cannot be read for its CRC),
// kMsgCrcMismatch (the rebuilt file is not the expected one), and for an installed file (or
// its copy in the backup folder) that is there but does not open: kMsgReplacementInUse when
// another program holds it, else kMsgSourceUnreadable.
MessageNumber TestRecord(int group, RecordKind kind);
