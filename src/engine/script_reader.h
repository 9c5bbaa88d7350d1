// Reads the records and group bodies of the patch script from the working file at its current
// position, through the field reads of script/script_fields.h (bounded by the working
// file's end). The byte layout is in format/script_layout.h.
#pragma once

#include <cstdint>
#include <string>

#include "format/record_kinds.h"
#include "script/script_fields.h"
#include "staging/safe_names.h"  // IsSafeRelativeName, IsSafeBackupFolderName
#include "state/process_state.h"

// Reads one record into CurrentRecord (cleared first) and leaves the position at the record's
// end; *kind receives the kind byte once it has been read (as it is, even when it is no kind). Bulk data (delta streams, stored
// contents, registry blocks) is moved over, not read: its offset is kept in dataOffset, and
// data beyond the end of the working file shows only at the next read. Returns false when:
//   - a read fails;
//   - the kind byte is none of RecordKind's (RecordKindOf);
//   - a PatchedFile has more than 20 old versions, or a VersionHeader has runChunk 0 in a patch
//     without kFeatureWideDelta (WideDeltasMarked), or one with runChunk 0 is not as a wide
//     delta's header must be (format/delta_layout.h);
//   - a fileName of a file record (IsFileRecord) is empty, or it or an oldName is unsafe
//     (IsSafeRelativeName);
//   - the end of some bulk data lies beyond 4 GiB, or the move over it fails.
// The group loop turns false into kMsgStructureError.
bool ReadRecord(RecordKind* kind);

// Whether the patch's checked integrity record has kFeatureWideDelta, so that a VersionHeader
// with runChunk 0 is a wide delta's.
bool WideDeltasMarked();

// Reads a group body (backupFolderName, records, EndOfGroup) and leaves the position right
// after its EndOfGroup byte: where the next group's body starts. Returns 0; kMsgPatchBroken
// when the backupFolderName cannot be read; kMsgStructureError when a record cannot be read
// (ReadRecord fails).
// Overwrites CurrentRecord; does not check the backupFolderName.
MessageNumber SkipGroupBody();
