#include "maker/planning/folder_patch.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>

#include "engine/script_reader.h"
#include "format/container_layout.h"
#include "format/crc.h"
#include "format/delta_layout.h"
#include "format/script_layout.h"
#include "maker/planning/input_files.h"
#include "maker/planning/script_text.h"
#include "maker/planning/similarity.h"
#include "maker/planning/windows_names.h"
#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/tool_platform.h"

namespace fs = std::filesystem;

namespace {

// Relative path of every regular file below `folder` (ListRegularFiles), with '\' separators.
bool ListFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  if (!ListRegularFiles(folder, names, error)) return false;
  for (std::string& name : *names) {
    if (name.find('\\') != std::string::npos) {
      *error = "the file name \"" + name + "\" in " + folder + " cannot go into a patch: Windows " +
               "takes the character \"\\\" for a folder separator";
      return false;
    }
    std::replace(name.begin(), name.end(), '/', '\\');
  }
  return true;
}

std::string OnDisk(const std::string& folder, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return PathInFolder(folder, name);
}

bool ReadContents(const std::string& path, std::string* bytes, std::string* error) {
  ReadProblem problem;
  if (ReadWholeFile(path, 0xFFFFFFFFu, bytes, &problem)) return true;
  if (problem.kind == ReadProblem::kTooLarge)
    *error = path + " is 4 GiB or larger (" + std::to_string(problem.size) +
             " bytes); the patch format holds smaller files only";
  else if (problem.kind == ReadProblem::kGrewPastLimit)
    *error = path + " is 4 GiB or larger; the patch format holds smaller files only";
  else
    *error = "cannot read " + path;
  return false;
}

std::uint32_t CrcOf(const std::string& bytes) {
  return CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size());
}

}  // namespace

std::uint32_t DosDateTimeOf(const std::string& path) {
  std::uint32_t stamp = 0;
  return GetPathDosTime(NativePath(path), &stamp) ? stamp : 0;
}

namespace {

// CRC register of `bytes` without the window, as the applier's FileCrc takes it.
std::uint32_t CrcOutside(const std::string& bytes, const CrcWindow& window) {
  if (window.length == 0) return CrcOf(bytes);
  const std::size_t start = std::min<std::size_t>(window.start, bytes.size());
  const std::size_t end = std::min<std::size_t>(std::uint64_t{window.start} + window.length, bytes.size());
  const std::uint32_t head = CrcUpdate(kCrcRegisterStart, bytes.data(), start);
  return CrcUpdate(head, bytes.data() + end, bytes.size() - end);
}

bool WindowFits(const CrcWindow& window, const std::string& bytes, const std::string& path,
                std::string* error) {
  if (window.length == 0 || std::uint64_t{window.start} + window.length <= bytes.size()) return true;
  *error = path + ": the exclusion window " + std::to_string(window.start) + "+" +
           std::to_string(window.length) + " goes past the end of the file (" +
           std::to_string(bytes.size()) + " bytes)";
  return false;
}

}  // namespace

std::string RootIdentity(const ScriptLocation& location) {
  switch (location.kind) {
    case kGivenFolder: return "given";
    case kWindowsFolder: return "windows";
    case kSystemFolder: return "system";
    case kRegistryPath:
      return "registry " + std::to_string(location.rootKey) + " " + FoldedPath(location.subKey) + "\\" +
             FoldedPath(location.valueName);
    default: return "kind " + std::to_string(location.kind);
  }
}

