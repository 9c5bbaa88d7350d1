// The commit pass puts every staged file in its target's place, moving the replaced file (and
// every obsolete file) into the group's backup folder; the rollback puts back what this run
// moved, and takes out what it added. What the commit will move is written to each work
// folder's journal before it starts (staging/journal.h), so that a run cut short can be undone
// by the next one.
#pragma once

#include <cstdint>
#include <string>

#include "format/record_kinds.h"
#include "staging/journal.h"
#include "state/staging_state.h"
#include "state/process_state.h"

// Starts an empty plan (the record CommitRun, state/staging_state.h): forgets what the last
// commit pass planned and moved. The run calls it right before planning.
void StartCommitPlan();

// Plans the commit, as the handler of a walk over every group before the commit pass: notes
// for each file record whether its target is there and whether a staged file will move onto
// it. Returns 0, or kMsgStructureError when the state of a path cannot be read or a part of
// the record's name reaches a file or folder that the system lists by another name (a short
// alias).
MessageNumber PlanRecord(int group, RecordKind kind);
// Writes the plan to each planned group's journal, Committing from then on. Returns 0, or
// kResultJournalNotWritten when a journal cannot be written through to the disk; nothing in a
// target root has changed then.
MessageNumber WriteCommitJournals();

// What lies at a backup path before a target moves there: nothing, and the path is free; or a
// file that an earlier run left there, a stale backup, which is deleted now, since neither a
// move nor a move delayed to the restart replaces its destination. A backup this run made is
// never stale (IsBackupOfThisRun): it is the only copy of an old version, and stays. So do a
// folder and what cannot be read. True when the path is free now.
bool ClearStaleBackup(const std::string& backupPath);

// Moves an existing target to its backup path (replacing a file an earlier run left there).
// Whether a target is there is asked without opening it, so that a file another program holds
// open for writing is found. Returns 0 (also when there is no target), kResultBackupPathTaken
// when the old backup cannot be deleted, when the backup path is the target itself, or when a
// file this run moved already lies there or is the target (the same name backed up twice, as
// Windows compares names, or one file reached by two names), kMsgDiskFull when the disk has no
// room for the move, kMsgStructureError when the target's state cannot be read, or
// kMsgFileInUse when the target cannot be moved, as when it is in use. `moved` tells whether
// the target moved.
MessageNumber BackUpTarget(const std::string& targetPath, bool* moved);

// Whether this run moved a file to this backup path (compared as Windows compares names), or
// the file there is one this run moved.
bool IsBackupOfThisRun(const std::string& backupPath);
// Whether the file at `path` is one this run moved (to a backup path or onto a target),
// whatever name reaches it.
bool MovedByThisRun(const std::string& path);

// The commit-pass handler (group, kind): acts on the file records and returns 0,
// kMsgFileInUse, kResultBackupPathTaken, kMsgStructureError or kMsgDiskFull (a move that the
// disk has no room for).
MessageNumber CommitRecord(int group, RecordKind kind);

// Undoes the commit from the plan, last record first, without reading the script: every
// replaced or obsolete file this run moved aside comes back, every file it added where none
// stood goes (with the folders made for it, where empty). A failed step loses nothing (the new
// file stays where the old one cannot come back) and the walk goes on. When everything was
// undone the journals read Settled; true then. The folders the commit made go too, where empty.
bool RollBackCommit();

// Marks the journals of every group the plan covered (Deferred when staged files wait for the
// restart). False when one cannot be written.
bool MarkPlannedJournals(JournalState state);

// After a run that committed everything: the journals are marked Settled (each tried twice),
// and the clean-up takes the work folders. A folder whose journal cannot be marked goes at
// once instead. False when a journal still reads Committing after all that: the next run would
// undo the commit, so the run must not end as a success (it rolls back).
bool SettlePlan();

// Whether the group's work folder must stay after this run: its journal reads Committing (a
// rollback that could not finish, for the next run to complete) or Deferred (the staged files
// are the sources of the moves scheduled for the restart), as far as this run wrote it.
bool WorkFolderStillNeeded(int group);

// CurrentRecord's paths in the current group: target root + "\" + fileName, and target root +
// "\" + backupFolderName + "\" + fileName.
std::string TargetPath();
std::string BackupPath();

// An undo's plan (engine/undo_run.h): one entry for group `group` (CurrentTargetRoot and
// CurrentBackupFolderName are the group's) that brings the old version of `fileName` back
// from the backup folder where the kind brings a file (kPatchedFile, kAddedFile), and moves
// what stands at the target aside into the work folder where `hadTarget`: an obsolete file's
// entry only brings back, one that takes out a file added where none stood is kObsoleteFile
// with `hadTarget`, and `created` from the run's record (the folders the run made for it).
// Returns 0, or kMsgStructureError when the folders on the way cannot be told.
MessageNumber PlanUndoEntry(int group, RecordKind kind, const std::string& fileName, bool hadTarget,
                            std::uint16_t created);

// Carries out one undo entry of a plan written to its journal: the target aside into the
// work folder (an added file taken out: the empty folders the run made for it removed,
// flushed), then the old version from the backup folder onto the target (the folders on its
// way made and noted). Returns 0, kMsgFileInUse or kMsgDiskFull when the target cannot be
// moved aside or a removed folder not flushed, or kMsgStructureError when the old version
// cannot be moved in.
MessageNumber CommitUndoEntry(const GroupPlan& plan, const JournalEntry& entry);
