#include "engine/version_identification.h"

#include <string>
#include <vector>

#include "container/container.h"
#include "engine/delta.h"
#include "format/crc.h"
#include "messages/diagnostics.h"
#include "messages/progress_log.h"
#include "staging/backup_path.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

// Files are read through this buffer for the CRC and copied through it into the stream files;
// memory stays the same whatever the file size.
constexpr std::uint32_t kBlockSize = 64 * 1024;
std::uint8_t TransferBuffer[kBlockSize];

// Keeps the window alive while long files are read.
constexpr std::uint32_t kPumpInterval = 1024 * 1024;

// Copies `length` bytes from the working file's current position into a new temporary file
// positioned at 0; 0 when it cannot be made or filled.
FileHandle StreamFile(std::uint32_t length) {
  const FileHandle file = CreateTempFile();
  if (file == 0) return 0;
  for (std::uint32_t left = length; left > 0;) {
    const std::uint32_t n = left < kBlockSize ? left : kBlockSize;
    if (!ReadBlock(Container.workingFile, TransferBuffer, n) || !WriteBlock(file, TransferBuffer, n)) {
      CloseFile(file);
      return 0;
    }
    left -= n;
  }
  SeekFromStart(file, 0);
  return file;
}

// The last CRC register taken of an installed file in this record: when the already-new test
// and a version test read the same file with the same window (the usual case of a file whose
// size does not change), the file is read once instead of twice.
struct KnownCrc {
  std::string path;
  std::uint32_t length = 0, windowStart = 0, windowLength = 0, crc = 0;
  bool valid = false;
} knownCrc;

bool KnownCrcFits(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength) {
  return knownCrc.valid && knownCrc.path == path && knownCrc.length == length && knownCrc.windowStart == windowStart &&
         knownCrc.windowLength == windowLength;
}

void NoteKnownCrc(const std::string& path, std::uint32_t length, std::uint32_t windowStart, std::uint32_t windowLength,
                  std::uint32_t crc) {
  knownCrc.path = path;
  knownCrc.length = length;
  knownCrc.windowStart = windowStart;
  knownCrc.windowLength = windowLength;
  knownCrc.crc = crc;
  knownCrc.valid = true;
}

// Whether the open file at `path` has this size and CRC register outside its window, in
// *matches. Returns 0, or 1 when the file cannot be read.
MessageNumber Matches(const std::string& path, FileHandle file, std::uint32_t size, std::uint32_t crc,
                      std::uint32_t windowStart, std::uint32_t windowLength, bool* matches) {
  *matches = false;
  const std::uint32_t length = FileLength(file);
  if (length != size) return 0;
  if (!KnownCrcFits(path, length, windowStart, windowLength)) {
    knownCrc.valid = false;
    std::uint32_t taken = 0;
    const MessageNumber r = FileCrc(file, windowStart, windowLength, &taken);
    if (r != 0) return r;
    NoteKnownCrc(path, length, windowStart, windowLength, taken);
  }
  *matches = knownCrc.crc == crc;
  return 0;
}

// The CRC register *crc carried on over the file from `from` to its end, leaving out the window
// [windowStart, windowStart + windowLength). Returns 0, or 1 when the file cannot be read.
MessageNumber CrcOutsideWindowFrom(FileHandle file, std::uint32_t from, std::uint32_t windowStart,
                                   std::uint32_t windowLength, std::uint32_t* crc) {
  const std::uint32_t size = FileLength(file);
  if (windowLength == 0) return CrcOfRange(file, from, size, crc);
  const MessageNumber r = from < windowStart ? CrcOfRange(file, from, windowStart, crc) : 0;
  const std::uint64_t windowEnd = std::uint64_t{windowStart} + windowLength;
  if (r != 0 || windowEnd >= size) return r;
  return CrcOfRange(file, from > windowEnd ? from : static_cast<std::uint32_t>(windowEnd), size, crc);
}

