// What a run record holds, as values: what a successful run changed in one group's target
// root, so that an undo can take the installation back to what it was before. The bytes it is
// written as, and how a reader judges them, are in staging/run_record.h; the types sit here,
// below the state records, because the run collects the registry values it overwrites
// (state/staging_state.h) while the registry pass goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/record_kinds.h"

constexpr std::uint8_t kRecordedBefore = 1;  // a file stood at the target: it is in the backup folder
constexpr std::uint8_t kRecordedAfter = 2;   // the run left a file of its own at the target

// One file the run moved: its old version (size and CRC-32 of the whole file) went to the
// backup folder, and its new one (the same) took its place; an obsolete file has no new one,
// a file added where none stood no old one.
struct RecordedFile {
  RecordKind kind = RecordKind::kPatchedFile;  // the patch record's kind (IsFileRecord)
  std::uint8_t flags = 0;                      // kRecordedBefore, kRecordedAfter
  std::uint16_t created = 0;  // bytes of fileName naming the outermost folder the run made for it
  std::string fileName;
  std::uint32_t beforeSize = 0, beforeCrc = 0;
  std::uint32_t afterSize = 0, afterCrc = 0;
};

// A registry value as it was before the run's registry pass wrote it: its type and data, or
// absent.
struct RecordedValue {
  std::uint32_t rootKey = 0;
  std::string subKey, valueName;
  bool existed = false;
  std::uint32_t type = 0;
  std::string data;
};

// The most data of one recorded value. A value that held more before the run is not recorded:
// an undo leaves it as the run wrote it.
constexpr std::uint32_t kMaxRecordedValueData = 65536;

struct RunRecord {
  // The patch that made it: the CRC register and size of its extracted body.
  std::uint32_t patchBodyCrc = 0, patchBodySize = 0;
  std::uint8_t group = 0;
  std::string backupFolderName;
  std::vector<RecordedFile> files;
  std::vector<RecordedValue> values;
};
