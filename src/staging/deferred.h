// Replacement deferred to the next system start, for files that are in use.
#pragma once

#include <cstdint>

#include "state/process_state.h"

// Deferred-pass handler (group, kind): schedules the remaining moves of kinds 1, 2 and 3.
MessageNumber DeferRecord(int group, std::uint8_t kind);
