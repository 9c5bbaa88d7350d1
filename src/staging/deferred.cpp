#include "staging/deferred.h"

// Scheduling moves for the next start is not built yet: nothing is scheduled, so the files in
// use keep their old versions (every file committed before them is new and complete).
MessageNumber DeferRecord(int, std::uint8_t) { return 0; }
