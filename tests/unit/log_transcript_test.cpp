// The transcript of the progress log (velumor.exe's /log file): every final entry once, as
// UTF-8, in order; a diagnostic after the entry it was raised on; a header at each clear; and
// the window's own list exactly as it is without a transcript.
#include "messages/log_transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/progress_log.h"
#include "platform/platform.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"

namespace {

std::vector<std::string> written;
void Collect(const std::string& line) { written.push_back(line); }
std::string Header() { return "HEADER"; }

// Two runs as the window logs them: the second begins on the line the first left open.
void LogTwoRuns() {
  ClearLog();
  LogMessage(kMsgCheckingPatch);
  CurrentRecord.fileName = "a.dll";
  LogMessage(kMsgUpdatingFile);
  TranscriptDiagnostic("about a.dll");  // raised while a.dll's entry is still growing
  LogMessage(kMsgNoMatchingSource);
  LogMessage(kMsgRequiredFileFailed);
  ClearLog();
  LogMessage(kMsgCheckingPatch);
  LogMessage(kMsgUpdatingFile);
  LogMessage(kMsgDone);
  LogMessage(kMsgPatchApplied);
}

std::vector<std::string> Utf8(const std::vector<std::string>& big5) {
  std::vector<std::string> lines;
  for (const std::string& line : big5) {
    std::string utf8;
    EXPECT_TRUE(Big5ToUtf8(line, &utf8)) << line;
    lines.push_back(utf8);
  }
  return lines;
}

TEST(LogTranscript, FinalEntriesOnceInOrderWithDiagnosticsAfterTheirEntry) {
  std::vector<std::string> windowAlone, firstRun;
  {
    ScopedRecordingFrontEnd recorder;
    ResetEngineState();
    LogTwoRuns();
    windowAlone = recorder->lines;
  }
  {
    ScopedRecordingFrontEnd recorder;
    ResetEngineState();
    ClearLog();
    LogMessage(kMsgCheckingPatch);
    CurrentRecord.fileName = "a.dll";
    LogMessage(kMsgUpdatingFile);
    LogMessage(kMsgNoMatchingSource);
    LogMessage(kMsgRequiredFileFailed);
    firstRun = Utf8(recorder->lines);
  }

  ScopedRecordingFrontEnd recorder;
  ResetEngineState();
  written.clear();
  StartLogTranscript(Collect, Header);
  LogTwoRuns();
  FlushLogTranscript();
  WriteTranscriptLine("END");
  StopLogTranscript();

  EXPECT_EQ(windowAlone, recorder->lines) << "the window's list is not what it is without a transcript";
  // The first run: its header, its entries, the diagnostic right after a.dll's entry.
  std::vector<std::string> want{"HEADER"};
  for (const std::string& line : firstRun) {
    want.push_back(line);
    if (line.find("a.dll") != std::string::npos) want.push_back("about a.dll");
  }
  want.push_back("HEADER");
  for (const std::string& line : Utf8(recorder->lines)) want.push_back(line);
  want.push_back("END");
  EXPECT_EQ(want, written);
}

TEST(LogTranscript, BytesThatDoNotConvertAreWrittenAsEscapes) {
  EXPECT_EQ("ok \\xFF end \\xFF", TranscriptUtf8("ok \xFF end \xFF"));
  EXPECT_EQ("\xE8\xA8\xB1", TranscriptUtf8("\xB3\x5C"));  // 許, trail byte 0x5C kept whole
}

}  // namespace
