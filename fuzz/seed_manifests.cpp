// Writes seed manifests for the manifest fuzzer: every location kind, every file setting and
// every registry value type, and a few near misses.
#include <cstdio>
#include <string>

namespace {

const char* const kSeeds[] = {
    R"({"groups": [{"new": "n"}]})",
    R"({"description": "說明\n第二行", "backup": "舊檔案", "groups": [
      {"location": "given", "old": ["a", "b"], "new": "c", "backup": "B",
       "files": {"x.exe": {"window": {"start": 10, "length": 4}},
                 "y.dat": {"newWindow": {"start": 0, "length": 2}, "oldWindows": [null, {"start": 1, "length": 1}]},
                 "sub/z.dll": {"optional": true, "quiet": true}, "w.bin": {"whole": true}, "u.ini": {"leaveOut": true}},
       "registry": [{"condition": {"root": "HKLM", "key": "Software\\A", "value": "P"},
                     "keys": [{"root": "HKEY_CURRENT_USER", "key": "Software\\A", "values": [
                       {"name": "s", "type": "REG_SZ", "data": "許功蓋"},
                       {"name": "e", "type": "REG_EXPAND_SZ", "data": "%X%"},
                       {"name": "d", "type": "REG_DWORD", "data": 4294967295},
                       {"name": "q", "type": "REG_QWORD", "data": 18446744073709551615},
                       {"name": "b", "type": "REG_BINARY", "data": "00 ff"},
                       {"name": "m", "type": "REG_MULTI_SZ", "data": ["1", "2"]},
                       {"name": "", "type": 9, "data": "abcd"}]}]}]},
      {"location": {"kind": "registry", "root": "HKCR", "key": "k", "value": ""}, "new": "d"},
      {"location": "windows", "new": "e"}, {"location": {"kind": "system"}, "new": "f"}]})",
    R"({"groups": [{"new": "n", "files": {"a": {"window": {"start": -1, "length": 1e40}}}}]})",
    R"({"groups": [{"new": "n", "files": {"a": {}, "a": {}}}], "groups": []})",
    R"({"descriptionFile": "notes.txt", "groups": [{"new": "n", "old": [], "backup": "..\\x"}]})",
};

}  // namespace

// The folder must already exist, since fopen creates files but no folders. Exit code 2 means a
// wrong argument count, 1 a file that could not be opened.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_manifests FOLDER\n");
    return 2;
  }
  int n = 0;
  for (const char* seed : kSeeds) {
    const std::string path = std::string(argv[1]) + "/manifest" + std::to_string(n++) + ".json";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    // fputs stops at a zero byte; no seed holds one, so none is cut short.
    std::fputs(seed, f);
    std::fclose(f);
  }
  return 0;
}
