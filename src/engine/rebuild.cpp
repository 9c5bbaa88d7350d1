#include "engine/rebuild.h"

#include "container/container.h"
#include "engine/delta.h"
#include "engine/file_crc.h"
#include "engine/script_reader.h"
#include "engine/version_match.h"
#include "format/crc.h"
#include "staging/backup_path.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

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
  files.wideDeltas = WideDeltasMarked();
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
// is no longer needed); after a failure the scratch output goes too, since the clean-up pass
// knows only staged files.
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
    std::uint32_t rebuiltCrc = LastDeltaOutput.crc;
    if (record.newWindowLength != 0)
      result = FileCrc(output, record.newWindowStart, record.newWindowLength, &rebuiltCrc);
    if (result == 0 && (rebuiltCrc != record.newCrc || LastDeltaOutput.count != record.newSize)) result = kMsgCrcMismatch;
    // The staged file reaches the disk before the commit relies on it.
    if (result == 0 && !FlushFile(output)) result = kMsgDiskFull;
  }
  CloseFile(input);
  CloseFile(output);
  if (chained) ForceDeleteFile(inputPath.c_str());
  if (result != 0 && !last && output != 0) ForceDeleteFile(outputPath->c_str());
  return result;
}

}  // namespace

MessageNumber RebuildNewFile(int group, bool* found) {
  const ScriptRecord& record = CurrentRecord;
  MessageNumber r = 0;
  // The first version found is rebuilt into the next, and so on, up to the new file.
  *found = false;
  std::string lastOutput;
  for (int i = 0; i < record.versionCount; ++i) {
    // An installed file that a rebuild found not to be the version may still have a copy of it
    // in the backup folder: the next round looks there.
    for (bool fromBackup = false, speculate = true;;) {
      std::string inputPath = lastOutput;
      FileHandle input = 0;
      Pending pending = Pending::kNone;
      const bool startedFromBackup = fromBackup;
      r = OpenVersionInput(i, *found, speculate, &fromBackup, &inputPath, &input, &pending);
      if (r != 0) return r;
      if (input == 0) break;
      std::string outputPath;
      r = RebuildFromVersion(group, i, input, inputPath, *found, &pending, &outputPath);
      if (r != 0) return r;
      if (pending == Pending::kRedo) {
        speculate = false;
        fromBackup = startedFromBackup;
        continue;
      }
      if (pending != Pending::kNotTheVersion) {
        *found = true;
        lastOutput = outputPath;
        break;
      }
      if (fromBackup) break;
      fromBackup = true;
    }
  }
  return 0;
}
