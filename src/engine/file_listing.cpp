#include "engine/file_listing.h"

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/file_crc.h"
#include "engine/script_reader.h"
#include "engine/target_roots.h"
#include "engine/version_match.h"
#include "messages/diagnostics.h"
#include "messages/listing_texts.h"
#include "messages/progress_log.h"
#include "platform/byte_order.h"
#include "staging/backup_path.h"
#include "staging/commit.h"
#include "state/engine_state.h"

namespace {

// The line being built, emptied at every record: appended to piece by piece and sent whole
// (in velumor.exe that is far smaller than chains of string operators).
std::string Out;

// An entry of the shown language's listing texts, its %1 and %2 filled in.
void Put(ListingText text, const char* first = "", const char* second = "") {
  AppendListingText(&Out, text, first, second);
}
std::string Number(std::uint32_t value) { return std::to_string(value); }
void EndLine() {
  (InstalledListingSink != nullptr ? InstalledListingSink : LogListingLine)(Out);
  Out.clear();
}

void NoteFailure(MessageNumber r) {
  if (CheckFailure == 0) CheckFailure = r;
}

// A size and CRC-32 in words ("N bytes, CRC-32 1C2A9F03"), with an exclusion window the
// register the patch compares, and where the window lies.
std::string SizeAndCrc(std::uint32_t size, std::uint32_t crcRegister, std::uint32_t windowStart,
                       std::uint32_t windowLength) {
  std::string text;
  AppendListingText(&text, kListSizeAndCrc, Number(size).c_str(), HexText(~crcRegister).c_str());
  if (windowLength != 0)
    AppendListingText(&text, kListCrcWindow, Number(windowStart).c_str(),
                      Number(windowStart + windowLength - 1).c_str());
  return text;
}

// What lies at `path` when it is no version: its size and CRC-32; nothing when nothing is
// there. Returns the message of a file that is there but cannot be read (0 otherwise).
MessageNumber PutInstalled(const std::string& path) {
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) {
    const MessageNumber failure = UnopenedFile(path);
    if (failure != 0) Put(failure == kMsgReplacementInUse ? kListUnreadableInUse : kListUnreadable);
    return failure;
  }
  std::uint32_t crcRegister = 0;
  const std::uint32_t size = FileLength(file);
  const MessageNumber failure = FileCrc(file, 0, 0, &crcRegister);
  CloseFile(file);
  if (failure != 0) {
    Put(kListUnreadable);
    return failure;
  }
  Put(kListUnknownVersion, SizeAndCrc(size, crcRegister, 0, 0).c_str());
  return 0;
}

// Whether the file at `path` is there and has this size and CRC; *failure gets the message
// of a file that is there but cannot be read.
bool IsVersion(const std::string& path, std::uint32_t size, std::uint32_t crc, std::uint32_t windowStart,
               std::uint32_t windowLength, MessageNumber* failure) {
  *failure = 0;
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) {
    *failure = UnopenedFile(path);
    return false;
  }
  bool matches = false;
  *failure = Matches(path, file, size, crc, windowStart, windowLength, &matches);
  CloseFile(file);
  return matches;
}

// Every size and CRC the patch knows of the record, a line each: old versions in order, then
// the new one.
void ListKnownVersions() {
  const ScriptRecord& r = CurrentRecord;
  for (int i = 0; i < r.versionCount; ++i) {
    const OldVersion& v = r.versions[i];
    Put(kListOldVersion, Number(static_cast<std::uint32_t>(i + 1)).c_str(),
        SizeAndCrc(v.header.oldSize, v.header.oldCrc, v.windowStart, v.windowLength).c_str());
    if (v.oldName != r.fileName) Put(kListOldName, v.oldName.c_str());
    EndLine();
  }
  Put(kListNewVersion, SizeAndCrc(r.newSize, r.newCrc, r.newWindowStart, r.newWindowLength).c_str());
  EndLine();
}

// The first old version found, installed or in the backup folder, as the rebuild looks for it:
// its number from 1, or 0; *fromBackup tells where. *failure: an installed file that cannot be
// read.
int FoundVersion(bool* fromBackup, MessageNumber* failure) {
  const ScriptRecord& r = CurrentRecord;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < r.versionCount; ++i) {
      const OldVersion& v = r.versions[i];
      const std::string path = pass == 0 ? CurrentTargetRoot + "\\" + v.oldName
                                         : BackupPathIn(CurrentTargetRoot, CurrentBackupFolderName, v.oldName);
      MessageNumber unread = 0;
      if (IsVersion(path, v.header.oldSize, v.header.oldCrc, v.windowStart, v.windowLength, &unread)) {
        *fromBackup = pass == 1;
        return i + 1;
      }
      if (pass == 0 && unread != 0 && *failure == 0) *failure = unread;
    }
  }
  return 0;
}

