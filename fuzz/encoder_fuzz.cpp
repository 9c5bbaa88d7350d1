// Fuzzes the delta encoder: for a new file made from a fixed old file by the input's commands
// (edits, insertions, moved pointers, repeats, an exclusion window), every way of writing the
// delta must be accepted by the delta writer, and the delta chosen must rebuild the new file
// exactly: from the old file, and from a copy whose window holds other bytes; with the suffix
// array and with the sampled index. One bit of the input asks for a wide delta, which the
// interpreter then takes as a patch with kFeatureWideDelta would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "encoder_fuzz_input.h"
#include "engine/delta.h"
#include "fuzz_files.h"
#include "maker/encoder/delta_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string old = FuzzOldFile();
  static const std::string base = TempFolder() + "/velumor-fuzz-encoder-" + std::to_string(getpid());
  static const std::string outputPath = base + ".out";
  static const struct Cleanup {
    ~Cleanup() { std::remove(outputPath.c_str()); }
  } cleanup;

  const FuzzEncoding e = ParseFuzzEncoding(data, size, old);
  DeltaEncodeOptions options;
  options.avoidStart = e.avoidStart;
  options.avoidLength = e.avoidLength;
  options.wide = e.wide;
  // Half of the inputs (by the last byte's low bit) have the old file looked up in the sampled
  // index that large old files get.
  if (size > 0 && (data[size - 1] & 1) != 0) options.sampledIndexFrom = 0;
  EncodedDelta delta;
  std::string error;
  if (!EncodeDelta(old, e.now, options, &delta, &error)) __builtin_trap();

  const VersionHeader header = DeltaHeader(delta.choices, delta.streams);
  const std::string* streams[kStreamCount] = {
      &delta.streams.numberStream, &delta.streams.bitsA, &delta.streams.bitsB,
      &delta.streams.runStream, &delta.streams.literalStream};

  std::string installed = old;
  for (std::uint32_t i = 0; i < e.avoidLength; ++i)
    installed[e.avoidStart + i] = static_cast<char>(~installed[e.avoidStart + i]);
  for (const std::string* input : {&old, static_cast<const std::string*>(&installed)}) {
    std::remove(outputPath.c_str());
    DeltaFiles files;
    files.input = TempFileWith(*input);
    files.output = CreateNewFile(outputPath.c_str());
    files.wideDeltas = e.wide;
    bool opened = files.input != 0 && files.output != 0;
    for (int s = 0; s < kStreamCount; ++s) {
      files.streams[s] = TempFileWith(*streams[s]);
      opened = opened && files.streams[s] != 0;
    }
    if (opened) {
      if (ApplyDelta(header, delta.choices.expectedSize, files) != 0) __builtin_trap();
      CloseFile(files.output);
      files.output = 0;
      if (FileBytes(outputPath) != e.now) __builtin_trap();
    }
    CloseFile(files.input);
    CloseFile(files.output);
    for (FileHandle stream : files.streams) CloseFile(stream);
  }
  return 0;
}
