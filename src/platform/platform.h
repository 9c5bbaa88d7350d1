// The thin operating-system layer: every disk access, temporary file and text conversion of
// the core goes through these free functions. Two implementations exist and the build picks
// one at link time: win32/ makes the Win32 calls with their exact flags, posix/ gives the same
// observable results on Linux (and can inject faults for tests, see fault_injection.h).
//
// Conventions shared by every function here:
// - Paths are 8-bit strings in the ANSI code page, NUL-terminated. Relative paths resolve
//   against the process's current folder. Both '\' and '/' separate path components (the
//   posix layer turns '\' into '/', so a patch's Windows-style names work unchanged).
// - Opening operations return a FileHandle, or 0 when the open fails: never an
//   invalid-handle value. The caller closes what it opened with CloseFile.
// - Nothing here logs, shows a message or reports why it failed; the callers turn a failure
//   into a message number.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

using FileHandle = std::uintptr_t;  // 0: no file

// The value FileLength, SeekFromStart and FilePosition pass through when the system call
// fails (all bits set).
constexpr std::uint32_t kFailedPosition = 0xFFFFFFFFu;

// Existing file, read and write access, others may read but not write; random access.
FileHandle OpenFileReadWrite(const char* path);
// Existing file, read access, others may read but not write; random access.
FileHandle OpenFileRead(const char* path);
// New file, read and write access, shared with nobody; fails when anything of that name
// exists (file or folder).
FileHandle CreateNewFile(const char* path);
// Closes a handle that one of the opening operations returned; 0 is ignored.
void CloseFile(FileHandle file);

// True only when the whole count was written at the current position.
bool WriteBlock(FileHandle file, const void* buffer, std::uint32_t count);
// True only when the whole count was read from the current position; a read that meets the
// end of the file is false (what was read before the end is still in the buffer).
bool ReadBlock(FileHandle file, void* buffer, std::uint32_t count);
// The same from an absolute position: one positioned read on Linux (pread), a seek and a read
// on Windows (the 9x family takes no offset in ReadFile for disk files). The file's current
// position afterwards is unspecified: a caller that reads or writes on from the current
// position seeks first.
bool ReadBlockAt(FileHandle file, std::uint32_t position, void* buffer, std::uint32_t count);
// The file's length, or kFailedPosition, also for a file of 4 GiB or more (which no patch
// describes: taken by its low 32 bits, it could pass for a version of that size). A file of
// exactly 4 GiB - 1 bytes thus shows as a failure: the maker makes no delta from or to one.
std::uint32_t FileLength(FileHandle file);
// Moves to an absolute position; returns the new position, or kFailedPosition.
std::uint32_t SeekFromStart(FileHandle file, std::uint32_t position);
// Current position, or kFailedPosition.
std::uint32_t FilePosition(FileHandle file);