// The rest of a pending identification: the input's CRC register from where the rebuild left
// it to the end, outside the version's window. Returns 0, or 1 when the file cannot be read.
MessageNumber FinishIdentification(FileHandle input, InputIdentification* id) {
  return CrcOutsideWindowFrom(input, static_cast<std::uint32_t>(id->position), id->windowStart, id->windowLength,
                              &id->crcRegister);
}

// Whether no other version of the record has the old size of version `i`: a file of that size
// can then only be that version (or none), and is identified while it is rebuilt instead of
// first.
bool OnlyVersionOfItsSize(int i) {
  const ScriptRecord& record = CurrentRecord;
  for (int k = 0; k < record.versionCount; ++k)
    if (k != i && record.versions[k].header.oldSize == record.versions[i].header.oldSize) return false;
  return true;
}

// One delta step from `input` into `output`: fills the five stream files from the working file
// and runs the interpreter; every file of the step is closed afterwards.
MessageNumber RebuildStep(const OldVersion& version, std::uint32_t expectedSize, FileHandle input,
                          FileHandle output, bool durableOutput, InputIdentification* identification) {
  const std::uint32_t lengths[kStreamCount] = {version.header.numberLength, version.header.bitsALength,
                                               version.header.bitsBLength, version.header.runLength,
                                               version.header.literalLength};
  DeltaFiles files;
  files.input = input;
  files.output = output;
  files.durableOutput = durableOutput;
  files.identification = identification;
  SeekFromStart(Container.workingFile, version.dataOffset);
  MessageNumber result = 0;
  for (int s = 0; s < kStreamCount && result == 0; ++s) {
    files.streams[s] = StreamFile(lengths[s]);
    if (files.streams[s] == 0) result = kMsgTemporaryDiskFull;
  }
  if (result == 0) result = ApplyDelta(version.header, expectedSize, files);
  for (FileHandle stream : files.streams) CloseFile(stream);
  return result;
}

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

