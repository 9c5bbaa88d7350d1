// Compiled with -fexec-charset=CP950 like the catalogue: the texts below are stored as Big5.
#include "engine/file_listing.h"

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/file_crc.h"
#include "engine/script_reader.h"
#include "engine/target_roots.h"
#include "engine/version_match.h"
#include "messages/diagnostics.h"
#include "messages/progress_log.h"
#include "staging/backup_path.h"
#include "staging/commit.h"
#include "state/engine_state.h"

namespace {

// Set by SetListingSink for the calls after it; the listing holds nothing else between calls.
ListingSink Sink = LogListingLine;

void Line(const std::string& text) { Sink(text); }

void NoteFailure(MessageNumber r) {
  if (CheckFailure == 0) CheckFailure = r;
}

std::string FileLead(const std::string& name) { return "檔案 「" + name + "」 : "; }

// "CRC-32 1C2A9F03", or with an exclusion window the register the patch compares, and where.
std::string CrcText(std::uint32_t crcRegister, std::uint32_t windowStart, std::uint32_t windowLength) {
  std::string text = "CRC-32 " + HexText(~crcRegister);
  if (windowLength != 0)
    text += " (不含第 " + std::to_string(windowStart) + " 到第 " + std::to_string(windowStart + windowLength - 1) +
            " 位元組)";
  return text;
}

std::string SizeText(std::uint32_t size) { return std::to_string(size) + " 位元組"; }

// What lies at `path` when it is no version: its size and CRC-32 ("" when nothing is there);
// *failure gets the message of a file that is there but cannot be read.
std::string DescribeInstalled(const std::string& path, MessageNumber* failure) {
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) {
    *failure = UnopenedFile(path);
    return *failure == kMsgReplacementInUse ? "無法讀取，可能正被其他程式使用中" : *failure != 0 ? "無法讀取" : "";
  }
  std::uint32_t crcRegister = 0;
  const std::uint32_t size = FileLength(file);
  *failure = FileCrc(file, 0, 0, &crcRegister);
  CloseFile(file);
  if (*failure != 0) return "無法讀取";
  return "版本不明 (" + SizeText(size) + ", " + CrcText(crcRegister, 0, 0) + ")";
}

// Whether the file at `path` is there and has this size and CRC; *failure as above.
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
    Line("    第 " + std::to_string(i + 1) + " 個舊版本 : " + SizeText(v.header.oldSize) + ", " +
         CrcText(v.header.oldCrc, v.windowStart, v.windowLength) +
         (v.oldName != r.fileName ? " (舊檔名 「" + v.oldName + "」)" : ""));
  }
  Line("    新版本 : " + SizeText(r.newSize) + ", " + CrcText(r.newCrc, r.newWindowStart, r.newWindowLength));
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
  const std::string lead = FileLead(r.fileName);
  MessageNumber failure = 0;
  if (IsVersion(target, r.newSize, r.newCrc, r.newWindowStart, r.newWindowLength, &failure))
    return Line(lead + "早就已經是新版本了");
  bool fromBackup = false;
  const int found = FoundVersion(&fromBackup, &failure);
  if (found != 0) {
    return Line(lead + "將從第 " + std::to_string(found) + " 個舊版本更新成新版本" +
                (fromBackup ? " (使用備份資料夾裡的舊版本)" : ""));
  }
  MessageNumber unread = 0;
  const std::string installed = DescribeInstalled(target, &unread);
  if (failure == 0) failure = unread;
  if (failure != 0) {
    NoteFailure(failure);
    return Line(lead + installed);
  }
  if (!r.optional) NoteFailure(kMsgRequiredFileFailed);
  const std::string state = installed.empty() ? "找不到這個檔案" : installed;
  Line(lead + state + (r.optional ? " (沒有這個檔案，程式應該也可以正常運作)" : "") + "；更新程式認得的版本 :");
  ListKnownVersions();
}

// A value that a registry block would write, as the listing shows it.
std::string ValueText(std::uint32_t type, const std::string& data) {
  if ((type == 1 || type == 2) && !data.empty()) return "\"" + data.substr(0, data.find('\0')) + "\"";
  if (type == 4 && data.size() == 4) {
    const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    return "數值 " + std::to_string(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
  return std::to_string(data.size()) + " 位元組的資料 (類型 " + std::to_string(type) + ")";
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
    Line("登錄值 「" + key + "」 的 「" + condition.valueName + "」 不存在 : 不會寫入任何登錄值");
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
    Line("登錄值 「" + key + "」 的 「" + op.valueName + "」 將寫入 : " + ValueText(op.valueType, data));
  }
}

}  // namespace

void LogListingLine(const std::string& big5Line) {
  LogText(big5Line);
  LogChar('\r');
  FlushLogWord();
}

void SetListingSink(ListingSink sink) { Sink = sink != nullptr ? sink : LogListingLine; }

MessageNumber ListRecord(int, RecordKind kind) {
  PumpMessages();
  const std::string lead = FileLead(CurrentRecord.fileName);
  switch (kind) {
    case RecordKind::kPatchedFile:
      ListPatchedFile();
      return 0;
    case RecordKind::kAddedFile:
      Line(lead + (PathStatus(TargetPath().c_str()) == PathKind::Absent ? "將會新增這個檔案"
                                                                        : "將會新增這個檔案，取代現有的檔案"));
      return 0;
    case RecordKind::kObsoleteFile:
      Line(lead + (PathStatus(TargetPath().c_str()) == PathKind::Absent ? "沒有用了，早就已經不存在了"
                                                                        : "沒有用了，將會被移除 (移到備份資料夾)"));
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
  if (r != 0) LogMessage(r);
  return r;
}