// Clears read-only, hidden and system attributes (ignoring the result), then deletes.
bool ForceDeleteFile(const char* path);
// Moves or renames a file or folder; never replaces: fails when `to` exists. The move is on
// the disk when this returns true (posix: both folders flushed; NT family: MoveFileExA with
// MOVEFILE_WRITE_THROUGH), so that nothing written after it can reach the disk before it.
bool MoveFileTo(const char* from, const char* to);
// Writes a folder's entries through to the disk (posix: fsync of the folder), so that the files
// created in it are there after a crash: done before they are relied on. CreateFolder flushes
// the new folder's parent itself. Windows: nothing to do (the moves write through, and NTFS
// logs an entry's creation ahead of the data flushed after it).
bool FlushFolder(const char* folder);
// Writes the file's data through to the disk (FlushFileBuffers), so that it survives a crash
// or a power loss once this returns true: done before a file is relied on (moved into place,
// or read back as a record of what a run did).
bool FlushFile(FileHandle file);
// Asks the system to start writing `count` bytes of the file's data from `position` to the
// disk and returns without waiting for it (posix: sync_file_range), so that the FlushFile that
// follows finds little left to wait for: a writer of a long file calls it as it goes on. Only
// a hint, with nothing to report; FlushFile alone makes data durable. Windows has no such call
// (FlushFileBuffers writes and waits for the whole file): there it does nothing.
void StartWriteOut(FileHandle file, std::uint32_t position, std::uint32_t count);
// Asks the system to set aside the room of a file that is about to be written to `length`
// bytes, without changing its length (posix: fallocate with FALLOC_FL_KEEP_SIZE), so that its
// blocks are found at once instead of a page at a time as it grows. Only a hint, with nothing
// to report: a full disk still shows as a failed write. Windows: nothing (it has no way to
// reserve room without making the file that long).
void ReserveFileSpace(FileHandle file, std::uint32_t length);
// Sets the last-write time from a DOS date-time in local time (date in the high 16 bits,
// time in the low 16 bits). The file must be open for writing. False for an invalid stamp.
bool SetFileDosTime(FileHandle file, std::uint32_t dosDateTime);
// The last-write time of the file at `path` as a DOS date-time in local time; false when it
// cannot be read or lies outside the years 1980 to 2107 that the form holds.
bool GetFileDosTime(const char* path, std::uint32_t* dosDateTime);
// What lies at a path, whether or not it can be opened now (GetFileAttributesA). Only "not
// found" (the name, or a folder on its way, is missing) is Absent; any other failure (no
// rights, a device error, a name the system refuses) is Unknown, which a caller must not take
// for absence: acting on a file that is there as if it were not loses it.
enum class PathKind { Absent, File, Folder, Unknown };
// A folder is a folder whatever its other attributes.
PathKind PathStatus(const char* path);
// How long a path may be for the system's file calls to take it. Windows, through the ANSI
// calls: the full path (the current folder in front of a relative one) in fewer than MAX_PATH
// (260) characters, a folder that CreateDirectoryA is to make in fewer than 248 (MAX_PATH less
// room for an 8.3 name in it), no component longer than 255 characters. Linux: the full path
// in fewer than PATH_MAX (4096) bytes, no component longer than NAME_MAX (255) bytes. A path
// beyond them fails every create and move, and its status cannot be trusted (Linux gives
// Unknown, Windows may give Absent).
struct PathLimit {
  std::uint32_t length = 0;  // of the full path, or of its longest component
  std::uint32_t limit = 0;   // the most that the system takes of it
  bool component = false;    // the limit is one component's
  const char* name = "";     // the limit as the system names it: "MAX_PATH", "NAME_MAX", ...
};
// True when the system takes `path`, as a folder to be made when `folder` is set; otherwise
// false, with `*over` telling which limit the path exceeds.
bool PathWithinLimits(const char* path, bool folder, PathLimit* over);
// The entries of a folder (without "." and ".."), in no particular order. A link or junction
// is listed as what it is, never followed, so that walking a tree stays inside it. False when
// the folder cannot be listed.
struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real folder, not a link to one
  bool isLink = false;    // a symbolic link or junction (removed as itself, never entered)
};
bool ListFolder(const char* folder, std::vector<FolderEntry>* entries);
// A text that two paths of existing files give alike exactly when they name one file, however
// they spell it (another letter case, a short 8.3 alias), as far as the system tells (posix:
// device and inode of the entry itself; win32: the volume serial number and file index of
// GetFileInformationByHandle); "" when it cannot be told, and for a file with hard links,
// whose names are entries of their own. It survives a move within a volume.
std::string FileIdentity(const char* path);
// Whether the file or folder at the path itself (a link is not followed) belongs to the account
// this process runs as, so that it can only have been made by this program or by someone with
// at least this process's rights (posix: its owner is the effective user; win32: its owner is
// the process token's user or the owner the token gives new objects, such as the
// Administrators group of an elevated run). True where the system keeps no owners (the 9x
// family, a volume without security), since anyone may change anything there; false when the
// owner cannot be read for another reason.
bool OwnedByThisAccount(const char* path);
// The name under which the system lists the last component of an existing path: its long
// form, as spelled on disk (win32: GetLongPathNameA, looked up at run time since the oldest
// systems lack it, else or where it fails FindFirstFileA's name; posix: a short name given by
// SetShortNames becomes its long one). False when the path does not exist or the name cannot
// be told.
bool LongNameOf(const char* path, std::string* longName);
// Why the last call of this layer that failed did, as far as the system tells: read right
// after the failure (win32: GetLastError), never after a call that succeeded.
enum class FailureCause {
  Other,     // anything else, or nothing known
  InUse,     // another program holds the file (a sharing or lock violation)
  NoRights,  // access denied, or a medium that cannot be written
  DiskFull,  // no room left on the disk (or the quota)
};
FailureCause LastFailureCause();
// Removes an empty folder.
bool RemoveFolder(const char* path);
// Creates one folder (its parent must exist); posix: the parent is flushed after it.
bool CreateFolder(const char* path);

