#include "staging/registry_block.h"

#include "state/engine_state.h"

// Registry blocks are not applied by this build yet: a patch that carries one fails (and is
// rolled back) rather than end as if its values had been written.
MessageNumber ApplyRegistryRecord(int, std::uint8_t kind) { return kind == kRegistryBlock ? 41 : 0; }
