// What the command-line tools (velumor-make, velumor-apply) need of the system beyond the
// engine's layer in platform.h: their arguments and file names in UTF-8 whatever the code
// page, the bridge from such a path to the engine's ANSI-code-page paths, and the interrupt
// that ends a run. The patch program itself never uses any of it.
//
// Inside the tools every path is a UTF-8 string; it reaches the file system only as a
// std::filesystem::path made by NativePath (on Windows a narrow string would otherwise be
// read byte by byte, not as UTF-8).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The program's arguments (argv[0] included) in UTF-8. win32: taken from the UTF-16 command
// line, so that names outside the ANSI code page arrive whole; posix: argv as it is.
std::vector<std::string> ToolArguments(int argc, char** argv);

// Lets UTF-8 text written to standard output and error show as such. win32: the console's
// output code page becomes UTF-8 until the process ends (redirected output is unaffected and
// gets the bytes as on Linux); posix: nothing to do.
void PrepareToolConsole();

// A UTF-8 path as the file system's path, and back. Drive letters, "\" and "/" and paths with
// the "\\?\" prefix (beyond 260 characters) pass as Windows takes them.
inline std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}
inline std::string Utf8Path(const std::filesystem::path& path) { return path.u8string(); }

// Makes IsLeadByte take Big5's lead bytes (0x81 to 0xFE) whatever the ANSI code page, for the
// maker: its name checks and its verification then read a patch's Big5 names as the system of
// a user on code page 950 does, so that the patch does not depend on the machine it is made
// on. win32: from now on, for the whole process; posix: the layer always does.
void TakeBig5LeadBytes();

// GetFileDosTime of a path that the engine's ANSI form may not reach (beyond 260 characters,
// or with characters outside the ANSI code page).
bool GetPathDosTime(const std::filesystem::path& path, std::uint32_t* dosDateTime);

// The ANSI code page, in which the engine reaches files (GetACP); posix: 950, as the layer
// reads paths as Big5.
unsigned AnsiCodePage();

// The path as the engine opens it, in the ANSI code page. win32: the ANSI form when every
// character has one, else the short form of the existing path when that has one; false when
// neither exists (the engine could not reach that path at all). posix: the bytes as they are.
bool EnginePathOf(const std::filesystem::path& path, std::string* ansi);
// A name the engine writes in the ANSI code page (a patch's file names) as the file system's
// path, and a name found on disk as the engine reads it; win32: converted from and to the
// ANSI code page, false when a character has no form there; posix: the bytes as they are.
std::filesystem::path PathOfEngineName(const std::string& ansi);
bool EngineNameOf(const std::filesystem::path& name, std::string* ansi);

// The entries of one folder (without "." and ".."), in no particular order, each as what it
// is: a link or junction is never taken for what it points to. False when the folder cannot be
// listed, with the system's reason. win32: FindFirstFileW, so that "\\?\" paths work too.
struct ToolFolderEntry {
  enum Kind { kFile, kFolder, kLink, kOther };
  std::filesystem::path name;
  Kind kind = kOther;
};
bool ListToolFolder(const std::filesystem::path& folder, std::vector<ToolFolderEntry>* entries,
                    std::string* reason);

// Renames a file, replacing what lies at `to` (a file) in one step; on failure `reason` says
// why in the system's words. posix: rename; win32: MoveFileExW with MOVEFILE_REPLACE_EXISTING.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* reason);

// Makes `clean` run once when the user interrupts the tool, after which the process ends as
// the interrupt would have ended it. posix: SIGINT, SIGTERM and SIGHUP (those not ignored)
// are blocked here and taken by a thread of its own, so call this first in main, before any
// other thread starts (threads inherit the blocked signals; a child process must unblock them
// before it runs a program). win32: Ctrl+C, Ctrl+Break and the
// console being closed (SetConsoleCtrlHandler); the process ends with STATUS_CONTROL_C_EXIT.
// `clean` runs on a thread of its own while the others go on.
void TakeInterrupts(void (*clean)());
// Closes whatever files of this process are open below `path` (a file or a folder), so that
// an interrupt's clean-up can remove them while the run's threads still hold them: Windows
// refuses to delete an open file. win32: the process's own handles to files at or below the
// path; posix: nothing (an open file can be removed there).
void ReleaseOpenFilesBelow(const std::filesystem::path& path);
// Ends a child process (and the process group it leads, posix) and waits for it.
void StopChildProcess(int pid);
