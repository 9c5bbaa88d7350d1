// Registry writes carried by the patch.
#pragma once

#include <cstdint>

#include "state/process_state.h"

// Registry-pass handler (group, kind): acts on kind 5.
MessageNumber ApplyRegistryRecord(int group, std::uint8_t kind);
