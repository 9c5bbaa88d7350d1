// Text files of the posix layer (the registry store, the pending moves) are replaced whole:
// a new file beside the old one, then a rename over it, so the file is either the old text or
// the new one, never a mixture, and stays the old one when anything fails. The file keeps its
// permissions.
#pragma once

#include <string>

bool SaveTextAtomically(const std::string& path, const std::string& text);
