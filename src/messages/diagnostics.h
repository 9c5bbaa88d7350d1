// Diagnostics for support: one line of plain text each (English, with file names and paths as
// the ANSI code page has them) that says what a failed run found, beside the progress log and
// never in it: the log's own entries are the catalogue's texts and nothing else. The front end
// decides where they go (velumor-apply: standard error; velumor.exe: the /log file); without a
// sink they are dropped.
#pragma once

#include <cstdint>
#include <string>

#include "state/messages_state.h"

// DiagnosticSink, and the record of the one installed, are in state/messages_state.h.

// nullptr: no sink, diagnostics are dropped.
void SetDiagnosticSink(DiagnosticSink sink);

// Whether someone listens: work done only for a diagnostic (reading a whole file for its CRC)
// is skipped when nobody does.
bool DiagnosticsWanted();

void Diagnose(const std::string& line);

// The eight upper-case hexadecimal digits of `value`, as CRC-32 values and handle values are
// shown: "0000ABCD".
std::string HexText(std::uint32_t value);

// "HKEY_LOCAL_MACHINE\Software\Vendor" for a root key's handle value and a sub key.
std::string RegistryKeyName(std::uint32_t rootKey, const std::string& subKey);

// The diagnostic of a registry condition that failed: the key could not be opened, or its
// value is missing, too large or empty. `what` says what the value was for.
void DiagnoseRegistryCondition(const char* what, std::uint32_t rootKey, const std::string& subKey,
                               const std::string& valueName, bool keyOpened);