namespace {

// The folder a location stands for, in words for messages.
std::string RootInWords(const ScriptLocation& location) {
  switch (location.kind) {
    case kGivenFolder: return "the folder the user picks";
    case kWindowsFolder: return "the Windows folder";
    case kSystemFolder: return "the System folder";
    default: {
      std::string key, value;
      if (!ShownTextOf(location.subKey, &key)) key = location.subKey;
      if (!ShownTextOf(location.valueName, &value)) value = location.valueName;
      return "the folder of the registry value \"" + value + "\" of " + key;
    }
  }
}

// The files of one folder by the key Windows finds them under (FoldedPath of the Big5 name).
struct FolderListing {
  std::string folder;
  std::vector<std::string> names;  // UTF-8, '\' separated, sorted
  std::map<std::string, std::string> byKey;  // key -> name
  bool Has(const std::string& key) const { return byKey.count(key) != 0; }
  const std::string& NameOf(const std::string& key) const { return byKey.at(key); }
};

// Lists a folder, refuses names that Windows cannot hold or would take for one (two files, or
// folders on the way to them, that differ in letter case only), and keys every name.
bool ListFolderAsWindows(const std::string& folder, FolderListing* listing, std::string* error) {
  listing->folder = folder;
  if (!ListFiles(folder, &listing->names, error)) return false;
  SpellingsByKey spelled;  // a name and every folder on its way
  for (const std::string& name : listing->names) {
    std::string big5;
    if (!ScriptNameOf(name, "the file name", &big5, error)) {
      *error += " (in " + folder + ")";
      return false;
    }
    for (const std::size_t end : ComponentEnds(big5)) {
      const std::string prefix = big5.substr(0, end);
      std::string earlier;
      if (!spelled.Take(FoldedPath(prefix), prefix, &earlier)) {
        std::string one, other;
        if (!ShownTextOf(earlier, &one)) one = earlier;
        if (!ShownTextOf(prefix, &other)) other = prefix;
        *error = "the folder " + folder + " holds both \"" + one + "\" and \"" + other +
                 "\", which differ only in letter case: Windows takes them for one";
        return false;
      }
    }
    listing->byKey[FoldedPath(big5)] = name;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(NativePath(OnDisk(folder, name)), ec);
    if (!ec && size >= (std::uintmax_t{1} << 32)) {
      *error = OnDisk(folder, name) + " is 4 GiB or larger (" + std::to_string(size) +
               " bytes); the patch format holds smaller files only";
      return false;
    }
  }
  return true;
}

// A name that is a file in one folder and a folder in the other cannot be patched: the engine
// would have to put a folder where a file is (or the other way round) in one commit. The
// error names both folders and a file below the folder. Names are compared by their keys.
bool FileBecomesFolder(const FolderListing& old, const FolderListing& fresh, std::string* error) {
  // Each side's folders (every proper prefix of a key that ends at a separator), with a file
  // inside. A key is Big5 (see ComponentEnds).
  auto foldersOf = [](const FolderListing& listing) {
    std::map<std::string, std::string> folders;
    for (const auto& [key, name] : listing.byKey) {
      const std::vector<std::size_t> ends = ComponentEnds(key);
      for (std::size_t c = 0; c + 1 < ends.size(); ++c) folders.emplace(key.substr(0, ends[c]), name);
    }
    return folders;
  };
  const std::map<std::string, std::string> oldFolders = foldersOf(old), newFolders = foldersOf(fresh);
  for (const auto& [key, name] : old.byKey)
    if (const auto it = newFolders.find(key); it != newFolders.end()) {
      *error = "\"" + name + "\" is a file in the old folder " + old.folder + " and a folder in the new folder " +
               fresh.folder + " (it holds \"" + it->second + "\"): a patch cannot turn a file into a folder; "
               "rename one of them";
      return false;
    }
  for (const auto& [key, name] : fresh.byKey)
    if (const auto it = oldFolders.find(key); it != oldFolders.end()) {
      *error = "\"" + name + "\" is a folder in the old folder " + old.folder + " (it holds \"" + it->second +
               "\") and a file in the new folder " + fresh.folder + ": a patch cannot turn a folder into a file; "
               "rename one of them";
      return false;
    }
  return true;
}

// A file name as the script carries it: Big5, at most 255 bytes, a name Windows holds.
bool ScriptName(const std::string& name, std::string* big5, std::string* error) {
  return ScriptNameOf(name, "the file name", big5, error);
}

struct OldVersionBytes {
  std::string oldName;     // Big5, as the script carries it; empty: the file's own name
  std::string sourceName;  // with oldName: the name in the old folder, UTF-8
  std::string bytes;
  CrcWindow window;
  std::uint32_t crc = 0;
};

// A group's folders as listed, its settings by key and its obsolete files.
struct GroupListing {
  FolderListing newFolder;
  std::vector<FolderListing> oldFolders;
  std::map<std::string, const FileSettings*> settings;  // by key
  // Files that old folders have and the new one has not, not left out: key -> the name as the
  // latest old folder that has it spells it.
  std::map<std::string, std::string> obsolete;
  // Per old folder: new key -> the name there of the file it is patched from, where that is
  // not the file's own (found moved, or named by FileSettings::from).
  std::vector<std::map<std::string, std::string>> moved;

