// Writes seed run records for the run-record fuzzer: an empty one, one of every file kind with
// folders made and registry values before, and one of a Big5 name.
#include <cstdio>
#include <string>

#include "run_record_seed.h"
#include "staging/run_record.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  RunRecord empty;
  empty.patchBodyCrc = kSeedBodyCrc;
  empty.patchBodySize = kSeedBodySize;
  empty.backupFolderName = kSeedBackupFolderName;
  RunRecord full = empty;
  full.files = {{RecordKind::kPatchedFile, kRecordedBefore | kRecordedAfter, 0, "app.exe", 10, 1, 12, 2},
                {RecordKind::kAddedFile, kRecordedAfter, 4, "plug\\x.dll", 0, 0, 7, 3},
                {RecordKind::kObsoleteFile, kRecordedBefore, 0, "old.txt", 3, 4, 0, 0}};
  full.values = {{0x80000002, "Software\\Acme", "Version", true, 1, std::string("1.0\0", 4)},
                 {0x80000001, "Software\\Acme", "", false, 0, ""}};
  RunRecord big5 = empty;
  big5.files = {{RecordKind::kPatchedFile, kRecordedBefore | kRecordedAfter, 5, "\xBB\xA1\xA9\xFA\\\xB3\x5C.txt", 1, 2, 3, 4}};
  const RunRecord* seeds[] = {&empty, &full, &big5};
  for (int i = 0; i < 3; ++i) {
    const std::string bytes = EncodeRunRecord(*seeds[i]);
    const std::string path = std::string(argv[1]) + "/record" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
