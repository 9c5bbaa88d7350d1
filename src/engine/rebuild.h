// The rebuild of a patched file: the first old version found on disk (installed, or its copy in
// the backup folder) is run through its delta into the next version, and so on through every
// later delta, up to the new file in the work folder, which is checked against the record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "state/process_state.h"

// How far the identification of a rebuild's input has got (RebuildFromVersion tells the steps).
enum class Pending { kNone, kPending, kMatched, kNotTheVersion, kRedo };

// Opens the input of the delta from version `i`. Once a version is found (`chained`) it is the
// output of the step before, at `*inputPath`, which must open; before that, the installed file
// under the version's old name when it is that version, else (or from the start, with
// `*fromBackup` set) its copy in the backup folder when that is; `*fromBackup` then tells which
// one it is. `*input` stays 0 when neither is. With `speculate`, `*pending` is kPending when the
// input has the version's size, which only that version has, and its CRC is still to be taken
// (the rebuild takes it as it goes), else kNone.
MessageNumber OpenVersionInput(int i, bool chained, bool speculate, bool* fromBackup, std::string* inputPath,
                               FileHandle* input, Pending* pending);

// Applies the delta of version `i` to `input`: into a scratch file holding the next version,
// or, from the last version, into the staged file, which must then be the new file (its size
// and its CRC outside the window) and reaches the disk. Closes `input`, and deletes the file at
// `inputPath` when it is the intermediate result of the step before (`chained`: once read it
// is no longer needed); after a failure the scratch output goes too, since the clean-up pass
// knows only staged files.
// With `*pending` kPending, the input at `inputPath` is not identified yet: its CRC is taken
// during the rebuild and finished after it, and only then does the rebuild count (kMatched).
// An input that turns out not to be the version leaves nothing (kNotTheVersion). A rebuild or
// a read that fails leaves nothing either (kRedo): the caller then identifies the input first,
// as without speculation, so that every failure is reported as it always was.
MessageNumber RebuildFromVersion(int group, int i, FileHandle input, const std::string& inputPath,
                                 bool chained, Pending* pending, std::string* outputPath);
