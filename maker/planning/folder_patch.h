// Builds a patch script from folders: one or more old versions of a set of files (oldest
// first) and the new version. A file of the new folder that some old folder has becomes a
// PatchedFile with one old version per distinct old content (oldest first, each delta turning
// it into the next distinct one and the last into the new file); a new file that no old folder
// has becomes an AddedFile, and so does one that some old folder lacks, unless it is optional
// (a PatchedFile would end the run with kMsgRequiredFileFailed where it is missing); a file
// the old folders have and the new one has not becomes an ObsoleteFile. Files identical in
// every folder are left out. An old version that the applier would take for the new file or for an earlier
// version (same size, same CRC outside that one's window) is left out as well.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "format/record_kinds.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/writers/script_writer.h"

// Fills `version`'s streams and header choices for the delta from `oldBytes` to `newBytes`
// (oldCrc, oldSize and oldName are set by the caller).
using VersionEncoder = bool (*)(const std::string& oldBytes, const std::string& newBytes,
                                const DeltaEncodeOptions& options, ScriptVersion* version,
                                std::string* error);

// Called now and then while a file's deltas are encoded: its name (relative, '\' separated,
// UTF-8), the new bytes encoded so far and their total, summed over the file's old versions.
using FolderPatchProgress =
    std::function<void(const std::string& name, std::uint64_t done, std::uint64_t total)>;

struct FolderPatchOptions {
  std::vector<std::string> oldFolders;  // oldest first
  std::string newFolder;
  std::string backupFolderName = "BACKUP";
  // Where the files live at the user's end: the folder the user picks, or (--install-path) the
  // folder a registry value names. Strings in Big5.
  ScriptLocation location;
  VersionEncoder encoder = nullptr;
  FolderPatchProgress progress;  // may be empty
};

// A CRC exclusion window: bytes [start, start + length) that may differ between installs.
struct CrcWindow {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

// How one file of a group goes into the patch; a file without settings gets the defaults.
struct FileSettings {
  bool optional = false;  // kOptional: a target with no known version of it is passed over
  bool quiet = false;     // kQuiet: ... without the warning line (with optional only)
  bool whole = false;     // an AddedFile even where old versions have it
  bool leaveOut = false;  // no record at all: neither patched, added nor obsolete
  // With windows, every CRC leaves out its window and the delta of each old version never
  // reads that version's window. oldWindows has one entry per old folder of the group.
  bool hasWindows = false;
  CrcWindow newWindow;
  std::vector<CrcWindow> oldWindows;
  // Empty, or one entry per old folder of the group: the name (relative, '\' separated, UTF-8)
  // of the file of that folder this one is patched from, in place of its own name and of the
  // search for a moved file; an empty entry leaves that folder to the usual way. fromAt says
  // where each was given (a manifest's JSON path), for errors.
  std::vector<std::string> from;
  std::vector<std::string> fromAt;
};

// One location group: where its files live at the user's end and what it carries.
struct PatchGroup {
  ScriptLocation location;                  // strings in the ANSI code page (Big5)
  std::string backupFolderName = "BACKUP";  // ANSI code page
  std::vector<std::string> oldFolders;      // oldest first; may be empty (only added files)
  std::string newFolder;
  // By name relative to the folders, '\' separated, as the file system spells it (UTF-8).
  std::map<std::string, FileSettings> files;
  std::vector<RegistryBlockRecord> registryBlocks;  // after the group's file records
};

// Everything one script is built from: 1 to 20 groups, in script order.
struct PatchPlan {
  std::vector<PatchGroup> groups;
  VersionEncoder encoder = nullptr;
  FolderPatchProgress progress;  // may be empty
};

// What went into the script, per file, for the maker's summary.
struct FolderPatchEntry {
  int group = 0;     // index of the location group
  std::string name;  // relative, '\' separated; for a registry block its condition value
  RecordKind kind = RecordKind::kPatchedFile;
  int versions = 0;
  std::uint64_t newSize = 0;
  std::uint64_t patchBytes = 0;  // bytes of the record in the script
  std::uint64_t scriptOffset = 0;  // where the record starts in the script
  // A patched file's old versions found under other names than its own: those names,
  // relative and '\' separated, oldest version first, each once.
  std::vector<std::string> movedFrom;
  bool wideDelta = false;  // one of its deltas is a wide one (format/delta_layout.h)
};

// The feature bits the deltas of these records need in the integrity record:
// kFeatureWideDelta when one of them is wide, else 0.
std::uint32_t DeltaFeatures(const std::vector<FolderPatchEntry>& entries);

// One group of old folders and a new folder, the backup folder name, the given folder as root.
bool BuildFolderPatch(const FolderPatchOptions& options, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error);
// Every group of the plan into one script. File names go into the script in Big5: a name
// that Big5 cannot hold, that is longer than 255 bytes there or that Windows cannot hold
// (windows_names.h) is refused, and so is a backup folder name that Windows cannot hold.
bool BuildFolderPatch(const PatchPlan& plan, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error);

// Names are matched as Windows matches them (FoldedPath of their Big5 form): a file renamed
// only in letter case is the same file (patched under its new name), two names of one folder
// that Windows takes for one are refused, and so are two groups on one root (see RootIdentity)
// with a record for one file. All names are checked before any file is diffed.
//
// Moved files: for a new file that an old folder has not under its name, that folder's files
// which the new folder no longer has are looked at (those left out excepted), and the file is
// patched from the one of the same contents, else from the one that resembles it most
// (similarity.h); with none close enough it is missing there, as before. Each old folder is
// matched on its own, and two new files may come from one old file. The old file stays an
// obsolete record, moved to the backup folder at the commit, after every file is rebuilt.
// FileSettings::from names the source instead. Old and new files that a delta is made of are
// refused from their sizes before anything is read when the old one reaches 2 GiB or the new
// one 4 GiB - 1 bytes; a pair that together reaches 2 GiB gets a wide delta.

// A text that two locations give alike exactly when the applier resolves them to one root:
// every given folder is the folder the user picks, every Windows folder location the Windows
// folder, every System folder location the System folder; registry locations are alike when
// their root key, key and value name are (key and value names in any letter case).
std::string RootIdentity(const ScriptLocation& location);

// A file's last-write time as a DOS date-time in local time; 0 when it cannot be expressed.
std::uint32_t DosDateTimeOf(const std::string& path);
