// The delta encoder the maker uses for each old version of a patched file.
#pragma once

#include <string>

#include "maker/encoder/delta_encoder.h"
#include "maker/writers/script_writer.h"

// Fills `version`'s header values, oldCrc and streams for the delta from `oldBytes` to
// `newBytes`; a VersionEncoder for BuildFolderPatch.
bool EncodeVersionDelta(const std::string& oldBytes, const std::string& newBytes,
                        const DeltaEncodeOptions& options, ScriptVersion* version,
                        std::string* error);
// The same with no exclusion window and no progress.
bool EncodeVersionDelta(const std::string& oldBytes, const std::string& newBytes, ScriptVersion* version,
                        std::string* error);
