#include "maker/folder_patch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "format/crc.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Relative path of every regular file below `folder`, with '\' separators, sorted so that
// the same folders always give the same patch.
bool ListFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = "not a folder: " + folder;
    return false;
  }
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = fs::relative(it->path(), folder, ec).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    names->push_back(name);
  }
  if (ec) {
    *error = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  std::sort(names->begin(), names->end());
  return true;
}

std::string OnDisk(const std::string& folder, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return folder + "/" + name;
}

bool ReadContents(const std::string& path, std::string* bytes, std::string* error) {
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
  if (bytes->size() >= 0xFFFFFFFFull) {
    *error = path + " is 4 GiB or larger; the patch format holds smaller files only";
    return false;
  }
  return true;
}

std::uint32_t CrcOf(const std::string& bytes) {
  return CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size());
}

}  // namespace

std::uint32_t DosDateTimeOf(const std::string& path) {
  std::uint32_t stamp = 0;
  return GetFileDosTime(path.c_str(), &stamp) ? stamp : 0;
}

bool BuildFolderPatch(const FolderPatchOptions& options, std::string* script,
                      std::vector<FolderPatchEntry>* entries, std::string* error) {
  if (options.oldFolders.empty()) {
    *error = "no old folder given";
    return false;
  }
  std::vector<std::string> newNames;
  if (!ListFiles(options.newFolder, &newNames, error)) return false;
  std::vector<std::vector<std::string>> oldNames(options.oldFolders.size());
  for (std::size_t v = 0; v < options.oldFolders.size(); ++v)
    if (!ListFiles(options.oldFolders[v], &oldNames[v], error)) return false;

  std::string records;
  for (const std::string& name : newNames) {
    std::string newBytes;
    const std::string newPath = OnDisk(options.newFolder, name);
    if (!ReadContents(newPath, &newBytes, error)) return false;

    // Distinct old contents, oldest first, leaving out those that already are the new file.
    std::vector<std::string> olds;
    bool inSomeOld = false;
    for (std::size_t v = 0; v < options.oldFolders.size(); ++v) {
      if (!std::binary_search(oldNames[v].begin(), oldNames[v].end(), name)) continue;
      inSomeOld = true;
      std::string oldBytes;
      if (!ReadContents(OnDisk(options.oldFolders[v], name), &oldBytes, error)) return false;
      if (oldBytes != newBytes && std::find(olds.begin(), olds.end(), oldBytes) == olds.end())
        olds.push_back(std::move(oldBytes));
    }
    const std::size_t before = records.size();
    FolderPatchEntry entry;
    entry.name = name;
    entry.newSize = newBytes.size();
    if (!inSomeOld) {
      AddedFileRecord added;
      added.fileName = name;
      added.fileTime = DosDateTimeOf(newPath);
      added.contents = newBytes;
      if (!AppendAddedFile(&records, added, error)) return false;
      entry.kind = 'A';
    } else if (olds.empty()) {
      continue;  // the same in every folder: nothing to do
    } else {
      if (olds.size() > 20) {
        *error = name + " has " + std::to_string(olds.size()) +
                 " distinct old versions; a patch carries at most 20 per file";
        return false;
      }
      PatchedFileRecord patched;
      patched.fileName = name;
      patched.newCrc = CrcOf(newBytes);
      patched.newSize = static_cast<std::uint32_t>(newBytes.size());
      patched.newTime = DosDateTimeOf(newPath);
      for (std::size_t i = 0; i < olds.size(); ++i) {
        const std::string& next = i + 1 < olds.size() ? olds[i + 1] : newBytes;
        ScriptVersion version;
        if (!options.encoder(olds[i], next, DeltaEncodeOptions(), &version, error)) return false;
        version.oldCrc = CrcOf(olds[i]);
        version.oldSize = static_cast<std::uint32_t>(olds[i].size());
        patched.versions.push_back(std::move(version));
      }
      if (!AppendPatchedFile(&records, patched, error)) return false;
      entry.kind = 'P';
      entry.versions = static_cast<int>(olds.size());
    }
    entry.patchBytes = records.size() - before;
    entries->push_back(entry);
  }

  // Files that the old versions have and the new one has not.
  std::vector<std::string> obsolete;
  for (const std::vector<std::string>& names : oldNames)
    for (const std::string& name : names)
      if (!std::binary_search(newNames.begin(), newNames.end(), name)) obsolete.push_back(name);
  std::sort(obsolete.begin(), obsolete.end());
  obsolete.erase(std::unique(obsolete.begin(), obsolete.end()), obsolete.end());
  for (const std::string& name : obsolete) {
    const std::size_t before = records.size();
    if (!AppendObsoleteFile(&records, ObsoleteFileRecord{name}, error)) return false;
    FolderPatchEntry entry;
    entry.name = name;
    entry.kind = 'O';
    entry.patchBytes = records.size() - before;
    entries->push_back(entry);
  }

  ScriptGroup group;
  group.location.kind = kGivenFolder;
  group.backupFolderName = options.backupFolderName;
  group.records = records;
  return BuildScript({group}, script, error);
}
