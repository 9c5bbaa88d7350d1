// make_test_script: writes a patch script for the Wine tests with the maker's own script
// writer, so that the tests need no old and new folders. One location group on the given
// target folder, holding files and, with --condition, one registry block after them:
//
//   make_test_script OUT [--backup NAME] [--added NAME CONTENTS]... [--series COUNT PREFIX]
//                    [--patched NAME OLD-FILE NEW-FILE]... [--obsolete NAME]... [--group]...
//                    [--condition ROOT SUBKEY VALUE
//                     [--open ROOT SUBKEY | --set NAME TYPE HEX | --code N]...]
//
// --added adds one file with these contents; --series adds COUNT small files named
// PREFIX0001.txt, PREFIX0002.txt, ... (a run long enough to be interrupted); --patched adds a
// patched file with one old version, both read from files; --obsolete adds an obsolete file.
// None of them is checked against another: a test may name one file twice, as velumor-make
// never would. --group ends the group so far and starts another on the same folder. ROOT is HKCR,
// HKCU, HKLM, HKU or HKCC; TYPE a number (1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD, ...); HEX the
// data bytes as hex digits ("-" for none). The block's operations are written in the order
// given; --code writes one bare code byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/crc.h"
#include "maker/encoder/version_encoder.h"
#include "maker/writers/script_writer.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "make_test_script: %s\n", message.c_str());
  return 2;
}

bool Add(std::string* records, const std::string& name, const std::string& contents,
         std::string* error) {
  AddedFileRecord record;
  record.fileName = name;
  record.contents = contents;
  return AppendAddedFile(records, record, error);
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

bool Patched(std::string* records, const std::string& name, const std::string& oldPath,
             const std::string& newPath, std::string* error) {
  std::string oldBytes, newBytes;
  if (!ReadWhole(oldPath, &oldBytes) || !ReadWhole(newPath, &newBytes)) {
    *error = "cannot read " + oldPath + " or " + newPath;
    return false;
  }
  PatchedFileRecord record;
  record.fileName = name;
  record.newCrc = CrcUpdate(kCrcRegisterStart, newBytes.data(), newBytes.size());
  record.newSize = static_cast<std::uint32_t>(newBytes.size());
  ScriptVersion version;
  if (!EncodeVersionDelta(oldBytes, newBytes, &version, error)) return false;
  record.versions.push_back(version);
  return AppendPatchedFile(records, record, error);
}

bool RootOf(const std::string& name, std::uint32_t* root) {
  static const struct {
    const char* name;
    std::uint32_t handle;
  } kRoots[] = {{"HKCR", 0x80000000u}, {"HKCU", 0x80000001u}, {"HKLM", 0x80000002u},
                {"HKU", 0x80000003u},  {"HKCC", 0x80000005u}};
  for (const auto& r : kRoots)
    if (name == r.name) {
      *root = r.handle;
      return true;
    }
  return false;
}

bool BytesOf(const std::string& hex, std::string* bytes) {
  bytes->clear();
  if (hex == "-") return true;
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    *bytes += static_cast<char>(value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Fail("usage: make_test_script OUT [--backup NAME] [--added NAME CONTENTS]... [--series COUNT PREFIX] "
                "[--patched NAME OLD-FILE NEW-FILE]... [--obsolete NAME]... [--group]... "
                "[--condition ROOT SUBKEY VALUE [operations]]");
  std::vector<ScriptGroup> groups;
  ScriptGroup group;
  group.location.kind = kGivenFolder;
  group.backupFolderName = "backup";
  RegistryBlockRecord block;
  bool haveCondition = false;
  std::string error;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    const int left = argc - i - 1;
    RegistryOperation op;
    if (option == "--condition" && left >= 3) {
      if (!RootOf(argv[i + 1], &block.rootKey)) return Fail("unknown root key " + std::string(argv[i + 1]));
      block.subKey = argv[i + 2];
      block.valueName = argv[i + 3];
      haveCondition = true;
      i += 3;
    } else if (option == "--open" && left >= 2) {
      op.code = kOpOpenKey;
      if (!RootOf(argv[i + 1], &op.rootKey)) return Fail("unknown root key " + std::string(argv[i + 1]));
      op.subKey = argv[i + 2];
      block.operations.push_back(op);
      i += 2;
    } else if (option == "--set" && left >= 3) {
      op.code = kOpSetValue;
      op.valueName = argv[i + 1];
      op.valueType = static_cast<std::uint32_t>(std::strtoul(argv[i + 2], nullptr, 0));
      if (!BytesOf(argv[i + 3], &op.data)) return Fail("bad hex data " + std::string(argv[i + 3]));
      block.operations.push_back(op);
      i += 3;
    } else if (option == "--code" && left >= 1) {
      op.code = static_cast<std::uint8_t>(std::strtoul(argv[i + 1], nullptr, 0));
      block.operations.push_back(op);
      i += 1;
    } else if (option == "--backup" && i + 1 < argc) {
      group.backupFolderName = argv[++i];
    } else if (option == "--added" && i + 2 < argc) {
      if (!Add(&group.records, argv[i + 1], argv[i + 2], &error)) return Fail(error);
      i += 2;
    } else if (option == "--patched" && left >= 3) {
      if (!Patched(&group.records, argv[i + 1], argv[i + 2], argv[i + 3], &error)) return Fail(error);
      i += 3;
    } else if (option == "--obsolete" && left >= 1) {
      ObsoleteFileRecord record;
      record.fileName = argv[++i];
      if (!AppendObsoleteFile(&group.records, record, &error)) return Fail(error);
    } else if (option == "--group") {
      groups.push_back(group);
      group.records.clear();
    } else if (option == "--series" && i + 2 < argc) {
      const int count = std::atoi(argv[i + 1]);
      const std::string prefix = argv[i + 2];
      for (int n = 1; n <= count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.txt", n);
        if (!Add(&group.records, prefix + name, "file " + std::to_string(n) + "\n", &error))
          return Fail(error);
      }
      i += 2;
    } else {
      return Fail("unknown or incomplete option " + option);
    }
  }
  if (!block.operations.empty() && !haveCondition) return Fail("registry operations need --condition");
  if (haveCondition && !AppendRegistryBlock(&group.records, block, &error)) return Fail(error);
  groups.push_back(group);
  std::string script;
  if (!BuildScript(groups, &script, &error)) return Fail(error);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(script.data(), static_cast<std::streamsize>(script.size()));
  return out.good() ? 0 : Fail(std::string("cannot write ") + argv[1]);
}
