/*
 * Compares old folders with a new one, group by group, and writes the script records that lead
 * from the former to the latter. BuildFolderPatch checks the plan, lets BuildGroupRecords append
 * each group's records and entries, and joins the groups with BuildScript; the overload taking
 * FolderPatchOptions wraps its folders into a plan of one group. For each new file
 * BuildGroupRecords chooses between a full copy, a chain of deltas and nothing, then turns to
 * obsolete files and registry blocks. Names are handled as UTF-8 with '\' separators and become
 * Big5 for the script.
 */
#include "maker/folder_patch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/script_reader.h"
#include "staging/file_walks.h"
#include "format/crc.h"
#include "state/engine_state.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Relative path of every regular file below `folder`, with '\' separators, sorted so that
// the same folders always give the same patch. A symbolic link or a special file (device,
// FIFO, socket) is refused, naming it: a patch carries files and folders, and a link would
// carry what it points to under another name, or be lost at the user's end.
bool ListFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = fs::exists(folder, ec) ? folder + " is not a folder" : "the folder " + folder + " does not exist";
    return false;
  }
  // The loop stops at the end of the tree and also when the iterator or symlink_status fails; `ec`
  // after the loop tells the two apart. increment(ec) is called because ++ would throw instead.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a link to a folder is not taken for a folder below
    // but reaches the refusal of symbolic links.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    // Folders get no name of their own in the list, so an empty one leaves no trace in the patch.
    if (fs::is_directory(status)) continue;
    const std::string path = it->path().string();
    if (fs::is_symlink(status)) {
      *error = path + " is a symbolic link; a patch carries files and folders only: put what it points to in its place";
      return false;
    }
    if (!fs::is_regular_file(status)) {
      *error = path + " is not a regular file (a device, a FIFO or a socket); a patch carries files and folders only";
      return false;
    }
    std::string name = fs::relative(it->path(), folder, ec).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    names->push_back(name);
  }
  if (ec) {
    *error = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  // The binary searches in BuildGroupRecords rely on this order too.
  std::sort(names->begin(), names->end());
  return true;
}

// The names as Windows compares them: Big5, letter case folded. A name Big5 cannot hold has no
// such form; ScriptName refuses it later.
std::string WindowsForm(const std::string& name) {
  std::string big5;
  return Utf8ToBig5(name, &big5) ? FoldedPath(big5) : name;
}

// A name that is a file in one folder and a folder in the other cannot be patched: the engine
// would have to put a folder where a file is (or the other way round) in one commit. The
// error names both folders and a file below the folder.
bool FileBecomesFolder(const std::vector<std::string>& oldNames, const std::string& oldFolder,
                       const std::vector<std::string>& newNames, const std::string& newFolder,
                       std::string* error) {
  // Each side's folders (every proper prefix ending at a separator), with a file inside.
  auto foldersOf = [](const std::vector<std::string>& names) {
    // Keyed by the folded path, so that "Data" on one side meets "data" on the other. A file
    // data\map\x.bin yields the folders data and data\map; emplace keeps the first file met in
    // each, which the error then quotes.
    std::map<std::string, std::string> folders;
    for (const std::string& name : names) {
      const std::string folded = WindowsForm(name);
      for (std::size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1))
        folders.emplace(folded.substr(0, at), name);
    }
    return folders;
  };
  // Both maps are needed because the clash can go either way: old files are looked up among the
  // new folders, then new files among the old ones.
  const std::map<std::string, std::string> oldFolders = foldersOf(oldNames), newFolders = foldersOf(newNames);
  for (const std::string& name : oldNames)
    if (const auto it = newFolders.find(WindowsForm(name)); it != newFolders.end()) {
      *error = "\"" + name + "\" is a file in the old folder " + oldFolder + " and a folder in the new folder " +
               newFolder + " (it holds \"" + it->second + "\"): a patch cannot turn a file into a folder; "
               "rename one of them";
      return false;
    }
  for (const std::string& name : newNames)
    if (const auto it = oldFolders.find(WindowsForm(name)); it != oldFolders.end()) {
      *error = "\"" + name + "\" is a folder in the old folder " + oldFolder + " (it holds \"" + it->second +
               "\") and a file in the new folder " + newFolder + ": a patch cannot turn a folder into a file; "
               "rename one of them";
      return false;
    }
  return true;
}

// Undoes the separator change of ListFiles; `name` is taken by value because it is altered here.
std::string OnDisk(const std::string& folder, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return folder + "/" + name;
}