void ListPatchedFile() {
  const ScriptRecord& r = CurrentRecord;
  const std::string target = TargetPath();
  Put(kListFileLead, r.fileName.c_str());
  MessageNumber failure = 0;
  if (IsVersion(target, r.newSize, r.newCrc, r.newWindowStart, r.newWindowLength, &failure)) {
    Put(kListAlreadyNew);
    return EndLine();
  }
  bool fromBackup = false;
  const int found = FoundVersion(&fromBackup, &failure);
  if (found != 0) {
    Put(kListFromOldVersion, Number(static_cast<std::uint32_t>(found)).c_str());
    if (fromBackup) Put(kListFromBackup);
    return EndLine();
  }
  const std::size_t lead = Out.size();
  const MessageNumber unread = PutInstalled(target);
  if (failure == 0) failure = unread;
  if (failure != 0) {
    NoteFailure(failure);
    return EndLine();
  }
  if (!r.optional) NoteFailure(kMsgRequiredFileFailed);
  if (Out.size() == lead) Put(kListNotFound);
  if (r.optional) Put(kListOptional);
  Put(kListKnownVersionsLead);
  EndLine();
  ListKnownVersions();
}

// A value that a registry block would write, as the listing shows it.
std::string ValueText(std::uint32_t type, const std::string& data) {
  if ((type == 1 || type == 2) && !data.empty()) return '"' + data.substr(0, data.find('\0')) + '"';
  std::string text;
  if (type == 4 && data.size() == 4)
    AppendListingText(&text, kListNumberValue, Number(ReadLe32(data, 0)).c_str());
  else
    AppendListingText(&text, kListDataValue, Number(static_cast<std::uint32_t>(data.size())).c_str(),
                      Number(type).c_str());
  return text;
}

// The condition a registry pass tests first, tested the same way: read only.
bool ConditionHolds(const RegistryCondition& c) {
  const RegistryKey key = OpenRegistryKey(c.rootKey, c.subKey.c_str(), kKeyRead);
  if (key == 0) return false;
  static char buffer[kMaxSetValueData];
  std::uint32_t type = 0, size = kMaxSetValueData;
  const bool holds = QueryRegistryValue(key, c.valueName.c_str(), &type, buffer, &size) && size != 0 && buffer[0] != 0;
  CloseRegistryKey(key);
  return holds;
}

MessageNumber ListRegistryBlock() {
  if (SeekFromStart(Container.workingFile, CurrentRecord.dataOffset) != CurrentRecord.dataOffset)
    return kMsgPatchBroken;
  RegistryCondition condition;
  if (!ReadRegistryCondition(&condition)) return kMsgPatchBroken;
  std::string key = RegistryKeyName(condition.rootKey, condition.subKey);
  if (!ConditionHolds(condition)) {
    NoteFailure(kResultRegistryConditionUnmet);
    Put(kListRegistryValueLead, key.c_str(), condition.valueName.c_str());
    Put(kListConditionUnmet);
    EndLine();
    return 0;
  }
  for (;;) {
    RegistryOperationHead op;
    if (!ReadRegistryOperationHead(&op)) return kMsgPatchBroken;
    if (op.code == kOpEnd) return 0;
    if (op.code == kOpOpenKey) key = RegistryKeyName(op.rootKey, op.subKey);
    if (op.code != kOpSetValue) continue;
    if (op.dataLength > kMaxSetValueData) return kMsgPatchBroken;
    std::string data(op.dataLength, '\0');
    if (op.dataLength > 0 && !ReadScriptBytes(&data[0], op.dataLength)) return kMsgPatchBroken;
    Put(kListRegistryValueLead, key.c_str(), op.valueName.c_str());
    Put(kListWillWrite, ValueText(op.valueType, data).c_str());
    EndLine();
  }
}

// An added or obsolete file: what is there decides the line.
void ListAddedOrObsolete(bool added) {
  Put(kListFileLead, CurrentRecord.fileName.c_str());
  const bool absent = PathStatus(TargetPath().c_str()) == PathKind::Absent;
  if (added) Put(absent ? kListWillAdd : kListWillAddReplacing);
  else Put(absent ? kListObsoleteGone : kListObsoleteRemoved);
  EndLine();
}

}  // namespace

void LogListingLine(const std::string& line) {
  LogText(line);
  LogChar('\r');
  FlushLogWord();
}

void SetListingSink(ListingSink sink) { InstalledListingSink = sink; }

MessageNumber ListRecord(int, RecordKind kind) {
  PumpMessages();
  Out.clear();
  switch (kind) {
    case RecordKind::kPatchedFile:
      ListPatchedFile();
      return 0;
    case RecordKind::kAddedFile:
    case RecordKind::kObsoleteFile:
      ListAddedOrObsolete(kind == RecordKind::kAddedFile);
      return 0;
    case RecordKind::kRegistryBlock:
      return ListRegistryBlock();
    case RecordKind::kEndOfGroup:
      return 0;
  }
  return 0;
}

MessageNumber ListRun() {
  LogMessage(kMsgCheckingPatch);
  MessageNumber r = ResolveTargetRoots();
  for (WorkFolder& w : WorkFolders) w = WorkFolder{};
  CheckFailure = 0;
  if (r == 0) r = ForEachGroup(ListRecord, false);
  if (r == 0) r = CheckFailure;
  CheckFailure = 0;
  // As the catalogue says it: the patch can be applied to the folder, or why not.
  LogMessage(r != 0 ? r : kMsgPatchFitsFolder);
  return r;
}
