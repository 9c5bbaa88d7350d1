#include "engine/run_records.h"

#include <utility>

#include "container/container.h"
#include "engine/file_crc.h"
#include "platform/name_folding.h"
#include "platform/platform.h"
#include "script/script_fields.h"
#include "staging/run_record.h"
#include "state/container_state.h"
#include "state/engine_state.h"
#include "state/staging_state.h"

namespace {

// The size and usual CRC-32 of the file at `path`; false when it cannot be read.
bool Measure(const std::string& path, std::uint32_t* size, std::uint32_t* crc) {
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) return false;
  *size = FileLength(file);
  std::uint32_t crcRegister = 0;
  const bool read = *size != kFailedPosition && FileCrc(file, 0, 0, &crcRegister) == 0;
  CloseFile(file);
  *crc = ~crcRegister;
  return read;
}

bool MeasureGroup(const GroupPlan& plan, RunRecord* record) {
  for (const JournalEntry& e : plan.journal.entries) {
    RecordedFile f;
    f.kind = e.kind;
    f.created = e.created;
    f.fileName = e.fileName;
    if ((e.flags & kEntryHadTarget) != 0) {
      f.flags |= kRecordedBefore;
      if (!Measure(plan.targetRoot + "\\" + e.fileName, &f.beforeSize, &f.beforeCrc)) return false;
    }
    if ((e.flags & kEntryStaged) != 0) {
      f.flags |= kRecordedAfter;
      if (!Measure(plan.workFolder + "\\" + e.fileName, &f.afterSize, &f.afterCrc)) return false;
    }
    record->files.push_back(f);
  }
  return true;
}

// The backup folder name of group g, from its group body.
bool BackupFolderNameOf(int g, std::string* name) {
  return SeekFromStart(Container.workingFile, Groups.groupStart[g]) == Groups.groupStart[g] &&
         ReadScriptString(name);
}

// Whether a file this run moves has the record's name at the top of the root: its old
// version lies where the record would go, and the record must not take its place. (A record
// never holds such a name, since none was written for it.)
bool NameOfAFile(int g) {
  for (const JournalEntry& e : CommitRun.plans[g].journal.entries) {
    const std::string name = FoldedPath(e.fileName);
    if (name == RunRecordName(g) || name == NewRunRecordName(g)) return true;
  }
  return false;
}

bool WriteGroupRecord(int g, PendingRunRecords* pending, bool deferring) {
  RunRecord& record = pending->records[g];
  const std::string& root = Groups.targetRoot[g];
  if (NameOfAFile(g)) return true;
  // A run that goes through must leave its record: without one it could not be undone. Files
  // waiting for the restart may be held so that they cannot even be read: then the record
  // there goes (it would no longer tell the truth), and the deferral goes on without one.
  if (!pending->measured[g]) return deferring && RemoveRunRecord(root, g, record.backupFolderName);
  // Registry values alone changed (a run after an undo cut short in its registry step, say):
  // a record of this patch there keeps its files, and its values as they were before.
  RunRecord earlier;
  if (record.files.empty() &&
      ReadRunRecord(root, g, record.backupFolderName, record.patchBodyCrc, record.patchBodySize, &earlier) ==
          RunRecordRead::Readable)
    return true;
  pending->replaced[g] = true;
  return ReplaceRunRecord(root, record, &pending->previous[g]);
}

}  // namespace

void PatchTie(std::uint32_t* bodyCrc, std::uint32_t* bodySize) {
  if (Container.bodyChecked) {
    *bodyCrc = Container.integrity.bodyCrc;
    *bodySize = Container.integrity.bodySize;
    return;
  }
  *bodySize = FileLength(Container.workingFile);
  *bodyCrc = kCrcRegisterStart;
  if (FileCrc(Container.workingFile, 0, 0, bodyCrc) != 0) *bodyCrc = 0;
}

void MeasureRunRecords(PendingRunRecords* pending) {
  std::uint32_t bodyCrc = 0, bodySize = 0;
  PatchTie(&bodyCrc, &bodySize);
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    RunRecord& record = pending->records[g];
    ForgetRunRecord(&record);
    record.patchBodyCrc = bodyCrc;
    record.patchBodySize = bodySize;
    record.group = static_cast<std::uint8_t>(g);
    const GroupPlan& plan = CommitRun.plans[g];
    pending->measured[g] = true;
    if (!plan.planned) continue;
    record.backupFolderName = plan.journal.backupFolderName;
    pending->measured[g] = MeasureGroup(plan, &record);
  }
}

bool WriteRunRecords(PendingRunRecords* pending, bool deferring) {
  bool written = true;
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    RunRecord& record = pending->records[g];
    record.values = std::move(CommitRun.valuesBefore[g]);
    // Nothing moved and no value changed: the record there stays (a second run of the patch).
    if (CommitRun.plans[g].journal.entries.empty() && record.values.empty()) continue;
    if (record.backupFolderName.empty() && !BackupFolderNameOf(g, &record.backupFolderName)) return false;
    written = WriteGroupRecord(g, pending, deferring) && written;
  }
  return written;
}

void RestoreRunRecords(const PendingRunRecords& pending) {
  for (int g = 0; g <= Groups.lastGroup; ++g)
    if (pending.replaced[g])
      RestoreRunRecord(Groups.targetRoot[g], g, pending.records[g].backupFolderName, pending.previous[g]);
}
