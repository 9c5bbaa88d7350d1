// What a work folder's journal holds, as values: its state and its entries. The bytes they are
// written as, and what each state means for the next run, are in staging/journal.h; the types
// sit here, below the state records, because the commit plan of a run (state/staging_state.h)
// holds each group's journal as this run wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/record_kinds.h"

enum class JournalState : std::uint8_t {
  Staging = 0,     // files are being staged; no target has been touched
  Committing = 1,  // the entries' moves may have begun; a later run undoes them
  Settled = 2,     // nothing left to undo: the run succeeded or was rolled back whole
  Deferred = 3,    // staged files wait for the moves scheduled for the next restart
};

constexpr std::uint8_t kEntryHadTarget = 1;  // the target existed: it goes to the backup folder
constexpr std::uint8_t kEntryStaged = 2;     // a staged file moves onto the target
// An undo's entry: what moves onto the target is the old version in the backup folder (its
// "staged" file is the backup path), and the target goes aside into the work folder under its
// own name (its "backup" path is the work folder's). The undo is the commit with the two
// places swapped, so that one UndoEntry takes either back.
constexpr std::uint8_t kEntryUndo = 4;

struct JournalEntry {
  RecordKind kind = RecordKind::kPatchedFile;  // a file record's kind (IsFileRecord)
  std::uint8_t flags = 0;  // kEntryHadTarget, kEntryStaged
  std::uint16_t created = 0;
  std::string fileName;
};

struct Journal {
  JournalState state = JournalState::Staging;
  std::string backupFolderName;
  std::vector<JournalEntry> entries;
};
