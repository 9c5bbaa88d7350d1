// The undo: takes an installation that this patch updated back to what it was before, by the
// run records that the runs left in the backup folders (staging/run_record.h). Every file the
// record names goes back to its old version from the backup folder, every file added where
// none stood goes (with the folders made for it, where empty), and every registry value the
// patch wrote gets its earlier data back, or goes where there was none.
//
// The undo is a run like the patch's own: the target roots locked, what earlier runs left
// settled first, its moves written to a journal before the first of them (each an undo's
// entry, staging/journal.h), rolled back when one fails, and completed or undone by the next
// run after a kill at any change of the disk. The old versions stay in the backup folder until
// they move into place; the record goes only after the undo has gone through.
#pragma once

#include "state/process_state.h"

// Checks everything before it changes anything: it refuses, with nothing changed, when a
// group's record is damaged or another patch's, or no group has one (kMsgUndoNoRecord); when a
// file is no longer what the run left (kMsgUndoFileChanged) or its old version is not in the
// backup folder as the run put it there (kMsgUndoOldVersionMissing), each logged with the
// file's name. With `force` those two refusals do not stop it: a changed file is taken out
// like the new version (it goes with the work folder), and a file whose old version is missing
// stays as it is (named in a diagnostic). A file already as it was before the run is left
// alone, so that an undo cut short after its commit completes when run again. A link on a
// file's way, or a file that cannot be read, ends it with kMsgStructureError.
//
// Returns 0 when everything is as before the run (the records removed); 7 or 10 when staged
// files of an earlier run still wait for the restart (nothing done: the question was asked
// as a run asks it); any other value is the message number of the failure, after the
// rollback (kMsgReplacementInUse for a file that cannot be moved, as when it is in use).
MessageNumber UndoRun(bool force);
