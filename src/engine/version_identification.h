// The test pass: recognises the installed version of every patched file and rebuilds the new
// file in the work folder; files carried whole are staged as they are.
#pragma once

#include <cstdint>

#include "state/process_state.h"

// Test-pass handler (group, kind): kind 2 is staged, kind 1 rebuilt; other kinds give 0.
MessageNumber TestRecord(int group, std::uint8_t kind);
