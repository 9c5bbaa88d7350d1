#include "support/delta_fixture.h"

namespace {

// Writing leaves the position behind the last byte, so the file is rewound for the interpreter to
// read from 0. Empty bytes skip the write and give an empty stream.
FileHandle TempFileWith(const std::string& bytes) {
  const FileHandle file = CreateTempFile();
  EXPECT_NE(0u, file);
  if (file == 0) return 0;
  EXPECT_TRUE(bytes.empty() ||
              WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  EXPECT_EQ(0u, SeekFromStart(file, 0));
  return file;
}

}  // namespace

DeltaStep::DeltaStep(const ScratchFolder& scratch, const std::string& inputBytes,
                     const DeltaStreams& streams) {
  // The counter is shared by all steps of the process, so two steps in one scratch folder get
  // input1/output1 and input2/output2 and don't collide.
  static int step = 0;
  const std::string name = std::to_string(++step);
  const std::string inputPath = scratch / ("input" + name);
  WriteFile(inputPath, inputBytes);
  files_.input = OpenFileRead(inputPath.c_str());
  EXPECT_NE(0u, files_.input);
  outputPath_ = scratch / ("output" + name);
  files_.output = CreateNewFile(outputPath_.c_str());
  EXPECT_NE(0u, files_.output);
  files_.streams[kNumberStream] = TempFileWith(streams.numberStream);
  files_.streams[kBitStreamA] = TempFileWith(streams.bitsA);
  files_.streams[kBitStreamB] = TempFileWith(streams.bitsB);
  files_.streams[kRunStream] = TempFileWith(streams.runStream);
  files_.streams[kLiteralStream] = TempFileWith(streams.literalStream);
}

DeltaStep::~DeltaStep() {
  CloseFile(files_.input);
  CloseFile(files_.output);
  for (FileHandle stream : files_.streams) CloseFile(stream);
}

MessageNumber DeltaStep::Apply(const VersionHeader& header, std::uint32_t expectedSize) {
  return ApplyDelta(header, expectedSize, files_);
}

std::string DeltaStep::OutputBytes() const { return ReadFile(outputPath_); }

DeltaOutcome RunDelta(const ScratchFolder& scratch, const std::string& inputBytes,
                      const VersionHeader& header, std::uint32_t expectedSize,
                      const DeltaStreams& streams) {
  DeltaStep step(scratch, inputBytes, streams);
  DeltaOutcome outcome;
  outcome.result = step.Apply(header, expectedSize);
  outcome.crc = LastDeltaOutput.crc;
  outcome.count = LastDeltaOutput.count;
  outcome.output = step.OutputBytes();
  return outcome;
}

DeltaOutcome RunDelta(const ScratchFolder& scratch, const std::string& inputBytes,
                      const DeltaChoices& choices, const DeltaStreams& streams) {
  return RunDelta(scratch, inputBytes, DeltaHeader(choices, streams), choices.expectedSize,
                  streams);
}
