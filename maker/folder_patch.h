// Builds a patch script from folders: one or more old versions of a set of files (oldest
// first) and the new version. A file of the new folder that some old folder has becomes a
// PatchedFile with one old version per distinct old content (oldest first, each delta turning
// it into the next distinct one and the last into the new file); a new file that no old folder
// has becomes an AddedFile; a file the old folders have and the new one has not becomes an
// ObsoleteFile. Files identical in every folder are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maker/delta_encoder.h"
#include "maker/script_writer.h"

// Fills `version`'s streams and header choices for the delta from `oldBytes` to `newBytes`
// (oldCrc, oldSize and oldName are set by the caller).
using VersionEncoder = bool (*)(const std::string& oldBytes, const std::string& newBytes,
                                const DeltaEncodeOptions& options, ScriptVersion* version,
                                std::string* error);

struct FolderPatchOptions {
  std::vector<std::string> oldFolders;  // oldest first
  std::string newFolder;
  std::string backupFolderName = "BACKUP";
  VersionEncoder encoder = nullptr;
};

// What went into the script, per file, for the maker's summary.
struct FolderPatchEntry {
  std::string name;  // relative, '\' separated
  char kind = 'P';   // 'P' patched, 'A' added, 'O' obsolete
  int versions = 0;
  std::uint64_t newSize = 0;
  std::uint64_t patchBytes = 0;  // bytes of the record in the script
};

bool BuildFolderPatch(const FolderPatchOptions& options, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error);

// A file's last-write time as a DOS date-time in local time; 0 when it cannot be expressed.
std::uint32_t DosDateTimeOf(const std::string& path);
