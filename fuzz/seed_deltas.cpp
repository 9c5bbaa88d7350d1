// Writes seed inputs for the delta fuzzer: the maker's encoder on edited copies of the fuzzer's
// old file, and small deltas from the delta writer that use literal periods, add and plain
// literals, run chunks in both modes, copies from the output and multi-byte numbers; and the
// same as wide deltas (format/delta_layout.h), also with oldSize past 2 GiB and 4 GiB - 4 KiB,
// so that copies from the output start at addresses beyond 31 and 32 bits.
#include <cstdio>
#include <string>

#include "delta_fuzz_input.h"
#include "format/script_layout.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/encoder/delta_writer.h"

namespace {

bool Save(const std::string& folder, int n, const FuzzDelta& d) {
  const std::string path = folder + "/delta" + std::to_string(n);
  const std::string bytes = FuzzInputOf(d);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

FuzzDelta FromStreams(const DeltaChoices& c, const DeltaStreams& s) {
  FuzzDelta d;
  d.literalPeriod = c.literalPeriod;
  d.deltaFlags = c.deltaFlags;
  d.runChunk = DeltaHeader(c, s).runChunk;
  d.oldSize = c.oldSize;
  d.expectedSize = static_cast<std::uint16_t>(c.expectedSize);
  d.streams[0] = s.numberStream;
  d.streams[1] = s.bitsA;
  d.streams[2] = s.bitsB;
  d.streams[3] = s.runStream;
  d.streams[4] = s.literalStream;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_deltas FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string old = FuzzOldFile();
  int n = 0;

  const std::string news[] = {
      old,
      "inserted" + old.substr(0, 1200) + old.substr(1300) + old.substr(100, 2000),
      old.substr(500) + std::string(2000, 'z') + old.substr(0, 400),
      std::string(3000, '\0'),
  };
  for (const std::string& now : news) {
    for (const bool wide : {false, true}) {
      DeltaEncodeOptions options;
      options.wide = wide;
      EncodedDelta delta;
      std::string error;
      if (!EncodeDelta(old, now, options, &delta, &error) ||
          !Save(folder, n++, FromStreams(delta.choices, delta.streams)))
        return 1;
    }
  }

  struct Case {
    std::uint32_t oldSize;
    std::uint16_t period;
    std::uint8_t flags;
    std::uint8_t chunk;
    bool wide = false;
  };
  const Case cases[] = {
      {kFuzzOldSize, 3, 0, 4},
      {kFuzzOldSize, 1, kPlainLiterals, 7},
      {70000, 0, kSpanOldPlusNew, 255},
      {20000000, 2, kPlainLiterals, 1},
      {kFuzzOldSize, 3, 0, 4, true},
      {kFuzzOldSize, 1, kPlainLiterals, 7, true},
      {0x90000000u, 0, 0, 255, true},
      {0xFFFFF000u, 2, kPlainLiterals, 1, true},
  };
  for (const Case& c : cases) {
    DeltaChoices choices;
    choices.oldSize = c.oldSize;
    choices.expectedSize = 4000;
    choices.literalPeriod = c.period;
    choices.deltaFlags = c.flags;
    choices.runChunk = c.chunk;
    choices.wide = c.wide;
    DeltaWriter w(choices, old);
    const std::int64_t out = c.oldSize;  // the output's first byte
    bool ok = w.Copy(10, 300, "ab") && w.Run("run bytes, plain", ChunkMode::Plain) &&
              w.Copy(700, 40, "cd") && w.Run(old.substr(742, 30), ChunkMode::Add) &&
              w.PeriodStep() && w.Copy(out, 100, "ef") && w.Copy(2990, 5, "gh");
    // From the input on into the output, where a piece starts at oldSize.
    if (c.oldSize == kFuzzOldSize) ok = ok && w.Copy(kFuzzOldSize - 1024, 1024 + 100, "ij");
    if (!ok || !Save(folder, n++, FromStreams(choices, w.streams()))) return 1;
  }
  return 0;
}