  const FileSettings& SettingsOf(const std::string& key) const {
    static const FileSettings kDefaults;
    const auto it = settings.find(key);
    return it == settings.end() ? kDefaults : *it->second;
  }
  // The name in old folder `v` of the file the new file of `key` is patched from, or null.
  const std::string* SourceIn(std::size_t v, const std::string& key) const {
    if (const auto it = moved[v].find(key); it != moved[v].end()) return &it->second;
    return oldFolders[v].Has(key) ? &oldFolders[v].NameOf(key) : nullptr;
  }
  // Whether FileSettings::from names the source of `key` in old folder `v`.
  bool FromGiven(std::size_t v, const std::string& key) const {
    const FileSettings& s = SettingsOf(key);
    return !s.from.empty() && !s.from[v].empty();
  }
};

// The sources that FileSettings::from names, each a file of its old folder.
bool ResolveFromNames(const PatchGroup& group, GroupListing* listing, std::string* error) {
  for (const auto& [name, settings] : group.files) {
    if (settings.from.empty()) continue;
    const std::string key = WindowsKeyOf(name);
    if (!listing->newFolder.Has(key)) {
      *error = settings.fromAt[0] + ": \"" + name + "\" is no file of the new folder " + group.newFolder +
               ", so nothing is patched from another file";
      return false;
    }
    for (std::size_t v = 0; v < settings.from.size() && v < group.oldFolders.size(); ++v) {
      if (settings.from[v].empty()) continue;
      std::string big5;
      if (!ScriptName(settings.from[v], &big5, error)) return false;
      const std::string fromKey = FoldedPath(big5);
      if (!listing->oldFolders[v].Has(fromKey)) {
        *error = settings.fromAt[v] + ": \"" + settings.from[v] + "\" is no file of the old folder " +
                 group.oldFolders[v];
        return false;
      }
      if (fromKey != key) listing->moved[v][key] = listing->oldFolders[v].NameOf(fromKey);
    }
  }
  return true;
}

// The size of the file at `path` as the file system gives it (0 when it gives none).
std::uint64_t SizeOnDisk(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(NativePath(path), ec);
  return ec ? 0 : size;
}

// The most a delta is made from and to: files below 4 GiB - 1 bytes, the most a delta's sizes
// hold (the all-ones length is the engine's failed one); a pair that together reaches 2 GiB
// gets a wide delta. An old file that large is looked up in the encoder's sampled index.
constexpr std::uint64_t kMaxDeltaOld = 0xFFFFFFFE;
constexpr std::uint64_t kMaxDeltaNew = 0xFFFFFFFE;

// Why a delta between files of these sizes cannot be made, or "": they differ (so the files
// must be diffed) and one passes its limit. Files of one size may be alike, which only reading
// them tells; the encoder refuses those that are not.
const char* PairProblem(std::uint64_t oldSize, std::uint64_t newSize) {
  if (oldSize == newSize) return "";
  if (oldSize > kMaxDeltaOld) return "the old file is 4 GiB - 1 bytes or larger, more than a delta reads";
  if (newSize > kMaxDeltaNew) return "the new file is 4 GiB - 1 bytes or larger, more than a delta rebuilds";
  return "";
}

bool PairTooLarge(std::uint64_t oldSize, std::uint64_t newSize) { return *PairProblem(oldSize, newSize) != '\0'; }

// A SourceFilter: no delta can be made from `old` to `fresh`.
bool TooLargeForADelta(const ContentSketch& old, const ContentSketch& fresh) {
  return PairTooLarge(old.size, fresh.size);
}

// Every delta the group needs between files of different sizes fits, told from the sizes
// alone, before any file is read.
bool CheckDeltaSizes(const PatchGroup& group, const GroupListing& listing, std::string* error) {
  for (const auto& [key, name] : listing.newFolder.byKey) {
    const FileSettings& settings = listing.SettingsOf(key);
    if (settings.leaveOut || settings.whole) continue;
    const std::string newPath = OnDisk(group.newFolder, name);
    for (std::size_t v = 0; v < group.oldFolders.size(); ++v) {
      const std::string* source = listing.SourceIn(v, key);
      if (source == nullptr) continue;
      const std::string oldPath = OnDisk(group.oldFolders[v], *source);
      const char* problem = PairProblem(SizeOnDisk(oldPath), SizeOnDisk(newPath));
      if (*problem == '\0') continue;
      *error = oldPath + " and " + newPath + ": " + problem;
      return false;
    }
  }
  return true;
}

// The sketches of the files of `names` in `folder`, in that order.
bool SketchFiles(const std::string& folder, const std::vector<std::string>& names,
                 std::vector<ContentSketch>* sketches, std::string* error) {
  for (const std::string& name : names) {
    std::string bytes;
    if (!ReadContents(OnDisk(folder, name), &bytes, error)) return false;
    sketches->push_back(SketchOf(bytes));
  }
  return true;
}

// For each new file that old folder `v` has not under its name (and no FileSettings::from
// names a source for), the file of that folder it came from, if any: see ChooseSource. The
// candidates are the folder's files that are not left out: those the new folder no longer
// has, and those it keeps under their names (a copy of a kept file, a variant of one), save
// a kept file with windows, whose bytes in them differ from one installation to the next,
// and an optional one, which an installation may lack.
// The applier reads every source in the test pass, before the commit changes any file, so a
// source that is itself patched or moved aside is read as installed. A pair too large for a
// delta is never chosen. `newSketches` keeps the new files' sketches by key.
bool MatchMovedIn(const PatchGroup& group, std::size_t v, GroupListing* listing,
                  std::map<std::string, ContentSketch>* newSketches, std::string* error) {
  const FolderListing& old = listing->oldFolders[v];
  std::vector<std::string> candidates;
  for (const std::string& name : old.names) {
    const std::string key = WindowsKeyOf(name);
    const FileSettings& settings = listing->SettingsOf(key);
    const bool kept = listing->newFolder.Has(key);
    if (settings.leaveOut || (kept && (settings.hasWindows || settings.optional))) continue;
    candidates.push_back(name);
  }
  if (candidates.empty()) return true;
  std::vector<ContentSketch> oldSketches;
  for (const std::string& name : listing->newFolder.names) {
    const std::string key = WindowsKeyOf(name);
    const FileSettings& settings = listing->SettingsOf(key);
    if (old.Has(key) || listing->FromGiven(v, key) || settings.leaveOut || settings.whole) continue;
    if (oldSketches.empty() && !SketchFiles(group.oldFolders[v], candidates, &oldSketches, error)) return false;
    if (newSketches->count(key) == 0) {
      std::vector<ContentSketch> one;
      if (!SketchFiles(group.newFolder, {name}, &one, error)) return false;
      (*newSketches)[key] = std::move(one[0]);
    }
    const int chosen = ChooseSource(newSketches->at(key), oldSketches, TooLargeForADelta);
    if (chosen >= 0) listing->moved[v][key] = candidates[static_cast<std::size_t>(chosen)];
  }
  return true;
}

// Every old folder's moved files, each folder on its own.
bool FindMovedFiles(const PatchGroup& group, GroupListing* listing, std::string* error) {
  std::map<std::string, ContentSketch> newSketches;
  for (std::size_t v = 0; v < group.oldFolders.size(); ++v)
    if (!MatchMovedIn(group, v, listing, &newSketches, error)) return false;
  return true;
}

bool ListGroup(const PatchGroup& group, GroupListing* listing, std::string* error) {
  if (!ListFolderAsWindows(group.newFolder, &listing->newFolder, error)) return false;
  listing->oldFolders.resize(group.oldFolders.size());
  for (std::size_t v = 0; v < group.oldFolders.size(); ++v)
    if (!ListFolderAsWindows(group.oldFolders[v], &listing->oldFolders[v], error)) return false;
  for (const FolderListing& old : listing->oldFolders)
    if (!FileBecomesFolder(old, listing->newFolder, error)) return false;
  SpellingsByKey settingsNames;  // the names the settings are given for
  for (const auto& [name, settings] : group.files) {
    std::string big5;
    if (!ScriptName(name, &big5, error)) return false;
    const std::string key = FoldedPath(big5);
    if (std::string earlier; !settingsNames.Take(key, name, &earlier)) {
      *error = "settings are given for \"" + earlier + "\" and for \"" + name +
               "\", which Windows takes for one file";
      return false;
    }
    bool found = listing->newFolder.Has(key);
    for (std::size_t v = 0; v < group.oldFolders.size() && !found; ++v) found = listing->oldFolders[v].Has(key);
    if (!found) {
      *error = "settings are given for \"" + name + "\", which neither the new folder " +
               group.newFolder + " nor an old folder has";
      return false;
    }
    if (settings.hasWindows && settings.oldWindows.size() != group.oldFolders.size()) {
      *error = "\"" + name + "\" has " + std::to_string(settings.oldWindows.size()) +
               " old exclusion windows for " + std::to_string(group.oldFolders.size()) +
               " old folders";
      return false;
    }
    listing->settings[key] = &settings;
  }
  for (const FolderListing& old : listing->oldFolders)
    for (const auto& [key, name] : old.byKey)
      if (!listing->newFolder.Has(key) && !listing->SettingsOf(key).leaveOut) listing->obsolete[key] = name;
  listing->moved.resize(group.oldFolders.size());
  return ResolveFromNames(group, listing, error) && CheckDeltaSizes(group, *listing, error);
}

// What a file of the new folder needs, read but not yet diffed: its bytes and CRC, and its old
// versions, oldest first, as the applier tells them apart (a copy that it would find already
// new, or take for a version kept before, needs no delta of its own).
struct NewFilePlan {
  std::string newPath;
  std::string newBytes;
  CrcWindow newWindow;
  std::uint32_t newCrc = 0;
  std::vector<OldVersionBytes> olds;
  bool inSomeOld = false, inEveryOld = true;
  bool needed = false;                        // false: already new wherever it is
  RecordKind kind = RecordKind::kAddedFile;  // when needed: kAddedFile or kPatchedFile
};

bool PlanNewFile(const PatchGroup& group, const GroupListing& listing, const std::string& key,
                 NewFilePlan* plan, std::string* error) {
  const FileSettings& settings = listing.SettingsOf(key);
  plan->newPath = OnDisk(group.newFolder, listing.newFolder.NameOf(key));
  if (!ReadContents(plan->newPath, &plan->newBytes, error)) return false;
  plan->newWindow = settings.hasWindows ? settings.newWindow : CrcWindow();
  if (!WindowFits(plan->newWindow, plan->newBytes, plan->newPath, error)) return false;
  plan->newCrc = CrcOutside(plan->newBytes, plan->newWindow);
  for (std::size_t v = 0; v < group.oldFolders.size(); ++v) {
    const std::string* source = listing.SourceIn(v, key);
    if (source == nullptr) {
      plan->inEveryOld = false;
      continue;
    }
    plan->inSomeOld = true;
    if (settings.whole) continue;
    OldVersionBytes old;
    if (WindowsKeyOf(*source) != key) {
      if (!ScriptName(*source, &old.oldName, error)) return false;
      old.sourceName = *source;
    }
    const std::string oldPath = OnDisk(group.oldFolders[v], *source);
    if (!ReadContents(oldPath, &old.bytes, error)) return false;
    old.window = settings.hasWindows ? settings.oldWindows[v] : CrcWindow();
    if (!WindowFits(old.window, old.bytes, oldPath, error)) return false;
    // The applier finds the file new where it looks first, under its own name; a copy under
    // another name needs its version all the same.
    if (old.oldName.empty() && old.bytes.size() == plan->newBytes.size() &&
        CrcOutside(old.bytes, plan->newWindow) == plan->newCrc)
      continue;
    bool known = false;
    for (const OldVersionBytes& kept : plan->olds)
      known = known || (kept.oldName == old.oldName && kept.bytes.size() == old.bytes.size() &&
                        CrcOutside(old.bytes, kept.window) == kept.crc);
    if (known) continue;
    old.crc = CrcOutside(old.bytes, old.window);
    plan->olds.push_back(std::move(old));
  }
  if (!plan->inSomeOld || settings.whole || (!plan->inEveryOld && !settings.optional)) {
    plan->needed = true;
    plan->kind = RecordKind::kAddedFile;
  } else if (!plan->olds.empty()) {
    plan->needed = true;
    plan->kind = RecordKind::kPatchedFile;
  }
  return true;
}

// Whether the group has a record for the file of this key (patched, added or obsolete).
bool HasRecord(const PatchGroup& group, const GroupListing& listing, const std::string& key, bool* has,
               std::string* error) {
  *has = false;
  if (listing.SettingsOf(key).leaveOut) return true;
  if (!listing.newFolder.Has(key)) {
    *has = listing.obsolete.count(key) != 0;
    return true;
  }
  NewFilePlan plan;
  if (!PlanNewFile(group, listing, key, &plan, error)) return false;
  *has = plan.needed;
  return true;
}

// What a group's records are made with: the encoder and the progress report.
struct RecordMaking {
  int groupIndex = 0;
  VersionEncoder encoder = nullptr;
  const FolderPatchProgress* progress = nullptr;
};

// The summary entry of the record that starts at `before` in `records` and ends at its end.
FolderPatchEntry EntryOf(int groupIndex, const std::string& name, RecordKind kind, std::size_t before,
                         const std::string& records) {
  FolderPatchEntry entry;
  entry.group = groupIndex;
  entry.name = name;
  entry.kind = kind;
  entry.patchBytes = records.size() - before;
  entry.scriptOffset = before;
  return entry;
}

bool AppendAddedRecord(const std::string& scriptName, const NewFilePlan& plan, std::string* records,
                       std::string* error) {
  AddedFileRecord added;
  added.fileName = scriptName;
  added.fileTime = DosDateTimeOf(plan.newPath);
  added.contents = plan.newBytes;
  return AppendAddedFile(records, added, error);
}

// The deltas of a patched file, oldest version first: each turns its version into the next
// distinct one, the last into the new file. Progress counts the bytes of every delta's target.
bool EncodeVersions(const std::string& name, const NewFilePlan& plan, const RecordMaking& making,
                    PatchedFileRecord* patched, std::string* error) {
  const std::vector<OldVersionBytes>& olds = plan.olds;
  const FolderPatchProgress& progress = *making.progress;
  auto targetOf = [&](std::size_t i) -> const std::string& {
    return i + 1 < olds.size() ? olds[i + 1].bytes : plan.newBytes;
  };
  std::uint64_t total = 0, finished = 0;
  for (std::size_t i = 0; i < olds.size(); ++i) total += targetOf(i).size();
  for (std::size_t i = 0; i < olds.size(); ++i) {
    const std::string& next = targetOf(i);
    DeltaEncodeOptions encodeOptions;
    if (progress) {
      encodeOptions.progress = [&](std::uint64_t done) { progress(name, finished + done, total); };
      progress(name, finished, total);
    }
    encodeOptions.avoidStart = olds[i].window.length ? olds[i].window.start : 0;
    encodeOptions.avoidLength = olds[i].window.length;
    ScriptVersion version;
    if (!making.encoder(olds[i].bytes, next, encodeOptions, &version, error)) return false;
    version.oldName = olds[i].oldName;
    version.oldCrc = olds[i].crc;
    version.oldSize = static_cast<std::uint32_t>(olds[i].bytes.size());
    version.windowStart = olds[i].window.start;
    version.windowLength = olds[i].window.length;
    patched->versions.push_back(std::move(version));
    finished += next.size();
  }
  if (progress) progress(name, total, total);
  return true;
}

bool AppendPatchedRecord(const std::string& name, const std::string& scriptName, const FileSettings& settings,
                         const NewFilePlan& plan, const RecordMaking& making, std::string* records,
                         bool* wide, std::string* error) {
  if (plan.olds.size() > kMaxOldVersions) {
    *error = name + " has " + std::to_string(plan.olds.size()) +
             " distinct old versions; a patch carries at most 20 per file";
    return false;
  }
  PatchedFileRecord patched;
  patched.fileName = scriptName;
  patched.newCrc = plan.newCrc;
  patched.newSize = static_cast<std::uint32_t>(plan.newBytes.size());
  patched.newTime = DosDateTimeOf(plan.newPath);
  if (settings.hasWindows) patched.flags |= kHasCrcWindows;
  if (settings.optional) patched.flags |= kOptional;
  if (settings.quiet) patched.flags |= kQuiet;
  patched.newWindowStart = plan.newWindow.start;
  patched.newWindowLength = plan.newWindow.length;
  if (!EncodeVersions(name, plan, making, &patched, error)) return false;
  for (const ScriptVersion& version : patched.versions)
    if (version.runChunk == kWideDeltaRunChunk) *wide = true;
  return AppendPatchedFile(records, patched, error);
}

// A record for every file of the new folder that needs one (added or patched), in name order.
bool AppendNewFileRecords(const PatchGroup& group, const GroupListing& listing, const RecordMaking& making,
                          std::string* records, std::vector<FolderPatchEntry>* entries, std::string* error) {
  for (const std::string& name : listing.newFolder.names) {
    // Big5 holds every name here: ListGroup refused those it cannot.
    const std::string key = WindowsKeyOf(name);
    const FileSettings& settings = listing.SettingsOf(key);
    if (settings.leaveOut) continue;
    std::string scriptName;
    if (!ScriptName(name, &scriptName, error)) return false;
    NewFilePlan plan;
    if (!PlanNewFile(group, listing, key, &plan, error)) return false;
    if (!plan.needed) continue;  // already new wherever it is: nothing to do
    const std::size_t before = records->size();
    bool wide = false;
    const bool appended = plan.kind == RecordKind::kAddedFile
                              ? AppendAddedRecord(scriptName, plan, records, error)
                              : AppendPatchedRecord(name, scriptName, settings, plan, making, records, &wide, error);
    if (!appended) return false;
    FolderPatchEntry entry = EntryOf(making.groupIndex, name, plan.kind, before, *records);
    entry.wideDelta = wide;
    entry.newSize = plan.newBytes.size();
    if (plan.kind == RecordKind::kPatchedFile) entry.versions = static_cast<int>(plan.olds.size());
    for (const OldVersionBytes& old : plan.olds)
      if (!old.oldName.empty() && std::find(entry.movedFrom.begin(), entry.movedFrom.end(), old.sourceName) ==
                                      entry.movedFrom.end())
        entry.movedFrom.push_back(old.sourceName);
    entries->push_back(entry);
  }
  return true;
}

// Files that the old versions have and the new one has not, under one spelling each.
bool AppendObsoleteRecords(const GroupListing& listing, int groupIndex, std::string* records,
                           std::vector<FolderPatchEntry>* entries, std::string* error) {
  std::vector<std::string> obsolete;
  for (const auto& [key, name] : listing.obsolete) obsolete.push_back(name);
  std::sort(obsolete.begin(), obsolete.end());
  for (const std::string& name : obsolete) {
    std::string scriptName;
    if (!ScriptName(name, &scriptName, error)) return false;
    const std::size_t before = records->size();
    if (!AppendObsoleteFile(records, ObsoleteFileRecord{scriptName}, error)) return false;
    entries->push_back(EntryOf(groupIndex, name, RecordKind::kObsoleteFile, before, *records));
  }
  return true;
}

bool AppendRegistryRecords(const PatchGroup& group, int groupIndex, std::string* records,
                           std::vector<FolderPatchEntry>* entries, std::string* error) {
  for (const RegistryBlockRecord& block : group.registryBlocks) {
    const std::size_t before = records->size();
    if (!AppendRegistryBlock(records, block, error)) return false;
    std::string name;
    ShownTextOf(block.subKey + "\\" + block.valueName, &name);
    entries->push_back(EntryOf(groupIndex, name, RecordKind::kRegistryBlock, before, *records));
  }
  return true;
}

// A group's records in script order: its new folder's files, its obsolete files, its
// registry blocks.
bool BuildGroupRecords(const PatchGroup& group, const GroupListing& listing, int groupIndex, VersionEncoder encoder,
                       const FolderPatchProgress& progress, std::string* records, std::vector<FolderPatchEntry>* entries,
                       std::string* error) {
  const RecordMaking making{groupIndex, encoder, &progress};
  return AppendNewFileRecords(group, listing, making, records, entries, error) &&
         AppendObsoleteRecords(listing, groupIndex, records, entries, error) &&
         AppendRegistryRecords(group, groupIndex, records, entries, error);
}

// `text` as an error of group `g`: with the group's number when the plan has several.
std::string InGroup(const PatchPlan& plan, std::size_t g, const std::string& text) {
  return plan.groups.size() > 1 ? "group " + std::to_string(g) + ": " + text : text;
}

// Every group's backup folder name must be one Windows holds and the applier takes.
bool CheckBackupFolderNames(const PatchPlan& plan, std::string* error) {
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    const std::string& name = plan.groups[g].backupFolderName;
    std::string shown;
    if (!ShownTextOf(name, &shown)) shown = name;
    const std::string problem = WindowsNameProblem(name);
    if (!problem.empty()) {
      *error = InGroup(plan, g, "the backup folder name \"" + shown + "\" cannot go into a patch: " + problem);
      return false;
    }
    if (IsSafeBackupFolderName(name)) continue;
    *error = InGroup(plan, g, "the backup folder name \"" + shown + "\" cannot go into a patch: it must be a relative "
                              "name with no component of only dots and blanks and not in a work folder PATCH<n>.TMP");
    return false;
  }
  return true;
}

