// File primitives built on the platform layer: the existence tests and the path walks. Paths
// are walked by character, so the second byte of a two-byte character is never taken for a
// separator.
#pragma once

#include <string>

#include "platform/name_folding.h"  // FoldedPath

// The existence tests, one for each question:
// - What lies at the path, a state that cannot be read kept apart from absence: PathStatus
//   (platform.h), for every decision that acts on what it finds there.
// - Whether a file lies there, whether or not it can be opened now (another process may hold
//   it open for writing): FileIsPresent. A folder, a missing path and a state that cannot be
//   read all give false.
// - Whether a folder lies there (whatever its attributes): FolderExists; false also when the
//   state cannot be read.
// - Whether it can be read now: FileOpensForReading, which opens it and closes it again; false
//   for a folder, a missing path and a file that another process holds open for writing.
bool FileIsPresent(const char* path);
bool FolderExists(const char* path);
bool FileOpensForReading(const char* path);

// Creates every folder on the way to the path's last component, outermost first, ignoring
// failures (a drive name or an existing folder simply fails). The last component itself is
// never created; a path without a separator creates nothing. Leading separators (a network
// path) stay in every prefix.
void ForceFolders(const char* path);

// Removes the path's parent folder, then its parent, and so on up to the first component,
// each where it is empty; failures are ignored and the walk goes on.
void RemoveEmptyParents(const char* path);

// RemoveEmptyParents, but only for the folders below `root` (which `path` begins with): the
// root itself and the folders above it stay, empty or not, since they are not the run's. The
// walk ends at the first folder that does not go.
void RemoveEmptyParentsBelow(const char* path, const std::string& root);

// The folder that holds `path`: the text before its last run of separators; "" when there is
// none, or nothing before it.
std::string ParentFolder(const std::string& path);

// Length in bytes (1 or 2) of the character that starts at `text` (which is not at its NUL).
int CharacterLength(const char* text);
