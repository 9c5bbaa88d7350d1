// Writes seed patch scripts for the apply-run fuzzer: one and several location groups with
// added, obsolete, patched and registry records, built with the maker's script writer.
#include <cstdio>
#include <string>
#include <vector>

#include "maker/writers/script_writer.h"

namespace {

// Files are named script0, script1 and so on. The mode is binary because a script holds raw bytes,
// zeros among them, that must reach the fuzzer unchanged.
bool Save(const std::string& folder, int n, const std::string& bytes) {
  const std::string path = folder + "/script" + std::to_string(n);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_scripts FOLDER\n");
    return 2;
  }
  // The four records below are appended to this one string, which becomes the body of each group
  // in each seed.
  std::string error, records;
  AddedFileRecord added;
  added.fileName = "sub\\added.txt";
  added.contents = "contents of an added file";
  ObsoleteFileRecord obsolete;
  obsolete.fileName = "old.txt";
  PatchedFileRecord patched;
  patched.fileName = "patched.bin";
  patched.newSize = 4;
  patched.versions.resize(1);
  patched.versions[0].oldSize = 4;
  patched.versions[0].numberStream = "\x01\x02";
  // A second version as a wide delta: runChunk 0, the preamble, a copy of 4 bytes from 0.
  patched.versions.push_back(patched.versions[0]);
  patched.versions[1].runChunk = 0;
  // The length 11 is given because the literal holds zero bytes: without it the string would end
  // at the first of them, after 6 bytes.
  patched.versions[1].numberStream = std::string("VLWD\x01\xFF\0\0\x08\x00\x00", 11);
  RegistryBlockRecord registry;
  registry.rootKey = 0x80000002;
  registry.subKey = "Software\\Acme";
  registry.valueName = "InstallPath";
  RegistryOperation open;
  open.code = kOpOpenKey;
  open.rootKey = 0x80000002;
  open.subKey = "Software\\Acme";
  registry.operations.push_back(open);
  // The appends run left to right and stop at the first failure, so the order here is the order of
  // the records in the script, and error holds the reason of the one that failed.
  if (!AppendAddedFile(&records, added, &error) || !AppendObsoleteFile(&records, obsolete, &error) ||
      !AppendPatchedFile(&records, patched, &error) || !AppendRegistryBlock(&records, registry, &error)) {
    std::fprintf(stderr, "seed_scripts: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::vector<ScriptGroup>> scripts(3);
  ScriptGroup group;
  group.backupFolderName = "backup";
  group.records = records;
  scripts[0] = {group};
  // The groups are copies of the first, with the same records and backup folder name; they differ
  // only in location.kind.
  ScriptGroup windows = group;
  windows.location.kind = kWindowsFolder;
  scripts[1] = {group, windows};
  ScriptGroup other = group;
  other.location.kind = 7;
  scripts[2] = {group, other, windows};
  int n = 0;
  // The seeds hold one, two and three groups, in that order, as script0 to script2.
  for (const std::vector<ScriptGroup>& groups : scripts) {
    std::string script;
    if (!BuildScript(groups, &script, &error) || !Save(argv[1], n++, script)) return 1;
  }
  return 0;
}
