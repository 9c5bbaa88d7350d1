// Fuzzes the delta interpreter over arbitrary headers and streams against a small old file:
// every input must end in one of the interpreter's numbers, with no crash, leak or hang, and
// the output may never grow past its expected size. The output file must also hold exactly
// what OutputCount and OutputCrc describe.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "delta_fuzz_input.h"
#include "engine/delta.h"
#include "format/crc.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string base = TempFolder() + "/velumor-fuzz-delta-" + std::to_string(getpid());
  static const std::string oldPath = base + ".old";
  static const std::string outputPath = base + ".out";
  static FileHandle input = 0;
  // The two files go when the fuzzer ends.
  static const struct Cleanup {
    ~Cleanup() {
      CloseFile(input);
      std::remove(oldPath.c_str());
      std::remove(outputPath.c_str());
    }
  } cleanup;
  if (input == 0) {
    const std::string old = FuzzOldFile();
    std::FILE* f = std::fopen(oldPath.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
    input = OpenFileRead(oldPath.c_str());
    if (input == 0) return 0;
  }

  FuzzDelta d;
  if (!ParseFuzzDelta(data, size, &d)) return 0;
  VersionHeader header;
  header.oldSize = d.oldSize;
  header.numberLength = static_cast<std::uint32_t>(d.streams[kNumberStream].size());
  header.bitsALength = static_cast<std::uint32_t>(d.streams[kBitStreamA].size());
  header.bitsBLength = static_cast<std::uint32_t>(d.streams[kBitStreamB].size());
  header.runLength = static_cast<std::uint32_t>(d.streams[kRunStream].size());
  header.literalLength = static_cast<std::uint32_t>(d.streams[kLiteralStream].size());
  header.literalPeriod = d.literalPeriod;
  header.deltaFlags = d.deltaFlags;
  header.runChunk = d.runChunk;

  std::remove(outputPath.c_str());
  DeltaFiles files;
  files.input = input;
  files.output = CreateNewFile(outputPath.c_str());
  bool opened = files.output != 0;
  for (int s = 0; s < kStreamCount; ++s) {
    files.streams[s] = TempFileWith(d.streams[s]);
    opened = opened && files.streams[s] != 0;
  }
  if (opened) {
    const MessageNumber r = ApplyDelta(header, d.expectedSize, files);
    if (r != 0 && r != kMsgPatchBroken && r != kMsgCrcMismatch && r != kMsgDiskFull) __builtin_trap();
    const std::string output = FileBytes(outputPath);
    if (output.size() > d.expectedSize || output.size() != OutputCount) __builtin_trap();
    if (CrcUpdate(kCrcRegisterStart, output.data(), output.size()) != OutputCrc) __builtin_trap();
  }
  CloseFile(files.output);
  for (FileHandle stream : files.streams) CloseFile(stream);
  return 0;
}
