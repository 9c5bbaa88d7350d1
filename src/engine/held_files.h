// Files in use, and the programs that hold them (platform/file_holders.h): named in the log and
// the diagnostics, and with /closeapps asked to close before the run changes anything.
#pragma once

#include <string>

#include "format/record_kinds.h"
#include "state/process_state.h"

// "app.exe (process 1234), b.exe (process 77)": the programs that hold `path` open; "" when the
// system names none.
std::string HoldersOf(const std::string& path);

// For a file found in use: the programs that hold it, logged in the catalogue's style on the
// line being built ("(使用中的程式 : ...)") and returned for the diagnostic ("" when the system
// names none: then nothing is logged).
std::string LogHoldersOf(const std::string& path);

// The handler that notes the target path of every file record (engine/apply_run's
// RecordHandler); it writes nothing, so the walk makes no work folder for it.
MessageNumber NoteHeldTarget(int group, RecordKind kind);

// How long /closeapps waits for the programs it asked to close, in all.
constexpr unsigned kCloseAppsWaitMilliseconds = 10000;

// /closeapps (CloseHoldingPrograms): the programs that hold any file of the script open are
// logged and asked to close, and the run waits until none holds one any more, at most
// kCloseAppsWaitMilliseconds (the window stays alive, and may stop the wait). What is still
// held then is handled as always: replaced at the next start.
void CloseProgramsHoldingTargets();