// Every group's folders listed, and so every name checked, before the long work starts; then
// the moved files found, which reads the files they may be.
bool ListGroups(const PatchPlan& plan, std::vector<GroupListing>* listings, std::string* error) {
  listings->resize(plan.groups.size());
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    std::string groupError;
    if (!ListGroup(plan.groups[g], &(*listings)[g], &groupError)) {
      *error = InGroup(plan, g, groupError);
      return false;
    }
  }
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    std::string groupError;
    if (!FindMovedFiles(plan.groups[g], &(*listings)[g], &groupError)) {
      *error = InGroup(plan, g, groupError);
      return false;
    }
  }
  return true;
}

// Groups `a` and `b`, on one root, must not both have a record for one file.
bool CheckGroupsOnOneRoot(const PatchPlan& plan, const std::vector<GroupListing>& listings, std::size_t a,
                          std::size_t b, std::string* error) {
  std::set<std::string> keysOfA;
  for (const auto& item : listings[a].newFolder.byKey) keysOfA.insert(item.first);
  for (const auto& item : listings[a].obsolete) keysOfA.insert(item.first);
  std::vector<std::pair<std::string, std::string>> inBoth;  // key, name in b
  auto consider = [&](const std::string& key, const std::string& name) {
    if (keysOfA.count(key) != 0) inBoth.emplace_back(key, name);
  };
  for (const auto& [key, name] : listings[b].newFolder.byKey) consider(key, name);
  for (const auto& [key, name] : listings[b].obsolete) consider(key, name);
  for (const auto& [key, nameInB] : inBoth) {
    bool inA = false, inB = false;
    if (!HasRecord(plan.groups[a], listings[a], key, &inA, error) ||
        !HasRecord(plan.groups[b], listings[b], key, &inB, error))
      return false;
    if (!inA || !inB) continue;
    const std::string nameInA = listings[a].newFolder.Has(key) ? listings[a].newFolder.NameOf(key)
                                                               : listings[a].obsolete.at(key);
    *error = "group " + std::to_string(a) + " and group " + std::to_string(b) + " both have a record for " +
             (nameInA == nameInB ? "\"" + nameInA + "\","
                                 : "\"" + nameInA + "\" and \"" + nameInB + "\", which Windows takes for one file,") +
             " and both groups' files are in " + RootInWords(plan.groups[a].location) +
             "; a file can belong to one of them only";
    return false;
  }
  return true;
}

