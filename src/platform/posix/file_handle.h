// Inside the posix layer: a FileHandle is the descriptor plus one, so that descriptor 0 is a
// valid handle and handle 0 means none.
#pragma once

#include "platform/platform.h"

inline int FdOf(FileHandle file) { return static_cast<int>(file) - 1; }
inline FileHandle HandleOf(int fd) { return static_cast<FileHandle>(fd) + 1; }