// Replaces `bytes` with the whole file. The records store sizes in 32 bits, so 4294967295 bytes is
// the largest size let through.
bool ReadContents(const std::string& path, std::string* bytes, std::string* error) {
  // Told from the size before anything is read: such a file need not fit in memory.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // A failed size query is not an error yet: opening the file below decides whether it can be
  // read.
  if (!ec && size >= (std::uintmax_t{1} << 32)) {
    *error = path + " is 4 GiB or larger (" + std::to_string(size) +
             " bytes); the patch format holds smaller files only";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  bytes->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  // Tested again on what was really read, since the size query may have failed or the file may
  // have grown since.
  if (static_cast<std::uint64_t>(bytes->size()) >= (std::uint64_t{1} << 32)) {
    *error = path + " is 4 GiB or larger; the patch format holds smaller files only";
    return false;
  }
  return true;
}

std::uint32_t CrcOf(const std::string& bytes) {
  return CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size());
}

}  // namespace

// An unreadable time gives 0 and does not stop the patch from being built.
std::uint32_t DosDateTimeOf(const std::string& path) {
  std::uint32_t stamp = 0;
  return GetFileDosTime(path.c_str(), &stamp) ? stamp : 0;
}

namespace {

// CRC register of `bytes` without the window, as the applier's FileCrc takes it.
std::uint32_t CrcOutside(const std::string& bytes, const CrcWindow& window) {
  if (window.length == 0) return CrcOf(bytes);
  // Both ends are clamped to the size, and the sum is taken in 64 bits so that it cannot wrap. For
  // 200 bytes and a window 100+50, start is 100 and end 150, so bytes 0 to 99 and 150 to 199 are
  // counted.
  const std::size_t start = std::min<std::size_t>(window.start, bytes.size());
  const std::size_t end = std::min<std::size_t>(std::uint64_t{window.start} + window.length, bytes.size());
  // The register after the head is carried on into the tail, giving the CRC of the bytes with the
  // window cut out. The window's length does not enter into it, which is why callers compare sizes
  // as well.
  const std::uint32_t head = CrcUpdate(kCrcRegisterStart, bytes.data(), start);
  return CrcUpdate(head, bytes.data() + end, bytes.size() - end);
}

bool WindowFits(const CrcWindow& window, const std::string& bytes, const std::string& path,
                std::string* error) {
  // Length 0 means no window, whatever its start. A window may end exactly at the end of the file:
  // 100+50 fits 150 bytes but not 149.
  if (window.length == 0 || std::uint64_t{window.start} + window.length <= bytes.size()) return true;
  *error = path + ": the exclusion window " + std::to_string(window.start) + "+" +
           std::to_string(window.length) + " goes past the end of the file (" +
           std::to_string(bytes.size()) + " bytes)";
  return false;
}

// A file name as the script carries it: Big5, at most 255 bytes.
bool ScriptName(const std::string& name, std::string* big5, std::string* error) {
  if (!Utf8ToBig5(name, big5)) {
    *error = "the file name \"" + name + "\" holds a character that Big5 cannot hold";
    return false;
  }
  // The limit counts Big5 bytes, not characters: 128 two-byte characters make 256 bytes, one too
  // many.
  if (big5->size() > kMaxScriptStringLength) {
    *error = "the file name \"" + name + "\" is " + std::to_string(big5->size()) +
             " bytes in Big5; a patch holds names of at most 255";
    return false;
  }
  // Linux takes names that Windows reads differently; the applier refuses them.
  if (!IsSafeRelativeName(*big5)) {
    *error = "the file name \"" + name + "\" cannot go into a patch: Windows reads a component of "
             "only dots and blanks as \".\", \"..\" or nothing, and PATCH<n>.TMP is the applier's work folder";
    return false;
  }
  return true;
}

// One distinct old copy of a file. All those of a file are in memory together, because each delta
// leads to the next copy in the list.
struct OldVersionBytes {
  std::string bytes;
  CrcWindow window;
  // Taken outside `window`, and set only once the copy is known to be kept.
  std::uint32_t crc = 0;
};

// Appends one group's records to `records` and an entry for each to `entries`. Folder clashes and
// settings are checked before the first record is written, but a later failure leaves both partly
// filled, so a caller must not use them after false.
bool BuildGroupRecords(const PatchGroup& group, int groupIndex, VersionEncoder encoder,
                       const FolderPatchProgress& progress, std::string* records, std::vector<FolderPatchEntry>* entries,
                       std::string* error) {
  std::vector<std::string> newNames;
  if (!ListFiles(group.newFolder, &newNames, error)) return false;
  std::vector<std::vector<std::string>> oldNames(group.oldFolders.size());
  for (std::size_t v = 0; v < group.oldFolders.size(); ++v)
    if (!ListFiles(group.oldFolders[v], &oldNames[v], error)) return false;
  // Each old folder is held against the new one only; two old folders may disagree with each other
  // about what is a file.
  for (std::size_t v = 0; v < group.oldFolders.size(); ++v)
    if (!FileBecomesFolder(oldNames[v], group.oldFolders[v], newNames, group.newFolder, error)) return false;
  auto inOld = [&](std::size_t v, const std::string& name) {
    return std::binary_search(oldNames[v].begin(), oldNames[v].end(), name);
  };
  // A setting for a name found nowhere would otherwise have no effect without a word, for instance
  // after a typing error.
  for (const auto& [name, settings] : group.files) {
    bool found = std::binary_search(newNames.begin(), newNames.end(), name);
    for (std::size_t v = 0; v < group.oldFolders.size() && !found; ++v) found = inOld(v, name);
    if (!found) {
      *error = "settings are given for \"" + name + "\", which neither the new folder " +
               group.newFolder + " nor an old folder has";
      return false;
    }
    // oldWindows is indexed by old folder further down, so it needs an element for each one, even
    // for a folder that lacks the file.
    if (settings.hasWindows && settings.oldWindows.size() != group.oldFolders.size()) {
      *error = "\"" + name + "\" has " + std::to_string(settings.oldWindows.size()) +
               " old exclusion windows for " + std::to_string(group.oldFolders.size()) +
               " old folders";
      return false;
    }
  }
  // Static, so that the reference settingsOf returns for a file without settings stays valid.
  static const FileSettings kDefaults;
  auto settingsOf = [&](const std::string& name) -> const FileSettings& {
    const auto it = group.files.find(name);
    return it == group.files.end() ? kDefaults : it->second;
  };

  for (const std::string& name : newNames) {
    const FileSettings& settings = settingsOf(name);
    // Skipped before the name is converted or the contents read, so a file left out may have a
    // name or size that a patch could not carry.
    if (settings.leaveOut) continue;
    std::string scriptName;
    if (!ScriptName(name, &scriptName, error)) return false;
    std::string newBytes;
    const std::string newPath = OnDisk(group.newFolder, name);
    if (!ReadContents(newPath, &newBytes, error)) return false;
    const CrcWindow newWindow = settings.hasWindows ? settings.newWindow : CrcWindow();
    if (!WindowFits(newWindow, newBytes, newPath, error)) return false;
    const std::uint32_t newCrc = CrcOutside(newBytes, newWindow);

    // Old versions, oldest first, as the applier tells them apart: a copy that it would find
    // already new, or take for a version kept before, needs no delta of its own.
    std::vector<OldVersionBytes> olds;
    // These two record where the file exists, apart from which copies need a delta; the choice of
    // record below depends on both.
    bool inSomeOld = false, inEveryOld = true;
    for (std::size_t v = 0; v < group.oldFolders.size(); ++v) {
      if (!inOld(v, name)) {
        inEveryOld = false;
        continue;
      }
      inSomeOld = true;
      // A file sent whole needs no old contents, only the knowledge that it was there.
      if (settings.whole) continue;
      OldVersionBytes old;
      const std::string oldPath = OnDisk(group.oldFolders[v], name);
      if (!ReadContents(oldPath, &old.bytes, error)) return false;
      old.window = settings.hasWindows ? settings.oldWindows[v] : CrcWindow();
      if (!WindowFits(old.window, old.bytes, oldPath, error)) return false;
      // The new window is applied to the old copy here. With a new window 16+4, an old copy of
      // equal size that differs only in byte 17 counts as already new.
      if (old.bytes.size() == newBytes.size() && CrcOutside(old.bytes, newWindow) == newCrc) continue;
      // The copy is tested under the window of the kept version, since that version's CRC was
      // taken with it. If three old folders hold contents A, B and A, the third adds nothing and
      // `olds` stays A, B.
      bool known = false;
      for (const OldVersionBytes& kept : olds)
        known = known || (kept.bytes.size() == old.bytes.size() && CrcOutside(old.bytes, kept.window) == kept.crc);
      if (known) continue;
      old.crc = CrcOutside(old.bytes, old.window);
      olds.push_back(std::move(old));
    }
    // The size before appending gives the record's offset within this group, and the growth
    // afterwards its length.
    const std::size_t before = records->size();
    FolderPatchEntry entry;
    entry.group = groupIndex;
    entry.name = name;
    entry.newSize = newBytes.size();
    // A full copy is also needed when some old folder lacks the file, as there is nothing to patch
    // there. With two old folders and the file only in the second, it is added whole, even if that
    // copy is already new; with `optional` set it gets a delta or nothing.
    if (!inSomeOld || settings.whole || (!inEveryOld && !settings.optional)) {
      AddedFileRecord added;
      added.fileName = scriptName;
      added.fileTime = DosDateTimeOf(newPath);
      added.contents = newBytes;
      if (!AppendAddedFile(records, added, error)) return false;
      entry.kind = 'A';
    } else if (olds.empty()) {
      continue;  // already new wherever it is: nothing to do
    } else {
      // Counts distinct copies that need a delta, not folders: 25 old folders holding the same old
      // file make one version.
      if (olds.size() > kMaxOldVersions) {
        *error = name + " has " + std::to_string(olds.size()) +
                 " distinct old versions; a patch carries at most 20 per file";
        return false;
      }
      PatchedFileRecord patched;
      patched.fileName = scriptName;
      patched.newCrc = newCrc;
      patched.newSize = static_cast<std::uint32_t>(newBytes.size());
      patched.newTime = DosDateTimeOf(newPath);
      if (settings.hasWindows) patched.flags |= kHasCrcWindows;
      if (settings.optional) patched.flags |= kOptional;
      if (settings.quiet) patched.flags |= kQuiet;
      patched.newWindowStart = newWindow.start;
      patched.newWindowLength = newWindow.length;
      std::uint64_t total = 0, finished = 0;
      // The work is measured in bytes to be produced, summed over the targets of all deltas. Old
      // copies of 100 and 120 bytes and a new file of 150 give 120 + 150 = 270.
      for (std::size_t i = 0; i < olds.size(); ++i) total += i + 1 < olds.size() ? olds[i + 1].bytes.size() : newBytes.size();
      for (std::size_t i = 0; i < olds.size(); ++i) {
        // The deltas form a chain: each leads to the next kept copy and only the last to the new
        // file. An older copy therefore needs all the later deltas in turn, and patched.versions
        // must keep the order of `olds`.
        const std::string& next = i + 1 < olds.size() ? olds[i + 1].bytes : newBytes;
        DeltaEncodeOptions encodeOptions;
        if (progress) {
          // An encoder counts within its own delta; `finished` lifts that to the whole file. In a
          // chain with targets of 120 and 150 bytes, the second delta starts at 120 of 270.
          encodeOptions.progress = [&](std::uint64_t done) { progress(name, finished + done, total); };
          progress(name, finished, total);
        }
        // The window handed over is that of the delta's source, olds[i]; without one, both values
        // are 0.
        encodeOptions.avoidStart = olds[i].window.length ? olds[i].window.start : 0;
        encodeOptions.avoidLength = olds[i].window.length;
        ScriptVersion version;
        if (!encoder(olds[i].bytes, next, encodeOptions, &version, error)) return false;
        // Must come after the encoder call: EncodeVersionDelta sets oldCrc from all old bytes,
        // while this one leaves the window out.
        version.oldCrc = olds[i].crc;
        version.oldSize = static_cast<std::uint32_t>(olds[i].bytes.size());
        version.windowStart = olds[i].window.start;
        version.windowLength = olds[i].window.length;
        patched.versions.push_back(std::move(version));
        finished += next.size();
      }
      // Reports the file as complete, whatever count the encoder gave last.
      if (progress) progress(name, total, total);
      if (!AppendPatchedFile(records, patched, error)) return false;
      entry.kind = 'P';
      entry.versions = static_cast<int>(olds.size());
    }
    entry.patchBytes = records->size() - before;
    entry.scriptOffset = before;
    entries->push_back(entry);
  }

  // Files that the old versions have and the new one has not.
  std::vector<std::string> obsolete;
  for (const std::vector<std::string>& names : oldNames)
    for (const std::string& name : names)
      if (!std::binary_search(newNames.begin(), newNames.end(), name) && !settingsOf(name).leaveOut)
        obsolete.push_back(name);
  // A file missing from the new folder may be in several old ones and is then listed once for
  // each; sorting brings the repeats together for unique, so that one record is written.
  std::sort(obsolete.begin(), obsolete.end());
  obsolete.erase(std::unique(obsolete.begin(), obsolete.end()), obsolete.end());
  for (const std::string& name : obsolete) {
    std::string scriptName;
    if (!ScriptName(name, &scriptName, error)) return false;
    const std::size_t before = records->size();
    if (!AppendObsoleteFile(records, ObsoleteFileRecord{scriptName}, error)) return false;
    FolderPatchEntry entry;
    entry.group = groupIndex;
    entry.name = name;
    entry.kind = 'O';
    entry.patchBytes = records->size() - before;
    entry.scriptOffset = before;
    entries->push_back(entry);
  }

  for (const RegistryBlockRecord& block : group.registryBlocks) {
    const std::size_t before = records->size();
    if (!AppendRegistryBlock(records, block, error)) return false;
    FolderPatchEntry entry;
    entry.group = groupIndex;
    // The names in a registry block are in Big5 already; they are joined and converted for the
    // entry only, and the record keeps them as given.
    Big5ToUtf8(block.subKey + "\\" + block.valueName, &entry.name);
    entry.kind = 'R';
    entry.patchBytes = records->size() - before;
    entry.scriptOffset = before;
    entries->push_back(entry);
  }
  return true;
}

}  // namespace

