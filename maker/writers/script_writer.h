// Writes patch scripts byte for byte as the engine's script reader takes them; the layout is
// in format/script_layout.h. Records are encoded one by one into byte strings, so a group's
// records are simply their bytes back to back (and a test can splice in bytes of its own).
//
// The writer refuses only what the layout cannot hold (a ScriptString over 255 bytes, more
// old versions than a u16 counts, no location at all), so that tests can write damaged
// scripts with it. The applier's own limits (20 location groups, 20 old versions, runChunk
// of at least 1 (0 only for a wide delta, format/delta_layout.h), 1001 bytes per OpSetValue, a backupFolderName that passes
// IsSafeBackupFolderName, non-empty file names that pass IsSafeRelativeName) are the caller's
// to keep; BuildFolderPatch checks the names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/script_layout.h"

// Little-endian integers and ScriptStrings appended to `out`. AppendScriptString fails for a
// text over 255 bytes, leaving `out` as it was.
void AppendU8(std::string* out, std::uint8_t value);
void AppendU16(std::string* out, std::uint16_t value);
void AppendU32(std::string* out, std::uint32_t value);
bool AppendScriptString(std::string* out, const std::string& text, std::string* error);

struct ScriptLocation {
  std::uint8_t kind = kGivenFolder;  // LocationKind, or any other byte
  std::uint8_t otherFlagBits = 0;    // flag bits besides kMoreLocations, never read
  // Written for kRegistryPath only.
  std::uint32_t rootKey = 0;
  std::string subKey;
  std::string valueName;
};

// The five delta streams of one version (DeltaStream order), as the delta writer makes them
// and the script carries them; bit streams end with their last, partly used byte (unused high
// bits 0).
struct DeltaStreams {
  std::string numberStream;
  std::string bitsA;
  std::string bitsB;
  std::string runStream;
  std::string literalStream;
};

// The five stream lengths of a VersionHeader, cut to 32 bits (the writer refuses longer
// streams before it writes a header).
void SetStreamLengths(const DeltaStreams& streams, VersionHeader* header);

// One OldVersion: its header values and its streams, whose lengths go into the VersionHeader.
struct ScriptVersion : DeltaStreams {
  std::string oldName;  // empty: the record's fileName
  std::uint32_t oldCrc = 0;
  std::uint32_t oldSize = 0;
  std::uint16_t literalPeriod = 0;
  std::uint8_t deltaFlags = 0;  // kSpanOldPlusNew, kPlainLiterals
  std::uint8_t runChunk = 1;
  // Written only when the record has kHasCrcWindows.
  std::uint32_t windowStart = 0;
  std::uint32_t windowLength = 0;
};

struct PatchedFileRecord {
  std::uint32_t newCrc = 0;
  std::uint32_t newSize = 0;
  std::uint32_t newTime = 0;
  std::uint16_t reserved = 0;  // never read
  std::uint16_t flags = 0;     // kHasCrcWindows, kOptional, kQuiet; other bits never read
  // Written only with kHasCrcWindows.
  std::uint32_t newWindowStart = 0;
  std::uint32_t newWindowLength = 0;
  std::string fileName;
  std::vector<ScriptVersion> versions;  // oldest first
};

struct AddedFileRecord {
  std::string fileName;
  std::uint32_t fileTime = 0;  // DOS date-time; 0 keeps the file system's time
  std::uint16_t reserved = 0;  // never read
  std::string contents;        // dataLength is its size
};

struct ObsoleteFileRecord {
  std::string fileName;
};

// One operation of a registry block. kOpOpenKey writes rootKey and subKey, kOpSetValue writes
// valueName, valueType and data (its length first); any other code, kOpEnd included, is
// written as its one byte.
struct RegistryOperation {
  std::uint8_t code = kOpEnd;
  std::uint32_t rootKey = 0;
  std::string subKey;
  std::string valueName;
  std::uint32_t valueType = 0;
  std::string data;
};

struct RegistryBlockRecord {
  // The value that must exist before anything is written.
  std::uint32_t rootKey = 0;
  std::string subKey;
  std::string valueName;
  std::uint32_t trimCount = 0;  // read and not used
  std::uint8_t reserved = 0;    // read and not used
  std::vector<RegistryOperation> operations;  // the closing kOpEnd is added by the writer
};

// Each appends one whole record, kind byte first, to `out`; on failure `out` is unchanged and
// `error` says why.
bool AppendPatchedFile(std::string* out, const PatchedFileRecord& record, std::string* error);
bool AppendAddedFile(std::string* out, const AddedFileRecord& record, std::string* error);
bool AppendObsoleteFile(std::string* out, const ObsoleteFileRecord& record, std::string* error);
// blockLength is computed: every block byte up to and including the closing kOpEnd.
bool AppendRegistryBlock(std::string* out, const RegistryBlockRecord& record, std::string* error);

// One location record; `moreLocations` sets kMoreLocations.
bool AppendLocationRecord(std::string* out, const ScriptLocation& location, bool moreLocations,
                          std::string* error);

struct ScriptGroup {
  ScriptLocation location;
  std::string backupFolderName;
  std::string records;  // encoded records back to back, without the EndOfGroup byte
};

// A group body: backupFolderName, the records, EndOfGroup.
bool AppendGroupBody(std::string* out, const ScriptGroup& group, std::string* error);

// The whole script: every location record (chained by kMoreLocations), then every group body
// in order. Fails for an empty list of groups.
bool BuildScript(const std::vector<ScriptGroup>& groups, std::string* script, std::string* error);
