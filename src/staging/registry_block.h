// Registry writes carried by the patch: each RegistryBlock holds a condition value that must
// already exist, then operations that open keys and set values. Writes are never undone.
#pragma once

#include <cstdint>

#include "format/record_kinds.h"
#include "state/process_state.h"

// Registry-pass handler (group, kind): carries out the block of a RegistryBlock record, read
// from the working file at its dataOffset. Returns 0; kMsgPatchBroken when a read of the block
// fails or an OpSetValue carries more than 1001 data bytes (nothing is written for it);
// kResultRegistryConditionUnmet when the condition value cannot be read or is empty;
// kMsgRegistryAccessFailed when a key cannot be opened with full access or a value cannot be
// written. Every other kind gives 0.
MessageNumber ApplyRegistryRecord(int group, RecordKind kind);