// Entries are appended after those the caller already has. After false, `entries` may hold some
// whose offsets still count from their group's records.
bool BuildFolderPatch(const PatchPlan& plan, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error) {
  if (plan.groups.empty() || plan.groups.size() > kMaxLocationGroups) {
    *error = "a patch has 1 to 20 location groups, not " + std::to_string(plan.groups.size());
    return false;
  }
  // All backup folder names are checked before any group is built, so a bad one is reported before
  // the long work of encoding.
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    const std::string& name = plan.groups[g].backupFolderName;
    if (IsSafeBackupFolderName(name)) continue;
    std::string shown;
    // A name that is not valid Big5 is shown by its raw bytes rather than dropped from the
    // message.
    if (!Big5ToUtf8(name, &shown)) shown = name;
    *error = (plan.groups.size() > 1 ? "group " + std::to_string(g) + ": " : std::string()) +
             "the backup folder name \"" + shown + "\" cannot go into a patch: it must be a relative "
             "name with no component of only dots and blanks and not in a work folder PATCH<n>.TMP";
    return false;
  }
  std::vector<ScriptGroup> groups;
  // Entries before this index came from the caller, and their offsets must not be moved below.
  const std::size_t firstEntry = entries->size();
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    const PatchGroup& group = plan.groups[g];
    ScriptGroup scriptGroup;
    scriptGroup.location = group.location;
    scriptGroup.backupFolderName = group.backupFolderName;
    std::string groupError;
    if (!BuildGroupRecords(group, static_cast<int>(g), plan.encoder, plan.progress, &scriptGroup.records, entries,
                           &groupError)) {
      *error = plan.groups.size() > 1 ? "group " + std::to_string(g) + ": " + groupError : groupError;
      return false;
    }
    groups.push_back(std::move(scriptGroup));
  }
  if (!BuildScript(groups, script, error)) return false;
  // So far each entry's offset counts from its group's records: the group bodies follow the
  // location records back to back, each its backup folder name, its records and EndOfGroup.
  std::size_t bodies = 0;
  // The two single bytes stand before the name and for EndOfGroup: a 6-byte name and 100 bytes of
  // records make 1 + 6 + 100 + 1 = 108.
  for (const ScriptGroup& g : groups) bodies += 1 + g.backupFolderName.size() + g.records.size() + 1;
  std::vector<std::size_t> recordsAt;
  // Counted back from the end of the script, so the length of the location records need not be
  // known; this holds only while BuildScript puts nothing after the last body. With a script of
  // 150 bytes and one body of 108, `at` is 42 and the records start at 49, so an entry at offset
  // 30 moves to 79.
  std::size_t at = script->size() - bodies;
  for (const ScriptGroup& g : groups) {
    at += 1 + g.backupFolderName.size();
    recordsAt.push_back(at);
    at += g.records.size() + 1;
  }
  // An entry's group number is its index in plan.groups, and recordsAt was filled in the same
  // order.
  for (std::size_t e = firstEntry; e < entries->size(); ++e)
    (*entries)[e].scriptOffset += recordsAt[static_cast<std::size_t>((*entries)[e].group)];
  return true;
}

bool BuildFolderPatch(const FolderPatchOptions& options, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error) {
  // The overload for a plan does not refuse this: a group without old folders would turn every new
  // file into an added one.
  if (options.oldFolders.empty()) {
    *error = "no old folder given";
    return false;
  }
  PatchPlan plan;
  plan.encoder = options.encoder;
  plan.progress = options.progress;
  // group.files stays empty, so every file gets the default settings.
  PatchGroup group;
  group.location.kind = kGivenFolder;
  group.backupFolderName = options.backupFolderName;
  group.oldFolders = options.oldFolders;
  group.newFolder = options.newFolder;
  plan.groups.push_back(std::move(group));
  return BuildFolderPatch(plan, script, entries, error);
}
