#include "maker/planning/install_path.h"

#include "format/script_layout.h"
#include "platform/platform.h"

namespace {

// The root key of `name`, compared as the system compares key names (ASCII letter case alone).
bool RootOf(const std::string& name, std::uint32_t* handle) {
  const auto same = [&](const char* known) {
    std::size_t i = 0;
    for (; known[i] != '\0' && i < name.size(); ++i)
      if ((name[i] | 0x20) != (known[i] | 0x20) || (known[i] == '_') != (name[i] == '_')) return false;
    return known[i] == '\0' && i == name.size();
  };
  for (const RegistryRootName& root : kRegistryRootNames)
    if (same(root.name) || same(root.shortName)) return *handle = root.handle, true;
  return false;
}

bool ScriptText(const std::string& utf8, const char* what, std::string* big5, std::string* error) {
  if (!Utf8ToBig5(utf8, big5)) return *error = std::string("the ") + what + " has characters that Big5 cannot hold", false;
  if (big5->size() > kMaxScriptStringLength)
    return *error = std::string("the ") + what + " is " + std::to_string(big5->size()) + " bytes in Big5; at most " +
                    std::to_string(kMaxScriptStringLength) + " fit",
           false;
  return true;
}

}  // namespace

bool InstallPathLocation(const std::string& utf8, ScriptLocation* location, std::string* error) {
  const std::string form = "; expected ROOT\\KEY:VALUE, for example HKLM\\Software\\Acme\\App:InstallDir";
  const std::size_t slash = utf8.find('\\');
  const std::size_t colon = utf8.rfind(':');
  if (slash == std::string::npos || colon == std::string::npos || colon < slash)
    return *error = "the install path " + utf8 + " names no key and value" + form, false;
  ScriptLocation read;
  read.kind = kRegistryPath;
  if (!RootOf(utf8.substr(0, slash), &read.rootKey))
    return *error = "the install path " + utf8 + " starts with no root key (HKLM, HKCU, HKCR, HKU, HKCC)" + form, false;
  const std::string key = utf8.substr(slash + 1, colon - slash - 1);
  if (key.empty() || key.front() == '\\' || key.back() == '\\')
    return *error = "the install path " + utf8 + " names no key below the root" + form, false;
  if (!ScriptText(key, "install path's key", &read.subKey, error) ||
      !ScriptText(utf8.substr(colon + 1), "install path's value name", &read.valueName, error))
    return false;
  *location = read;
  return true;
}
