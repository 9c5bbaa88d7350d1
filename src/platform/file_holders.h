// The programs that have files open, as far as the system tells: named in the log and the
// diagnostics of a file in use, and asked to close by /closeapps.
//   Windows: the Restart Manager (rstrtmgr.dll, Vista and later), loaded at run time from the
//   system folder only (platform/library_search.h); where it is missing, or knows nothing (as
//   Wine's), no program is named.
//   Linux: the processes whose open files include one of the files (/proc/PID/fd).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileHolder {
  std::uint32_t processId = 0;
  std::string name;  // the program's name as the system gives it, in the ANSI code page
};

// The programs that hold any of `paths` open (engine paths), each once; empty when there are
// none or the system cannot tell.
std::vector<FileHolder> ProgramsHolding(const std::vector<std::string>& paths);

// Asks every holder to close: Windows, WM_CLOSE to each of its visible top-level windows (a
// program without one is not reached); Linux asks nothing. Never waits; the caller looks again
// with ProgramsHolding. Returns how many programs were asked.
int AskHoldersToClose(const std::vector<FileHolder>& holders);
