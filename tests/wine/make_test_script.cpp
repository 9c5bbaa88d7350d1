// make_test_script: writes a patch script for the Wine tests with the maker's own script
// writer, so that the tests need no old and new folders. One location group on the given
// target folder, holding whole files:
//
//   make_test_script OUT [--backup NAME] [--added NAME CONTENTS]... [--series COUNT PREFIX]
//
// --added adds one file with these contents; --series adds COUNT small files named
// PREFIX0001.txt, PREFIX0002.txt, ... (a run long enough to be interrupted).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "maker/script_writer.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: make_test_script OUT [--backup NAME] [--added NAME CONTENTS]... [--series COUNT PREFIX]");
  ScriptGroup group;
  group.location.kind = kGivenFolder;
  group.backupFolderName = "backup";
  std::string error;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--backup" && i + 1 < argc) {
      group.backupFolderName = argv[++i];
    } else if (option == "--added" && i + 2 < argc) {
      if (!Add(&group.records, argv[i + 1], argv[i + 2], &error)) return Fail(error);
      i += 2;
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
  std::string script;
  if (!BuildScript({group}, &script, &error)) return Fail(error);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(script.data(), static_cast<std::streamsize>(script.size()));
  return out.good() ? 0 : Fail(std::string("cannot write ") + argv[1]);
}
