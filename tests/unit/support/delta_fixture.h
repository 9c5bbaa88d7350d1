// Runs the delta interpreter over byte strings through real files, the way version
// identification sets it up: the input file, a newly created output file and each stream in a
// temporary file of its own at position 0.
#pragma once

#include <cstdint>
#include <string>

#include "engine/delta.h"
#include "maker/encoder/delta_writer.h"
#include "test_support.h"

// The files of one delta step. The constructor writes and opens them (failing the test when it
// cannot), so that a test can arm faults between construction and Apply; the destructor
// closes them.
class DeltaStep {
 public:
  DeltaStep(const ScratchFolder& scratch, const std::string& inputBytes,
            const DeltaStreams& streams);
  ~DeltaStep();
  DeltaStep(const DeltaStep&) = delete;
  DeltaStep& operator=(const DeltaStep&) = delete;

  MessageNumber Apply(const VersionHeader& header, std::uint32_t expectedSize);
  // The output file's bytes as they are now.
  std::string OutputBytes() const;
  const DeltaFiles& files() const { return files_; }
  // The input's identification the step is to carry along (see DeltaFiles).
  void Identify(InputIdentification* identification) { files_.identification = identification; }

 private:
  DeltaFiles files_;
  std::string outputPath_;
};

struct DeltaOutcome {
  MessageNumber result = -1;
  std::string output;       // the output file afterwards
  std::uint32_t crc = 0;    // LastDeltaOutput.crc
  std::uint32_t count = 0;  // LastDeltaOutput.count
};

DeltaOutcome RunDelta(const ScratchFolder& scratch, const std::string& inputBytes,
                      const VersionHeader& header, std::uint32_t expectedSize,
                      const DeltaStreams& streams);
// With the header of DeltaHeader and choices.expectedSize.
DeltaOutcome RunDelta(const ScratchFolder& scratch, const std::string& inputBytes,
                      const DeltaChoices& choices, const DeltaStreams& streams);
