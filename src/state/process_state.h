// Process-wide state that several subsystems share: single instances, plain variables on the
// program's one thread.
#pragma once

#include <cstddef>
#include <cstdint>

// MessageNumber, the result of every operation that can fail, and the names of its values.
#include "format/message_numbers.h"

// Full path of the program's own file (the %p placeholder); set at start-up.
constexpr std::size_t kPathCapacity = 261;
extern char ProgramPath[kPathCapacity];