// What an open for reading of an installed file (or of its copy in the backup folder) that
// failed means, asked right after it: 0 when nothing is there to open (or a folder), so that
// the file counts as missing; otherwise the file is there and cannot be read now, which must
// not pass for a missing file nor for one that matches no version: 8 when another program
// holds it (closing it or restarting helps), else 3 (no rights, a device error).
MessageNumber UnopenedFile(const std::string& path) {
  const FailureCause cause = LastFailureCause();
  const PathKind kind = PathStatus(path.c_str());
  if (kind == PathKind::Absent || kind == PathKind::Folder) return 0;
  if (DiagnosticsWanted()) {
    const char* why = cause == FailureCause::InUse      ? ": another program holds it open"
                      : cause == FailureCause::NoRights ? ": no rights to read it"
                                                        : "";
    Diagnose(path + " is there but cannot be opened for reading" + why);
  }
  return cause == FailureCause::InUse ? kMsgReplacementInUse : kMsgSourceUnreadable;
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

// How far the identification of a rebuild's input has got (RebuildFromVersion tells the steps).
enum class Pending { kNone, kPending, kMatched, kNotTheVersion, kRedo };

// Opens the input of the delta from version `i`. Once a version is found (`chained`) it is the
// output of the step before, at `*inputPath`, which must open; before that, the installed file
// under the version's old name when it is that version, else (or from the start, with
// `*fromBackup` set) its copy in the backup folder when that is; `*fromBackup` then tells which
// one it is. `*input` stays 0 when neither is. With `speculate`, `*pending` is kPending when the
// input has the version's size, which only that version has, and its CRC is still to be taken
// (the rebuild takes it as it goes), else kNone.
MessageNumber OpenVersionInput(int i, bool chained, bool speculate, bool* fromBackup, std::string* inputPath,
                               FileHandle* input, Pending* pending) {
  const OldVersion& version = CurrentRecord.versions[i];
  const std::string backupPath = BackupPathIn(CurrentTargetRoot, CurrentBackupFolderName, version.oldName);
  if (!chained) *inputPath = *fromBackup ? backupPath : CurrentTargetRoot + "\\" + version.oldName;
  *pending = Pending::kNone;
  bool& backupTried = *fromBackup;
  for (;;) {
    *input = OpenFileRead(inputPath->c_str());
    if (*input == 0) {
      if (chained) {
        ForceDeleteFile(inputPath->c_str());
        return kMsgStructureError;
      }
      return UnopenedFile(*inputPath);
    }
    if (chained) return 0;
    const std::uint32_t length = FileLength(*input);
    if (speculate && length == version.header.oldSize && OnlyVersionOfItsSize(i) &&
        !KnownCrcFits(*inputPath, length, version.windowStart, version.windowLength)) {
      *pending = Pending::kPending;
      return 0;
    }
    bool matches = false;
    const MessageNumber r = Matches(*inputPath, *input, version.header.oldSize, version.header.oldCrc,
                                    version.windowStart, version.windowLength, &matches);
    if (r != 0) {
      // Nothing is staged or written before a version is found.
      CloseFile(*input);
      *input = 0;
      return r;
    }
    if (matches) return 0;
    CloseFile(*input);
    *input = 0;
    if (backupTried) return 0;
    // An installed file that matches no version may have a copy of one in the backup folder.
    *inputPath = backupPath;
    backupTried = true;
  }
}

// Applies the delta of version `i` to `input`: into a scratch file holding the next version,
// or, from the last version, into the staged file, which must then be the new file (its size
// and its CRC outside the window) and reaches the disk. Closes `input`, and deletes the file at
// `inputPath` when it is the intermediate result of the step before (`chained`: once read it
// is no longer needed); after a failure
// the scratch output goes too, since the clean-up pass knows only staged files.
// With `*pending` kPending, the input at `inputPath` is not identified yet: its CRC is taken
// during the rebuild and finished after it, and only then does the rebuild count (kMatched).
// An input that turns out not to be the version leaves nothing (kNotTheVersion). A rebuild or
// a read that fails leaves nothing either (kRedo): the caller then identifies the input first,
// as without speculation, so that every failure is reported as it always was.
MessageNumber RebuildFromVersion(int group, int i, FileHandle input, const std::string& inputPath,
                                 bool chained, Pending* pending, std::string* outputPath) {
  const ScriptRecord& record = CurrentRecord;
  const OldVersion& version = record.versions[i];
  const bool last = i == record.versionCount - 1;
  InputIdentification identification;
  identification.windowStart = version.windowStart;
  identification.windowLength = version.windowLength;
  identification.crcRegister = kCrcRegisterStart;
  FileHandle output = 0;
  std::uint32_t expectedSize = 0;
  if (last) {
    *outputPath = StagedFilePath(group);
    ForceFolders(outputPath->c_str());
    output = CreateNewFile(outputPath->c_str());
    expectedSize = record.newSize;
  } else {
    output = CreateScratchFile(WorkFolders[group].path, outputPath);
    expectedSize = record.versions[i + 1].header.oldSize;
  }
  if (output != 0) ReserveFileSpace(output, expectedSize);
  MessageNumber result =
      output == 0 ? kMsgDiskFull
                  : RebuildStep(version, expectedSize, input, output, last,
                                *pending == Pending::kPending ? &identification : nullptr);
  if (*pending == Pending::kPending) {
    *pending = Pending::kRedo;
    if (result == 0 && FinishIdentification(input, &identification) == 0) {
      NoteKnownCrc(inputPath, FileLength(input), version.windowStart, version.windowLength, identification.crcRegister);
      *pending = identification.crcRegister == version.header.oldCrc ? Pending::kMatched : Pending::kNotTheVersion;
    }
    if (*pending != Pending::kMatched) {
      // Nothing is staged or written before a version is found.
      CloseFile(input);
      CloseFile(output);
      if (output != 0) ForceDeleteFile(outputPath->c_str());
      return 0;
    }
  }
  if (result == 0 && last) {
    // newCrc leaves out the new file's window; so must the check of the rebuilt file, or a
    // record with a window could never be rebuilt.
    std::uint32_t rebuiltCrc = OutputCrc;
    if (record.newWindowLength != 0)
      result = FileCrc(output, record.newWindowStart, record.newWindowLength, &rebuiltCrc);
    if (result == 0 && (rebuiltCrc != record.newCrc || OutputCount != record.newSize)) result = kMsgCrcMismatch;
    // The staged file reaches the disk before the commit relies on it.
    if (result == 0 && !FlushFile(output)) result = kMsgDiskFull;
  }
  CloseFile(input);
  CloseFile(output);
  if (chained) ForceDeleteFile(inputPath.c_str());
  if (result != 0 && !last && output != 0) ForceDeleteFile(outputPath->c_str());
  return result;
}

MessageNumber TestPatchedFile(int group) {
  const ScriptRecord& record = CurrentRecord;
  LogMessage(kMsgUpdatingFile);

  knownCrc.valid = false;
  bool isNew = false;
  MessageNumber r = TargetIsNew(&isNew);
  if (r != 0) return r;
  if (isNew) {
    LogMessage(kMsgAlreadyUpdated);
    return 0;
  }

  // The first version found is rebuilt into the next, and so on, up to the new file.
  bool found = false;
  std::string lastOutput;
  for (int i = 0; i < record.versionCount; ++i) {
    // An installed file that a rebuild found not to be the version may still have a copy of it
    // in the backup folder: the next round looks there.
    for (bool fromBackup = false, speculate = true;;) {
      std::string inputPath = lastOutput;
      FileHandle input = 0;
      Pending pending = Pending::kNone;
      const bool startedFromBackup = fromBackup;
      r = OpenVersionInput(i, found, speculate, &fromBackup, &inputPath, &input, &pending);
      if (r != 0) return r;
      if (input == 0) break;
      std::string outputPath;
      r = RebuildFromVersion(group, i, input, inputPath, found, &pending, &outputPath);
      if (r != 0) return r;
      if (pending == Pending::kRedo) {
        speculate = false;
        fromBackup = startedFromBackup;
        continue;
      }
      if (pending != Pending::kNotTheVersion) {
        found = true;
        lastOutput = outputPath;
        break;
      }
      if (fromBackup) break;
      fromBackup = true;
    }
  }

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

MessageNumber CrcOfRange(FileHandle file, std::uint32_t from, std::uint32_t to, std::uint32_t* crcRegister) {
  const std::uint32_t size = FileLength(file);
  if (to > size) to = size;
  SeekFromStart(file, from);
  std::uint32_t sincePump = 0;
  while (from < to) {
    const std::uint32_t n = to - from < kBlockSize ? to - from : kBlockSize;
    // A register of the bytes read so far would just not match: the failure is the read.
    if (!ReadBlock(file, TransferBuffer, n)) return kMsgPatchBroken;
    *crcRegister = CrcUpdate(*crcRegister, TransferBuffer, n);
    from += n;
    if ((sincePump += n) >= kPumpInterval) {
      PumpMessages();
      sincePump = 0;
    }
  }
  return 0;
}

MessageNumber FileCrc(FileHandle file, std::uint32_t windowStart, std::uint32_t windowLength, std::uint32_t* crc) {
  *crc = kCrcRegisterStart;
  return CrcOutsideWindowFrom(file, 0, windowStart, windowLength, crc);
}

MessageNumber TestRecord(int group, std::uint8_t kind) {
  PumpMessages();
  if (kind == kAddedFile) {
    LogMessage(kMsgUpdatingFile);
    return StageAddedFile(group);
  }
  if (kind != kPatchedFile) return 0;
  return TestPatchedFile(group);
}