// Groups on one root work on one folder: two of them with a record for one file would
// replace each other's file, or back it up twice and lose the original.
bool CheckSharedRoots(const PatchPlan& plan, const std::vector<GroupListing>& listings, std::string* error) {
  for (std::size_t a = 0; a < plan.groups.size(); ++a)
    for (std::size_t b = a + 1; b < plan.groups.size(); ++b)
      if (RootIdentity(plan.groups[a].location) == RootIdentity(plan.groups[b].location) &&
          !CheckGroupsOnOneRoot(plan, listings, a, b, error))
        return false;
  return true;
}

// Every group's location, backup folder name and records, in plan order.
bool BuildGroups(const PatchPlan& plan, const std::vector<GroupListing>& listings, std::vector<ScriptGroup>* groups,
                 std::vector<FolderPatchEntry>* entries, std::string* error) {
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    const PatchGroup& group = plan.groups[g];
    ScriptGroup scriptGroup;
    scriptGroup.location = group.location;
    scriptGroup.backupFolderName = group.backupFolderName;
    std::string groupError;
    if (!BuildGroupRecords(group, listings[g], static_cast<int>(g), plan.encoder, plan.progress, &scriptGroup.records,
                           entries, &groupError)) {
      *error = InGroup(plan, g, groupError);
      return false;
    }
    groups->push_back(std::move(scriptGroup));
  }
  return true;
}

