#include "engine/run_records.h"

#include <set>

#include "container/container.h"
#include "engine/file_crc.h"
#include "messages/diagnostics.h"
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

bool SameValue(const RecordedValue& a, const RecordedValue& b) {
  return a.rootKey == b.rootKey && FoldedPath(a.subKey) == FoldedPath(b.subKey) &&
         FoldedPath(a.valueName) == FoldedPath(b.valueName);
}

// The earlier record's files that this run did not move come along, and its values keep what
// they were before that run (this run found what that one wrote).
void MergeEarlier(const RunRecord& earlier, RunRecord* record) {
  std::set<std::string> moved;
  for (const RecordedFile& f : record->files) moved.insert(FoldedPath(f.fileName));
  std::vector<RecordedFile> files;
  for (const RecordedFile& f : earlier.files)
    if (moved.count(FoldedPath(f.fileName)) == 0) files.push_back(f);
  files.insert(files.end(), record->files.begin(), record->files.end());
  record->files = files;
  std::vector<RecordedValue> values = earlier.values;
  for (const RecordedValue& v : record->values) {
    bool known = false;
    for (const RecordedValue& e : earlier.values) known = known || SameValue(e, v);
    if (!known) values.push_back(v);
  }
  record->values = values;
}

// The backup folder name of group g, from its group body.
bool BackupFolderNameOf(int g, std::string* name) {
  return SeekFromStart(Container.workingFile, Groups.groupStart[g]) == Groups.groupStart[g] &&
         ReadScriptString(name);
}

bool WriteGroupRecord(int g, PendingRunRecords* pending) {
  RunRecord& record = pending->records[g];
  const std::string& root = Groups.targetRoot[g];
  if (!pending->measured[g]) {
    if (DiagnosticsWanted())
      Diagnose("a file of the update in " + root + " could not be read to be recorded: an undo of this run is not possible");
    return RemoveRunRecord(root, g, record.backupFolderName);
  }
  RunRecord earlier;
  if (ReadRunRecord(root, g, record.backupFolderName, record.patchBodyCrc, record.patchBodySize, &earlier) ==
      RunRecordRead::Readable)
    MergeEarlier(earlier, &record);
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
    record = RunRecord{};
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

bool WriteRunRecords(PendingRunRecords* pending) {
  bool written = true;
  for (int g = 0; g <= Groups.lastGroup; ++g) {
    RunRecord& record = pending->records[g];
    record.values = CommitRun.valuesBefore[g];
    if (!CommitRun.plans[g].planned && record.values.empty()) continue;
    if (record.backupFolderName.empty() && !BackupFolderNameOf(g, &record.backupFolderName)) return false;
    written = WriteGroupRecord(g, pending) && written;
  }
  return written;
}

void RestoreRunRecords(const PendingRunRecords& pending) {
  for (int g = 0; g <= Groups.lastGroup; ++g)
    if (pending.replaced[g])
      RestoreRunRecord(Groups.targetRoot[g], g, pending.records[g].backupFolderName, pending.previous[g]);
}
