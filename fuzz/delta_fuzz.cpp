// Fuzzes the delta interpreter over arbitrary headers and streams against a small old file:
// every input must end in one of the interpreter's numbers, with no crash, leak or hang, and
// the output may never grow past its expected size. The output file must also hold exactly
// what LastDeltaOutput.count and LastDeltaOutput.crc describe. A header with runChunk 0 is a
// wide delta (format/delta_layout.h) in all but a share of the inputs (kUnmarkedShare, chosen
// by their CRC), which run as in a patch without kFeatureWideDelta: there it must end as a
// damaged patch before any output.
//
// Every input runs from five raw stream files. One input in kLzma2Share (chosen by its CRC, so
// that a saved input reproduces) then runs a second time: the five streams, back to back, are
// the body of a real container with an LZMA2 body (the smallest dictionary), which the
// engine's own OpenPatchContainer opens and extracts into its working file; the streams are cut
// from the working file into temporary files as the rebuild does, and the interpreter runs on
// them. Both runs must end with the same number and the same output bytes: the LZMA2 path has
// to deliver exactly the streams. A failure to build, open or extract that container traps as
// well, since nothing in it is damaged. Only a share of the inputs take the second run because
// making the container (both encoders, as the maker runs them) costs some forty times the
// interpretation: with every input, the target ran at 90 inputs a second instead of 4,000.
//
// All files go into a scratch folder of this process under the temporary folder (the working
// file and the stream files too, through TMPDIR), removed when the fuzzer ends; every change
// of the disk the platform layer is asked for is checked against that folder before it happens.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "container/container.h"
#include "delta_fuzz_input.h"
#include "engine/delta.h"
#include "format/crc.h"
#include "fuzz_files.h"
#include "fuzz_scratch.h"
#include "maker/writers/container_writer.h"
#include "state/process_state.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kLzma2Share = 16;
constexpr std::uint32_t kUnmarkedShare = 8;

struct Run {
  bool ran = false;  // false when a file could not be made: the input is then left out
  MessageNumber result = 0;
  std::string output;
};

// Runs the interpreter on the five streams into a new file at `outputPath`, with the checks
// every run must pass.
Run ApplyStreams(const VersionHeader& header, std::uint32_t expectedSize, FileHandle input,
                 const std::string (&streams)[kStreamCount], const std::string& outputPath, bool wideDeltas) {
  Run run;
  std::remove(outputPath.c_str());
  DeltaFiles files;
  files.input = input;
  files.wideDeltas = wideDeltas;
  files.output = CreateNewFile(outputPath.c_str());
  bool opened = files.output != 0;
  for (int s = 0; s < kStreamCount; ++s) {
    files.streams[s] = TempFileWith(streams[s]);
    opened = opened && files.streams[s] != 0;
  }
  if (opened) {
    run.ran = true;
    run.result = ApplyDelta(header, expectedSize, files);
    const MessageNumber r = run.result;
    if (r != 0 && r != kMsgPatchBroken && r != kMsgCrcMismatch && r != kMsgDiskFull) __builtin_trap();
  }
  CloseFile(files.output);
  for (FileHandle stream : files.streams) CloseFile(stream);
  if (!run.ran) return run;
  run.output = FileBytes(outputPath);
  if (header.runChunk == kWideDeltaRunChunk && !wideDeltas && (run.result != kMsgPatchBroken || !run.output.empty()))
    __builtin_trap();
  if (run.output.size() > expectedSize || run.output.size() != LastDeltaOutput.count) __builtin_trap();
  if (CrcUpdate(kCrcRegisterStart, run.output.data(), run.output.size()) != LastDeltaOutput.crc) __builtin_trap();
  return run;
}

// The five streams as the engine gets them from a program file whose container carries them
// in an LZMA2 body. Extraction treats the script as opaque bytes (OpenPatchContainer reads the
// header, the two text blocks and nothing of the script), so the streams themselves can be
// the script, with empty text blocks, and no valid script is needed around them.
void StreamsThroughLzma2Body(const std::string (&streams)[kStreamCount], const std::string& programPath,
                             std::string (&delivered)[kStreamCount]) {
  ContainerContents contents;
  for (const std::string& s : streams) contents.script += s;
  contents.codec = BodyCodec::kLzma2;
  contents.lzma2Dictionary = kMinLzma2Dictionary;
  contents.lzma2Always = true;
  std::vector<std::uint8_t> container;
  std::string error;
  BodyCodec codec = BodyCodec::kStored;
  if (!BuildContainer(contents, &container, &error, nullptr, &codec) || codec != BodyCodec::kLzma2) __builtin_trap();
  std::FILE* f = std::fopen(programPath.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  std::fputs("MZ stub", f);
  std::fwrite(container.data(), 1, container.size(), f);
  if (std::fclose(f) != 0) __builtin_trap();
  std::strcpy(ProgramPath, programPath.c_str());

  if (OpenPatchContainer() != 0 || !Container.bodyChecked ||
      (Container.integrity.features & kFeatureLzma2Body) == 0)
    __builtin_trap();
  // Cut as the rebuild cuts them: each stream's length in turn from the script's start.
  SeekFromStart(Container.workingFile, Container.scriptStart);
  for (int s = 0; s < kStreamCount; ++s) {
    delivered[s].assign(streams[s].size(), '\0');
    if (!delivered[s].empty() &&
        !ReadBlock(Container.workingFile, delivered[s].data(), static_cast<std::uint32_t>(delivered[s].size())))
      __builtin_trap();
  }
  ClosePatchContainer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path base = fs::absolute(TempFolder()) / ("velumor-fuzz-delta-" + std::to_string(getpid()));
  static const std::string oldPath = (base / "old").string();
  static const std::string outputPath = (base / "out").string();
  static const std::string lzma2OutputPath = (base / "out-lzma2").string();
  static const std::string programPath = (base / "Patchname.exe").string();
  static FileHandle input = 0;
  // The scratch folder goes when the fuzzer ends.
  static const struct Cleanup {
    ~Cleanup() {
      CloseFile(input);
      std::error_code ignored;
      fs::remove_all(base, ignored);
    }
  } cleanup;
  if (input == 0) {
    PrepareScratchFolder(base);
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

  const std::uint32_t crc = CrcUpdate(kCrcRegisterStart, data, size);
  const bool wideDeltas = crc / kLzma2Share % kUnmarkedShare != 0;
  const Run raw = ApplyStreams(header, d.expectedSize, input, d.streams, outputPath, wideDeltas);
  if (!raw.ran || crc % kLzma2Share != 0) return 0;
  std::string delivered[kStreamCount];
  StreamsThroughLzma2Body(d.streams, programPath, delivered);
  const Run lzma2 = ApplyStreams(header, d.expectedSize, input, delivered, lzma2OutputPath, wideDeltas);
  if (lzma2.ran && (lzma2.result != raw.result || lzma2.output != raw.output)) __builtin_trap();
  return 0;
}