// Folder locks, so that two runs never work on one folder at once. The lock is a hidden file
// of this name in the folder, held open and shared with nobody (posix: under an exclusive
// flock) for as long as the lock is held; a process that ends, however it ends, loses it.
constexpr const char kFolderLockName[] = "VELUMOR.LCK";
// Takes the lock of an existing folder: creates its lock file where none is there, or opens
// the file that is (a killed run's, or a user's own file of that name: it is only held, never
// changed), and holds it. A link, folder or anything but a plain file of that name is never
// followed or opened: the lock fails. Returns the holding handle, or 0 when the lock cannot be
// taken; then `*busy` is true when another holder has it (waiting may help; a holder in the
// same process counts too, so a caller never locks one folder twice) and false for any other
// failure (waiting would not help).
FileHandle LockFolder(const char* folder, bool* busy);
// Releases a lock that LockFolder took on `folder`; its lock file goes only when this lock
// made it. 0 is ignored.
void UnlockFolder(FileHandle lock, const char* folder);
// A text that two paths of existing folders give alike exactly when they name one folder, as
// far as the system tells (posix: device and inode; win32: the full short path in upper
// case), so that "." and the same folder's absolute path count as one; "" when the folder
// cannot be found.
std::string FolderIdentity(const char* folder);

// Links below a target root. The root itself is the user's choice and may be reached through
// a link; what lies below it is not trusted (others may write there), so a run guards each of
// its roots: from then on no operation of this layer that changes the disk (CreateNewFile,
// OpenFileReadWrite, ForceDeleteFile, MoveFileTo, CreateFolder, RemoveFolder) on a path below
// a guarded root (the root's text, then a separator, as the core builds its paths) goes through
// a symbolic link, junction or other reparse point on its way there, nor opens one for writing:
// it fails instead, and RefusedLinkPath names the link. posix: the path is walked from the
// root with folders opened one by one without following links, and the change is made
// relative to the last one, so that a folder swapped for a link meanwhile is refused too.
// win32: every folder on the way below the root is checked for a reparse point and held open
// without delete sharing until the guard ends (RemoveFolder lets go of the one it removes), so
// that it cannot be renamed or replaced by a junction while the run uses it.
void GuardFolder(const char* root);
// Ends every guard and lets go of what it held; RefusedLinkPath is "" again.
void ReleaseGuardedFolders();
// The last link an operation below a guarded root refused (the path up to the link, as the
// system names it), or "".
std::string RefusedLinkPath();
// Whether `relative` (a name below `root`, which may hold folders) meets a link on its way
// from the root, itself included: the first such path in `*link`. Components that are not
// there are not looked at. Unknown when a component's status cannot be read.
enum class LinkCheck { None, Link, Unknown };
LinkCheck FindLinkBelow(const char* root, const char* relative, std::string* link);

// Waits that long without pumping anything.
void Pause(std::uint32_t milliseconds);

// A new, empty, uniquely named file ("kzq" prefix) in the system's temporary folder, or in
// the fallback folder when that fails; open for reading and writing, shared with nobody, and
// gone once closed. Returns 0 when no file could be created.
FileHandle CreateTempFile();

// Whether `byte` starts a two-byte character in the ANSI code page (so that the next byte,
// which may be 0x5C, is not taken for a path separator). The posix layer uses Big5's lead
// bytes, 0x81 to 0xFE.
bool IsLeadByte(unsigned char byte);

