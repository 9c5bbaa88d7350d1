// Process-wide state that several subsystems share: single instances, plain variables on the
// program's one thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Result of every operation that can fail: 0 for success, otherwise the number of the
// catalogue message that describes the failure (1 to 41, never 2).
using MessageNumber = int;

// Full path of the program's own file (the %p placeholder); set at start-up.
constexpr std::size_t kPathCapacity = 261;
extern char ProgramPath[kPathCapacity];
