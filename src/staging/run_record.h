// The run record: what a successful run changed in one group's target root, kept in the
// group's backup folder as VELUMOR.U<group, two digits> (VELUMOR.U00 for group 0), so that an
// undo (engine/undo_run.h) can take the installation back. docs/formats.md has the layout:
//
//   offset 0  "VLUR"
//          4  layout version u16 (1), group u8, reserved u8 (0)
//          8  length u32: every byte of the record
//         12  CRC register over the whole record with these four bytes taken as 0
//         16  patch body CRC register u32, patch body size u32
//         24  backupFolderName: length u16, bytes
//             file count u16, then each file: kind u8, flags u8 (1 before, 2 after), created
//             u16, fileName (length u16, bytes), before size u32, before CRC u32, after size
//             u32, after CRC u32 (the usual CRC-32 of the whole file; 0 where absent)
//             value count u16, then each value: rootKey u32, subKey (length u16, bytes),
//             valueName (length u16, bytes), existed u8 (0 or 1), type u32, data (length u32,
//             bytes; 0 and none when absent)
//
// The record lies in the target root, which others may write to: it is read as strictly as a
// patch (its names held to the patch's rules, every length bounded and exact) and only when it
// belongs to the patch at hand.
#pragma once

#include <cstdint>
#include <string>

#include "format/run_record_layout.h"

// The record's name in the backup folder, and the name a new record is written under before
// it takes that place.
std::string RunRecordName(int group);
std::string NewRunRecordName(int group);

// The record as bytes.
std::string EncodeRunRecord(const RunRecord& record);

// Empties a record: made anew in its place (less code in velumor.exe than an assignment).
void ForgetRunRecord(RunRecord* record);

enum class RunRecordRead {
  Missing,     // nothing at the record's name
  Readable,    // *record holds it
  Damaged,     // not a record this reader trusts: cut, its CRC wrong, a length out of bounds, a
               // name a patch could not give, twice the same file, a link, not this account's
  OtherPatch,  // a sound record of another patch, of another group or another backup folder
  Unreadable,  // it is there, but its status or contents cannot be read just now
};

// Decodes bytes read from the disk; the record must belong to the patch whose body has this
// CRC register and size, to `group`, and to the backup folder `backupFolderName`.
RunRecordRead DecodeRunRecord(const std::string& bytes, std::uint32_t bodyCrc, std::uint32_t bodySize, int group,
                              const std::string& backupFolderName, RunRecord* record);

// Reads the record of `group` from its backup folder in `targetRoot`: the file must be a plain
// file made by this account, reached through no link below the root. A record under its own
// name comes first; one left under the new name (a replacement cut short between the removal
// of the old one and the move) is taken when the own name holds none.
RunRecordRead ReadRunRecord(const std::string& targetRoot, int group, const std::string& backupFolderName,
                            std::uint32_t bodyCrc, std::uint32_t bodySize, RunRecord* record);

// Writes the record through to the disk under the new name and then puts it in the place of
// the one before (removed first; Windows has no move that replaces a file on every system).
// The bytes of the file that was there (a plain file of this account's, reached through no
// link) go to *previous ("" when there was none), so that a run that fails afterwards can put
// them back (RestoreRunRecord). False when anything fails:
// the record that was there then still is, or lies under the new name.
bool ReplaceRunRecord(const std::string& targetRoot, const RunRecord& record, std::string* previous);

// Puts `bytes` back as the group's record, or removes the record where `bytes` is empty. False
// when that cannot be done.
bool RestoreRunRecord(const std::string& targetRoot, int group, const std::string& backupFolderName,
                      const std::string& bytes);

// Removes the group's record (both names). False when one stays.
bool RemoveRunRecord(const std::string& targetRoot, int group, const std::string& backupFolderName);
