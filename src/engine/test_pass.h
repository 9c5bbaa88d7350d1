// The test pass: recognises the installed version of every patched file by its size and CRC
// register, rebuilds the new file through every later delta into the work folder and checks
// it (engine/rebuild.h); files carried whole are staged as they are.
#pragma once

#include <cstdint>

#include "state/process_state.h"

// Test-pass handler (group, kind): kind 2 is staged, kind 1 rebuilt; other kinds give 0.
// Results for kind 1: 0 (new, already new, or an optional file without an old version),
// 33 (no old version and not optional), 37 (an intermediate result cannot be opened again),
// 38 (an output cannot be created or written), 39 (a temporary stream file cannot be made),
// 1 (a damaged delta, or an installed file or the rebuilt one cannot be read for its CRC),
// 12 (the rebuilt file is not the expected one), and for an installed file (or its copy in
// the backup folder) that is there but does not open: 8 when another program holds it, else 3.
MessageNumber TestRecord(int group, std::uint8_t kind);
