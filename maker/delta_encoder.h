// A simple matching delta encoder: finds where the new file repeats bytes of the old file (or
// of its own earlier part) and writes copies for them, and runs for the bytes between, each
// run chunk stored as differences to the bytes the last copy lines up with when most of them
// agree (an edited field, a shifted pointer) and as plain bytes otherwise. Any pair of files
// round-trips exactly; edited binaries give deltas far smaller than the new file.
//
// Copies that keep the file's alignment are looked for first: right after the last copy, and
// a few bytes to either side of recent long copies (where the old bytes go on after an
// insertion or a deletion); they are taken from 16 bytes on. Other matches come from hash
// tables of 16-byte windows at every 8th old position and every 16th position of the new file
// passed so far, from 24 bytes on, and must be clearly longer than a near one. Every match is
// grown greedily in both directions. Memory is the two files plus about 4 bytes per 8 old
// bytes and per 16 new bytes; stretches that match nothing cost about 0.2 µs a byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "maker/delta_writer.h"
#include "maker/script_writer.h"

// One encoded delta: the header values chosen (choices.expectedSize is the new file's size)
// and the five streams.
struct EncodedDelta {
  DeltaChoices choices;
  DeltaStreams streams;
};

struct DeltaEncodeOptions {
  // Old bytes [avoidStart, avoidStart + avoidLength) are never read by the delta: inside an
  // exclusion window each installed copy may hold other bytes.
  std::uint32_t avoidStart = 0;
  std::uint32_t avoidLength = 0;
  // Called now and then with the count of new bytes encoded so far.
  std::function<void(std::uint64_t newBytesDone)> progress;
};

// Encodes `newBytes` as a delta from `oldBytes`. False, with `error` saying why, only when the
// two files together reach 2 GiB, beyond what the format's numbers address.
bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes, EncodedDelta* delta,
                 std::string* error);
bool EncodeDelta(const std::string& oldBytes, const std::string& newBytes,
                 const DeltaEncodeOptions& options, EncodedDelta* delta, std::string* error);

// Puts the delta's header values (oldSize, literalPeriod, deltaFlags, runChunk), `oldCrc` and
// its streams into `version`; oldName and the window are left as they are.
void FillScriptVersion(EncodedDelta delta, std::uint32_t oldCrc, ScriptVersion* version);
