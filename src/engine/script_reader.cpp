#include "engine/script_reader.h"

#include "container/container.h"
#include "format/container_layout.h"
#include "format/delta_layout.h"
#include "format/script_layout.h"
#include "platform/platform.h"
#include "script/script_fields.h"
#include "staging/file_walks.h"
#include "state/engine_state.h"

bool WideDeltasMarked() {
  return Container.bodyChecked && (Container.integrity.features & kFeatureWideDelta) != 0;
}

namespace {

bool ReadWindow(std::uint32_t* start, std::uint32_t* length) {
  std::uint8_t bytes[kWindowFieldsSize];
  if (!ReadScriptBytes(bytes, sizeof bytes)) return false;
  *start = ReadLe32(bytes + kWindowStartOffset);
  *length = ReadLe32(bytes + kWindowLengthOffset);
  return true;
}

// Notes the current position as the bulk data's offset and moves past `length` bytes of it.
// An end beyond 4 GiB would wrap the 32-bit position back into the script, so it fails.
bool SkipBulkData(std::uint64_t length, std::uint32_t* dataOffset) {
  const std::uint32_t here = FilePosition(Container.workingFile);
  if (here == kFailedPosition) return false;
  const std::uint64_t end = here + length;
  if (end > 0xFFFFFFFFu) return false;
  *dataOffset = here;
  return SeekFromStart(Container.workingFile, static_cast<std::uint32_t>(end)) == end;
}

// An empty name would make the target path the target root itself.
bool ReadFileName() {
  return ReadScriptString(&CurrentRecord.fileName) && !CurrentRecord.fileName.empty() &&
         IsSafeRelativeName(CurrentRecord.fileName);
}

bool ReadOldVersion(OldVersion* version, bool hasWindows) {
  if (!ReadScriptString(&version->oldName)) return false;
  if (version->oldName.empty())
    version->oldName = CurrentRecord.fileName;
  else if (!IsSafeRelativeName(version->oldName))
    return false;

  std::uint8_t bytes[kVersionHeaderSize];
  if (!ReadScriptBytes(bytes, sizeof bytes)) return false;
  version->header = LoadVersionHeader(bytes);
  const VersionHeader& h = version->header;
  // A run chunk of 0 would never finish a run instruction; such a version is refused here,
  // before any delta is started, unless it marks a wide delta in a patch that says it has
  // them (the interpreter reads the wide delta's own run chunk).
  if (h.runChunk == kWideDeltaRunChunk &&
      (!WideDeltasMarked() || (h.deltaFlags & ~kPlainLiterals) != 0 || h.bitsBLength != 0 ||
       h.numberLength < kWidePreambleSize))
    return false;

  if (hasWindows && !ReadWindow(&version->windowStart, &version->windowLength)) return false;
  const std::uint64_t streams = std::uint64_t{h.numberLength} + h.bitsALength + h.bitsBLength +
                                h.runLength + h.literalLength;
  return SkipBulkData(streams, &version->dataOffset);
}

bool ReadPatchedFile() {
  std::uint8_t bytes[kPatchedFileHeaderSize];
  if (!ReadScriptBytes(bytes, sizeof bytes)) return false;
  ScriptRecord& r = CurrentRecord;
  r.newCrc = ReadLe32(bytes + kNewCrcOffset);
  r.newSize = ReadLe32(bytes + kNewSizeOffset);
  r.newTime = ReadLe32(bytes + kNewTimeOffset);
  r.versionCount = ReadLe16(bytes + kVersionCountOffset);
  const std::uint8_t flags = bytes[kPatchedFileFlagsOffset];  // the high byte is not used
  r.optional = (flags & kOptional) != 0;
  r.quiet = (flags & kQuiet) != 0;
  // The version table has 20 entries; a longer chain is refused rather than cut short.
  if (r.versionCount > kMaxOldVersions) return false;

  const bool hasWindows = (flags & kHasCrcWindows) != 0;
  if (hasWindows && !ReadWindow(&r.newWindowStart, &r.newWindowLength)) return false;
  if (!ReadFileName()) return false;
  for (int i = 0; i < r.versionCount; ++i)
    if (!ReadOldVersion(&r.versions[i], hasWindows)) return false;
  return true;
}

bool ReadAddedFile() {
  if (!ReadFileName()) return false;
  std::uint8_t bytes[kAddedFileFieldsSize];
  if (!ReadScriptBytes(bytes, sizeof bytes)) return false;
  CurrentRecord.dataLength = ReadLe32(bytes + kDataLengthOffset);
  CurrentRecord.fileTime = ReadLe32(bytes + kFileTimeOffset);
  return SkipBulkData(CurrentRecord.dataLength, &CurrentRecord.dataOffset);
}

bool ReadRegistryBlock() {
  std::uint32_t blockLength = 0;
  return ReadU32(&blockLength) && SkipBulkData(blockLength, &CurrentRecord.dataOffset);
}

}  // namespace

bool ReadRecord(RecordKind* kind) {
  CurrentRecord = ScriptRecord{};
  std::uint8_t byte = 0;
  if (!ReadU8(&byte)) return false;
  // A byte that is no kind is still passed on as read (for the caller's messages).
  *kind = static_cast<RecordKind>(byte);
  CurrentRecord.kind = *kind;
  RecordKind k = RecordKind::kEndOfGroup;
  if (!RecordKindOf(byte, &k)) return false;
  switch (k) {
    case RecordKind::kEndOfGroup:
      return true;
    case RecordKind::kPatchedFile:
      return ReadPatchedFile();
    case RecordKind::kAddedFile:
      return ReadAddedFile();
    case RecordKind::kObsoleteFile:
      return ReadFileName();
    case RecordKind::kRegistryBlock:
      return ReadRegistryBlock();
  }
  return false;
}

MessageNumber SkipGroupBody() {
  std::string backupFolderName;
  if (!ReadScriptString(&backupFolderName)) return kMsgPatchBroken;
  for (;;) {
    RecordKind kind = RecordKind::kEndOfGroup;
    if (!ReadRecord(&kind)) return kMsgStructureError;
    if (kind == RecordKind::kEndOfGroup) return 0;
  }
}