// The registry. Keys are opened below a predefined root key given by its handle value
// (0x80000000 HKEY_CLASSES_ROOT, 0x80000001 HKEY_CURRENT_USER, 0x80000002 HKEY_LOCAL_MACHINE,
// 0x80000003 HKEY_USERS, 0x80000005 HKEY_CURRENT_CONFIG); an empty subKey opens the root
// itself. Nothing here creates a key. The posix layer keeps the registry in a text file in the
// ".reg" format (see stand_ins.h).
using RegistryKey = std::uintptr_t;  // 0: none
constexpr std::uint32_t kKeyRead = 0x20019;        // KEY_READ
constexpr std::uint32_t kKeyAllAccess = 0xF003F;   // KEY_ALL_ACCESS
// RegOpenKeyExA(root, subKey, 0, access); 0 when the key cannot be opened.
RegistryKey OpenRegistryKey(std::uint32_t rootKey, const char* subKey, std::uint32_t access);
// RegQueryValueExA: reads the value (an empty name is the key's default value) into `buffer`
// of `*size` bytes, whatever its type. True on success, with `*size` the data's length and
// `*type` its registry type; false when it is missing or does not fit.
bool QueryRegistryValue(RegistryKey key, const char* valueName, std::uint32_t* type,
                        void* buffer, std::uint32_t* size);
// RegSetValueExA with exactly these bytes as the data of the given type.
bool SetRegistryValue(RegistryKey key, const char* valueName, std::uint32_t type,
                      const void* data, std::uint32_t size);
// RegDeleteValueA: removes the value; true also when there was none to remove.
bool DeleteRegistryValue(RegistryKey key, const char* valueName);
void CloseRegistryKey(RegistryKey key);

// GetWindowsDirectoryA and GetSystemDirectoryA (the posix layer takes them from settings).
std::string WindowsFolderPath();
std::string SystemFolderPath();

// Asks the system to restart (ExitWindowsEx with EWX_REBOOT, after taking the shutdown
// privilege on the NT family); true when the request was accepted. The posix layer never
// restarts anything: there the request stands for itself.
bool RequestSystemRestart();

// Moves deferred to the next system start, and what the two families of Windows need for
// them. The posix layer records them in a pending-moves file instead (posix/pending_moves.h).
//
// GetVersion: the high-order bit is clear on the NT family and set on the 9x family. The
// posix layer reports the NT family unless a test sets another value.
std::uint32_t SystemVersion();
// MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT), no other flag: at the next start the
// file moves, unless something lies at `to` by then (a delayed move never replaces).
// Relative paths are taken against the current folder now. True when the move was recorded.
bool ScheduleDelayedMove(const char* from, const char* to);
// Whether a move from `source` still waits for the next system start: the NT family lists it
// in the system's delayed moves (the PendingFileRenameOperations value), the 9x family in the
// "rename" section of WININIT.INI (as the short form of the source); the posix layer reads its
// pending-moves file. False once the start has carried the moves out (whether or not this one
// succeeded), and false when nothing can be read.
bool MoveStillScheduled(const char* source);
// GetCurrentDirectoryA into a buffer of `capacity` bytes; false when the call fails or the
// folder does not fit with its NUL.
bool CurrentFolderPath(std::uint32_t capacity, std::string* folder);
// GetShortPathNameA into a buffer of `capacity` bytes; false when the path does not exist or
// its short form does not fit with its NUL.
bool ShortPathName(const char* path, std::uint32_t capacity, std::string* shortPath);
// WritePrivateProfileStringA(section, key, value, file): key=value in that section of the
// profile file (a bare file name lies in the Windows folder); a key the section already holds
// gets the new value in its line, a new one is added at the section's end.
bool WriteProfileEntry(const char* section, const char* key, const char* value, const char* file);

// Whether the stream writes to a terminal (console front ends show growing lines there).
bool IsTerminalStream(std::FILE* stream);

// Raw memory for libraries that take an allocator (zlib); nullptr on failure.
void* AllocateMemory(std::size_t size);
void FreeMemory(void* block);

// Text conversion for display and for the maker's input: code page 950 (Big5) to and from
// UTF-8. Both return false on bytes that the other side cannot hold; `badOffset` (when not
// null) then receives the offset in the input of the first such byte sequence.
bool Big5ToUtf8(const std::string& big5, std::string* utf8, std::size_t* badOffset = nullptr);
bool Utf8ToBig5(const std::string& utf8, std::string* big5, std::size_t* badOffset = nullptr);
// Text in the ANSI code page (paths, names) to UTF-8, for logs read elsewhere; false when a
// byte does not convert. The posix layer takes Big5 for the ANSI code page, as IsLeadByte does.
bool AnsiToUtf8(const std::string& ansi, std::string* utf8);
