// The delta encoder: finds where the new file lines up with the old file (a suffix array of
// the old file, and alignments carried on while enough of their bytes agree), and writes
// copies for what agrees, differences to the old bytes for what nearly does (an edited field,
// a shifted pointer), copies from the output written so far for repeats of it, and plain bytes
// for the rest. The same alignments are written in several ways (runs of differences, or
// differences as the copies' literals) and the way whose streams deflate smallest is kept.
// Any pair of files round-trips exactly.
//
// Memory: 4 bytes per old byte for the suffix array while the alignments are found (half a
// byte to a byte with the sampled index of large old files), then the streams of the ways
// being written (up to 96 MiB of them side by side, or one way at a time) and of the best two
// so far (each up to about the new file's size), besides the two files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "maker/encoder/delta_writer.h"
#include "maker/writers/script_writer.h"

// One encoded delta: the header values chosen (choices.expectedSize is the new file's size)
// and the five streams.
struct EncodedDelta {
  DeltaChoices choices;
  DeltaStreams streams;
};

// The old file size from which a delta is found with the sampled index.
inline constexpr std::uint64_t kSampledIndexFrom = std::uint64_t{32} << 20;

struct DeltaEncodeOptions {
  // Old bytes [avoidStart, avoidStart + avoidLength) are never read by the delta: inside an
  // exclusion window each installed copy may hold other bytes.
  std::uint32_t avoidStart = 0;
  std::uint32_t avoidLength = 0;
  // A wide delta (format/delta_layout.h) even where the plain one would do: a test aid (the
  // maker's VELUMOR_MAKE_WIDE_DELTAS). Pairs that together reach 2 GiB get one in any case.
  bool wide = false;
  // From this old file size on, the old file is looked up in a sampled index (a position
  // every 16 bytes, maker/encoder/sampled_index.h) instead of a suffix array of all of it:
  // half a byte to a byte per old byte instead of four, and no sort.
  std::uint64_t sampledIndexFrom = kSampledIndexFrom;
  // Called now and then with the count of new bytes encoded so far.
  std::function<void(std::uint64_t newBytesDone)> progress;
};

// Encodes `newBytes` as a delta from `oldBytes`: a wide delta when the two together reach
// 2 GiB, beyond what the plain numbers address. False, with `error` saying why, only when the
// old file reaches 2 GiB (beyond the suffix sort) or the new one 4 GiB - 1 bytes.
bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes, EncodedDelta* delta,
                 std::string* error);
bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes,
                 const DeltaEncodeOptions& options, EncodedDelta* delta, std::string* error);

// Puts the delta's header values (oldSize, literalPeriod, deltaFlags, runChunk), `oldCrc` and
// its streams into `version`; oldName and the window are left as they are.
void FillScriptVersion(EncodedDelta delta, std::uint32_t oldCrc, ScriptVersion* version);
