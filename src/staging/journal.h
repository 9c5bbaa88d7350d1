// The journal of a work folder: what a run is about to do in the target root, on disk before
// it does it, so that a run cut short (power loss, a killed process, a crash) can be undone by
// the next run on that folder, and a folder whose staged files wait for the restart is never
// reused or emptied. docs/safety.md tells the whole design.
//
// Every work folder a run makes holds one journal, VELUMOR.JNL, from the moment it is made:
//
//   offset 0  "VLJ1"
//          4  state u8 (JournalState), the names' form u8 (0 the ANSI code page, 1 UTF-8: a
//             run of a patch with UTF-8 names, see platform/utf8_text.h), then two bytes 0
//          8  entry count u32
//         12  CRC register of every byte from 16 to the end
//         16  backupFolderName: length u16, bytes
//             entries: kind u8 (RecordKind, a file record's), flags u8 (1 the target was there, 2 a staged file moves in,
//             4 an undo's entry, see journal_layout.h),
//             created u16 (bytes of fileName naming the outermost folder the commit makes for
//             it, or in an undo's entry that takes out an added file the one the run made and
//             the undo removes; 0 for none), fileName: length u16, bytes
//
// A journal made with the folder is in the state Staging and holds no entries. Before the
// commit pass the run appends one entry for every file it will move, writes the count and CRC,
// flushes, and only then sets the state to Committing (one byte, flushed). So a journal that
// reads Committing always has its entries whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/journal_layout.h"
#include "state/process_state.h"

extern const char kJournalName[];  // "VELUMOR.JNL"

// A new journal (Staging, no entries) in a work folder the run has just made; false when it
// cannot be written through to the disk.
bool CreateJournal(const std::string& workFolder);
// Appends the entries and moves the journal to Committing; false when any of it fails (the
// journal then still reads Staging).
bool WriteCommitEntries(const std::string& workFolder, const std::string& backupFolderName,
                        const std::vector<JournalEntry>& entries);
// Overwrites the state byte and flushes it.
bool SetJournalState(const std::string& workFolder, JournalState state);

enum class JournalRead {
  Missing,     // no journal in the folder
  Readable,    // *journal holds it
  Damaged,     // what lies there is no journal to trust: not a file, not of this layout, its
               // CRC wrong, a name in it that a patch could not give (safe_names.h), or names
               // of the other form than this run's (a UTF-8 patch's run or a Big5 one's)
  Unreadable,  // it is there, but its status or contents cannot be read just now
};
// Reads the journal of a work folder. A journal cut short before its header was whole reads as
// Staging (the header is written before anything is staged).
JournalRead ReadJournal(const std::string& workFolder, Journal* journal);

// Undoes one entry's moves, whatever point the commit (or an earlier undo) reached, judging by
// what lies at the three paths: the new file goes back to the staged path first and the old
// one comes back from the backup folder; when it cannot, the new file returns to the target.
// So at no moment is neither version in place. An undo's entry (kEntryUndo) is taken back
// the same way with the places swapped: the old version back into the backup folder, and the
// file the undo moved aside from the work folder back to the target. An added file goes back to the staged path,
// and the folders the commit made for it go where they are empty. False when a step fails or
// the state of a path cannot be read: then nothing of that entry has been lost, but it is not
// undone.
bool UndoEntry(const std::string& targetRoot, const std::string& backupFolderName,
               const std::string& workFolder, const JournalEntry& entry);
// Undoes every entry, the last first, and then marks the journal Settled. False when an entry
// is not undone or the mark cannot be written: the journal then still reads Committing.
bool UndoJournal(const std::string& targetRoot, const std::string& workFolder, const Journal& journal);

// Removes a work folder and everything in it, the journal last, so that an interruption here
// still leaves a journal that tells the next run the folder is its own. Links are removed,
// never followed. False when something stays.
bool RemoveWorkFolderTree(const std::string& workFolder);

// What the runs before this one left in a target root: every work folder with a journal is
// settled now. Staging and Settled ones are removed; Committing ones are undone and removed;
// Deferred ones are kept while a move scheduled for the restart still waits
// (*waitingForRestart is then set), and settled and removed once the start has been: a new
// file whose move did not happen goes in where the start moved its target aside, or where none
// stood (the folders on its way made first). An empty work folder without a journal goes too
// (a run cut short right after making it). What is not a work folder of ours stays as it is,
// named in a diagnostic, and does not stop the run: a file or link of a work folder's name, a
// folder of files without a journal, and one whose journal is Damaged (a local user may have
// planted it; nothing it names is moved). Returns 0, or kResultEarlierRunUnsettled when a
// folder cannot be undone or removed, or its status or journal cannot be read just now (what
// it holds stays for a later run: it may be an interrupted commit that only it can undo).
MessageNumber RecoverWorkFolders(const std::string& targetRoot, bool* waitingForRestart);
