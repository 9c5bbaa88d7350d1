// The install path of a patch that takes its target from the registry: the text of
// velumor-make --install-path and of a manifest group's "installPath", as the location record
// of a registry path (format/script_layout.h) that the applier reads its target root from.
#pragma once

#include <cstdint>
#include <string>

#include "maker/writers/script_writer.h"

// The root keys a patch names, by the handle the script holds, their name and short name: the
// manifest's registry blocks and the install path take either name.
struct RegistryRootName {
  std::uint32_t handle;
  const char* name;
  const char* shortName;
};
inline constexpr RegistryRootName kRegistryRootNames[] = {
    {0x80000000u, "HKEY_CLASSES_ROOT", "HKCR"},  {0x80000001u, "HKEY_CURRENT_USER", "HKCU"},
    {0x80000002u, "HKEY_LOCAL_MACHINE", "HKLM"}, {0x80000003u, "HKEY_USERS", "HKU"},
    {0x80000005u, "HKEY_CURRENT_CONFIG", "HKCC"},
};

// Reads "ROOT\KEY:VALUE" ("HKLM\Software\Acme\App:InstallDir"): a root key by its name or short
// name (HKEY_LOCAL_MACHINE or HKLM, HKCU, HKCR, HKU, HKCC), the key below it, and after the last
// ':' the name of the value that holds the folder (empty: the key's default value). Key and
// value go into the script in Big5. False with `error` saying what is wrong.
bool InstallPathLocation(const std::string& utf8, ScriptLocation* location, std::string* error);
