#include "engine/script_reader.h"

#include "container/container.h"
#include "container/script_fields.h"
#include "format/container_layout.h"
#include "format/script_layout.h"
#include "platform/platform.h"
#include "staging/file_walks.h"
#include "staging/journal.h"
#include "state/engine_state.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Windows drops the trailing dots and blanks of a path component, so one made only of them
// (the empty one included) reads as ".", ".." or nothing: the folder it stands in or the one
// above. Neither byte is ever the second byte of a Big5 character.
bool ReadsAsNoName(const std::string& component) {
  return component.find_first_not_of(". ") == std::string::npos;
}

// PATCH<decimal digits>.TMP, given as FoldedPath gives it: the name of a work folder.
bool IsWorkFolderName(const std::string& folded) {
  const std::size_t prefix = 5, suffix = 4;  // "PATCH", ".TMP"
  if (folded.size() < prefix + 1 + suffix) return false;
  if (folded.compare(0, prefix, "PATCH") != 0) return false;
  if (folded.compare(folded.size() - suffix, suffix, ".TMP") != 0) return false;
  for (std::size_t i = prefix; i < folded.size() - suffix; ++i)
    if (folded[i] < '0' || folded[i] > '9') return false;
  return true;
}

// The names the engine itself gives a work folder, or files in a target root or a work folder
// (the lock file, the journal, the two scratch files), as Windows reads the component: a file
// of the patch by that name would be taken for one of them, or overwrite it.
bool IsEnginesOwnName(const std::string& component) {
  const std::string folded = FoldedPath(component);
  return IsWorkFolderName(folded) || folded == kFolderLockName || folded == kJournalName ||
         folded == "BINTMP1.TMP" || folded == "BINTMP2.TMP";
}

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
  // before any delta is started.
  if (h.runChunk == 0) return false;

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

bool IsSafeRelativeName(const std::string& name) {
  if (name.empty()) return true;
  if (IsSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  const char* text = name.c_str();
  std::size_t componentStart = 0;
  for (std::size_t i = 0;;) {
    const bool atEnd = i == name.size();
    if (atEnd || IsSeparator(text[i])) {
      const std::string component = name.substr(componentStart, i - componentStart);
      if (ReadsAsNoName(component)) return false;
      if (componentStart == 0 && IsEnginesOwnName(component)) return false;
      if (atEnd) return true;
      componentStart = ++i;
      continue;
    }
    i += CharacterLength(text + i);
  }
}

bool IsSafeBackupFolderName(const std::string& name) {
  return !name.empty() && IsSafeRelativeName(name);
}

bool ReadRecord(std::uint8_t* kind) {
  CurrentRecord = ScriptRecord{};
  std::uint8_t k = 0;
  if (!ReadU8(&k)) return false;
  *kind = k;
  CurrentRecord.kind = k;
  switch (k) {
    case kEndOfGroup:
      return true;
    case kPatchedFile:
      return ReadPatchedFile();
    case kAddedFile:
      return ReadAddedFile();
    case kObsoleteFile:
      return ReadFileName();
    case kRegistryBlock:
      return ReadRegistryBlock();
    default:
      return false;
  }
}

MessageNumber SkipGroupBody() {
  std::string backupFolderName;
  if (!ReadScriptString(&backupFolderName)) return kMsgPatchBroken;
  for (;;) {
    std::uint8_t kind = 0;
    if (!ReadRecord(&kind)) return kMsgStructureError;
    if (kind == kEndOfGroup) return 0;
  }
}
