#include "engine/test_pass.h"

#include <string>
#include <vector>

#include "engine/file_crc.h"
#include "engine/rebuild.h"
#include "engine/version_match.h"
#include "messages/diagnostics.h"
#include "messages/progress_log.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// "missing", or the size and CRC-32 of what lies at `path` (the usual CRC-32, as other tools
// show it, of the whole file).
std::string DescribeFileOnDisk(const std::string& path) {
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) return FileIsPresent(path.c_str()) ? "there but cannot be read" : "missing";
  const std::uint32_t size = FileLength(file);
  std::uint32_t crcRegister = 0;
  const MessageNumber r = FileCrc(file, 0, 0, &crcRegister);
  CloseFile(file);
  const std::string bytes = std::to_string(size) + " bytes, ";
  return r != 0 ? bytes + "unreadable" : bytes + "CRC-32 " + HexText(~crcRegister);
}

// For support: the file that matches no version, as it is on disk, and what the patch knows.
void DiagnoseUnmatchedFile() {
  if (!DiagnosticsWanted()) return;
  const ScriptRecord& record = CurrentRecord;
  std::vector<std::string> names{record.fileName};
  for (int i = 0; i < record.versionCount; ++i) {
    bool known = false;
    for (const std::string& name : names) known = known || name == record.versions[i].oldName;
    if (!known) names.push_back(record.versions[i].oldName);
  }
  std::string line = record.fileName + " matches no version that the patch knows: in " + CurrentTargetRoot;
  for (const std::string& name : names) {
    line += (name == record.fileName ? " it is " : "; its old name " + name + " is ") +
            DescribeFileOnDisk(CurrentTargetRoot + "\\" + name);
  }
  if (record.versionCount == 0) {
    line += "; the patch knows no old version of it";
  } else {
    line += "; the patch knows old versions of";
    for (int i = 0; i < record.versionCount; ++i)
      line += (i == 0 ? " " : ", ") + std::to_string(record.versions[i].header.oldSize);
    line += " bytes";
  }
  line += " and the new version of " + std::to_string(record.newSize) + " bytes";
  Diagnose(line);
}

// Whether the installed file already is the new version: the record's size, and its CRC
// outside the new file's window.
MessageNumber TargetIsNew(bool* isNew) {
  const ScriptRecord& record = CurrentRecord;
  *isNew = false;
  const std::string targetPath = TargetPath();
  const FileHandle target = OpenFileRead(targetPath.c_str());
  if (target == 0) return UnopenedFile(targetPath);
  const MessageNumber r = Matches(targetPath, target, record.newSize, record.newCrc, record.newWindowStart,
                                  record.newWindowLength, isNew);
  CloseFile(target);
  return r;
}

MessageNumber TestPatchedFile(int group) {
  const ScriptRecord& record = CurrentRecord;
  LogMessage(kMsgUpdatingFile);

  ForgetKnownCrc();
  bool isNew = false;
  MessageNumber r = TargetIsNew(&isNew);
  if (r != 0) return r;
  if (isNew) {
    LogMessage(kMsgAlreadyUpdated);
    return 0;
  }

  bool found = false;
  r = RebuildNewFile(group, &found);
  if (r != 0) return r;
  if (found) {
    LogMessage(kMsgDone);
    return 0;
  }
  LogMessage(kMsgNoMatchingSource);
  if (!record.optional) {
    DiagnoseUnmatchedFile();
    // A dry run names every such file: it notes the failure and goes on.
    if (!CheckMode) return kMsgRequiredFileFailed;
    if (CheckFailure == 0) CheckFailure = kMsgRequiredFileFailed;
    return 0;
  }
  if (!record.quiet) LogMessage(kMsgOptionalFileFailed);
  return 0;
}

}  // namespace

MessageNumber TestRecord(int group, RecordKind kind) {
  PumpMessages();
  switch (kind) {
    case RecordKind::kAddedFile:
      LogMessage(kMsgUpdatingFile);
      return StageAddedFile(group);
    case RecordKind::kPatchedFile:
      return TestPatchedFile(group);
    case RecordKind::kEndOfGroup:
    case RecordKind::kObsoleteFile:
    case RecordKind::kRegistryBlock:
      return 0;
  }
  return 0;
}
