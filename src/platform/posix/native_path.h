// The path form the posix layer hands to the system: the core builds Windows-style paths, and
// on Linux '\' separates components as '/' does. Walked by character, so the second byte of a
// two-byte character stays as it is, even where it is 0x5C.
#pragma once

#include <string>

std::string PosixPath(const std::string& path);

// The folder that holds the entry a native path names ("." for a bare name).
std::string FolderOfEntry(const std::string& native);
