#include "engine/held_files.h"

#include <vector>

#include "engine/apply_run.h"
#include "messages/diagnostics.h"
#include "messages/listing_texts.h"
#include "messages/progress_log.h"
#include "platform/file_holders.h"
#include "platform/platform.h"
#include "staging/commit.h"
#include "state/engine_state.h"

namespace {

// The target paths NoteHeldTarget collects, for the one CloseProgramsHoldingTargets call.
std::vector<std::string> HeldTargets;

std::string NamesOf(const std::vector<FileHolder>& holders) {
  std::string names;
  for (const FileHolder& holder : holders)
    names += (names.empty() ? "" : ", ") + holder.name + " (process " + std::to_string(holder.processId) + ")";
  return names;
}

constexpr unsigned kCloseAppsPollMilliseconds = 250;

}  // namespace

std::string HoldersOf(const std::string& path) { return NamesOf(ProgramsHolding({path})); }

std::string LogHoldersOf(const std::string& path) {
  const std::string names = HoldersOf(path);
  if (!names.empty()) {
    std::string note;
    AppendListingText(&note, kHeldByNote, names.c_str());
    LogText(note);
    FlushLogWord();
  }
  return names;
}

MessageNumber NoteHeldTarget(int, RecordKind kind) {
  if (IsFileRecord(kind)) HeldTargets.push_back(TargetPath());
  return 0;
}

void CloseProgramsHoldingTargets() {
  HeldTargets.clear();
  ForEachGroup(NoteHeldTarget, false);
  const std::vector<std::string> targets = std::move(HeldTargets);
  HeldTargets.clear();
  std::vector<FileHolder> holders = ProgramsHolding(targets);
  if (holders.empty()) return;
  std::string line;
  AppendListingText(&line, kAskingHoldersToClose, NamesOf(holders).c_str());
  LogText(line);
  LogChar('\r');
  FlushLogWord();
  if (DiagnosticsWanted()) Diagnose("/closeapps: asking " + NamesOf(holders) + " to close");
  AskHoldersToClose(holders);
  for (unsigned waited = 0; !holders.empty() && waited < kCloseAppsWaitMilliseconds && !AbortRequested;
       waited += kCloseAppsPollMilliseconds) {
    Pause(kCloseAppsPollMilliseconds);
    PumpMessages();
    holders = ProgramsHolding(targets);
  }
  if (!holders.empty() && DiagnosticsWanted())
    Diagnose("/closeapps: still holding files after the wait: " + NamesOf(holders));
}