// So far each entry's offset counts from its group's records: the group bodies follow the
// location records back to back, each its backup folder name, its records and EndOfGroup.
void PlaceEntriesInScript(const std::vector<ScriptGroup>& groups, std::size_t scriptSize,
                          std::vector<FolderPatchEntry>::iterator first, std::vector<FolderPatchEntry>::iterator last) {
  std::size_t bodies = 0;
  for (const ScriptGroup& g : groups) bodies += 1 + g.backupFolderName.size() + g.records.size() + 1;
  std::vector<std::size_t> recordsAt;
  std::size_t at = scriptSize - bodies;
  for (const ScriptGroup& g : groups) {
    at += 1 + g.backupFolderName.size();
    recordsAt.push_back(at);
    at += g.records.size() + 1;
  }
  for (auto e = first; e != last; ++e) e->scriptOffset += recordsAt[static_cast<std::size_t>(e->group)];
}

}  // namespace

bool BuildFolderPatch(const PatchPlan& plan, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error) {
  if (plan.groups.empty() || plan.groups.size() > kMaxLocationGroups) {
    *error = "a patch has 1 to 20 location groups, not " + std::to_string(plan.groups.size());
    return false;
  }
  std::vector<GroupListing> listings;
  if (!CheckBackupFolderNames(plan, error) || !ListGroups(plan, &listings, error) ||
      !CheckSharedRoots(plan, listings, error))
    return false;
  std::vector<ScriptGroup> groups;
  const std::size_t firstEntry = entries->size();
  if (!BuildGroups(plan, listings, &groups, entries, error) || !BuildScript(groups, script, error)) return false;
  PlaceEntriesInScript(groups, script->size(), entries->begin() + static_cast<std::ptrdiff_t>(firstEntry),
                       entries->end());
  return true;
}

bool BuildFolderPatch(const FolderPatchOptions& options, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error) {
  if (options.oldFolders.empty()) {
    *error = "no old folder given";
    return false;
  }
  PatchPlan plan;
  plan.encoder = options.encoder;
  plan.progress = options.progress;
  PatchGroup group;
  group.location = options.location;
  group.backupFolderName = options.backupFolderName;
  group.oldFolders = options.oldFolders;
  group.newFolder = options.newFolder;
  plan.groups.push_back(std::move(group));
  return BuildFolderPatch(plan, script, entries, error);
}

std::uint32_t DeltaFeatures(const std::vector<FolderPatchEntry>& entries) {
  for (const FolderPatchEntry& entry : entries)
    if (entry.wideDelta) return kFeatureWideDelta;
  return 0;
}
