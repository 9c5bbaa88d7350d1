// The listing of a dry run: for every record of the script, what a run would do with the
// installation as it is now, found by size and CRC alone, as one line in the shown language
// (messages/listing_texts.h): a file replaced from its old version N (the patch's order, from
// 1), added, removed as obsolete, already new, missing, or of an unknown version (its size and
// CRC-32 beside every size and CRC-32 the patch knows), and every registry value a block would
// write. Nothing is written anywhere: no work folder, no lock, no backup folder.
#pragma once

#include <string>

#include "format/record_kinds.h"
#include "state/engine_state.h"
#include "state/process_state.h"

// ListingSink, and the record of the one installed, are in state/engine_state.h.

// The progress log: the line as an entry of its own.
void LogListingLine(const std::string& line);

// The listing's pass handler (engine/apply_run's RecordHandler). Returns 0, or the message of
// a record whose data cannot be read; a file that keeps the run from applying (a required one
// missing or of an unknown version, one that cannot be read) is noted in CheckFailure.
MessageNumber ListRecord(int group, RecordKind kind);

// Sends the listing's lines to `sink` until the next call (nullptr: the progress log).
void SetListingSink(ListingSink sink);

// The listing alone: message 30, the target roots resolved (read, never made), every group
// listed. Returns 0 when a run would apply as far as sizes and CRCs tell, after logging
// kMsgPatchFitsFolder, otherwise the first failure's message number (kMsgRequiredFileFailed for
// a file that matches no version), after logging it.
MessageNumber ListRun();
