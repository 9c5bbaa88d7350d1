// Changes below a guarded folder (GuardFolder), made relative to folders opened one by one
// without following a link, so that a link on the way, or one swapped in for a folder while
// the run goes on, never carries a change out of the folder.
//
// Each call takes the core's path (by which the guarded folder it lies below is found) and the
// native path the layer resolved for it (the names that are used), and behaves as the system
// call of its name. A path below no guarded folder goes to the system as it is. Below one, a
// link on the way fails the call with ELOOP (and RefusedLinkPath names it), as does ".." on
// the way; a file opened for writing or created is never a link itself.
#pragma once

#include <sys/types.h>

#include <string>

int OpenBelowRoot(const char* path, const std::string& native, int flags, mode_t mode);
int RenameBelowRoot(const char* from, const std::string& nativeFrom, const char* to, const std::string& nativeTo,
                    unsigned flags);
// unlinkat: flags 0 for a file, AT_REMOVEDIR for an empty folder.
int UnlinkBelowRoot(const char* path, const std::string& native, int flags);
int MakeFolderBelowRoot(const char* path, const std::string& native, mode_t mode);
// Adds the owner's write permission to a regular file (Windows clears its read-only
// attribute before a delete); nothing for anything else.
void MakeWritableBelowRoot(const char* path, const std::string& native);
