// The install path of a patch that takes its target from the registry: the text of
// velumor-make --install-path and of a manifest group's "installPath", as the location record
// of a registry path (format/script_layout.h) that the applier reads its target root from.
#pragma once

#include <string>

#include "maker/writers/script_writer.h"

// Reads "ROOT\KEY:VALUE" ("HKLM\Software\Acme\App:InstallDir"): a root key by its name or short
// name (HKEY_LOCAL_MACHINE or HKLM, HKCU, HKCR, HKU, HKCC), the key below it, and after the last
// ':' the name of the value that holds the folder (empty: the key's default value). Key and
// value go into the script in Big5. False with `error` saying what is wrong.
bool InstallPathLocation(const std::string& utf8, ScriptLocation* location, std::string* error);
