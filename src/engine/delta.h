// The delta interpreter: rebuilds one version of a file into the next from the input file,
// the output written so far and the five delta streams of the version.
#pragma once

#include <cstdint>

#include "format/delta_layout.h"
#include "format/script_layout.h"
#include "platform/platform.h"
#include "state/engine_state.h"
#include "state/process_state.h"

// The CRC register of an input whose version is still to be confirmed, taken as the interpreter
// reads the input in order: of [0, position), leaving out the version's window
// [windowStart, windowStart + windowLength) as the identification does. The caller starts it
// at 0 with kCrcRegisterStart and takes the rest of the file after the step; a delta that walks
// through the input in order thus needs no pass of its own over the input to identify it.
struct InputIdentification {
  std::uint32_t windowStart = 0;
  std::uint32_t windowLength = 0;
  std::uint64_t position = 0;
  std::uint32_t crcRegister = 0;
};

// The files of one delta step, opened by the caller: the input (read), the output (read and
// write, new and empty) and one temporary file per stream (DeltaStream), each positioned at 0.
// `durableOutput` tells that the caller flushes the output to the disk afterwards (the staged
// file): its data is then sent on its way to the disk while the rest is rebuilt.
struct DeltaFiles {
  FileHandle input = 0;
  FileHandle output = 0;
  FileHandle streams[kStreamCount] = {};
  bool durableOutput = false;
  // The patch has kFeatureWideDelta: a header with runChunk 0 is a wide delta
  // (format/delta_layout.h). Without it such a header is a damaged patch.
  bool wideDeltas = false;
  InputIdentification* identification = nullptr;  // nullptr: the input is identified already
};

// ApplyDelta leaves the CRC register and byte count of everything it wrote to its output in
// LastDeltaOutput (state/engine_state.h).

// Runs the instructions of one version. `expectedSize` is newSize for the record's last delta,
// otherwise oldSize of the next version. Returns 0; kMsgPatchBroken when a stream or a source
// byte that literals or runs add to cannot be read (a damaged patch: also a number or bit
// beyond the end of its stream, a runChunk of 0 outside a wide delta and a wide delta that is
// not as its layout says, refused before any output); kMsgDiskFull
// when a copy or a write of the output fails; kMsgCrcMismatch as soon as the output would grow
// past `expectedSize`.
MessageNumber ApplyDelta(const VersionHeader& header, std::uint32_t expectedSize, const DeltaFiles& files);
