#include "shell/web_page.h"

#include <cstdint>
#include <cstring>

#include "format/branding.h"
#include "platform/platform.h"
#include "shell/shell_texts.h"
#include "shell/window_system.h"

namespace {

constexpr std::uint32_t kClassesRoot = 0x80000000u;  // HKEY_CLASSES_ROOT
// A registry value is read with room for 301 bytes, its terminator included; the extra byte
// keeps the buffer terminated whatever the value holds.
constexpr std::uint32_t kValueSize = 301;

// The default value of a key under HKEY_CLASSES_ROOT; false when the key or the value cannot
// be read, or the value does not fit.
bool ReadDefaultValue(const std::string& subKey, std::string* value) {
  const RegistryKey key = OpenRegistryKey(kClassesRoot, subKey.c_str(), kKeyRead);
  if (key == 0) return false;
  char buffer[kValueSize + 1] = {};
  std::uint32_t type = 0;
  std::uint32_t size = kValueSize;
  const bool read = QueryRegistryValue(key, "", &type, buffer, &size);
  CloseRegistryKey(key);
  if (!read) return false;
  value->assign(buffer, strnlen(buffer, size < kValueSize ? size : kValueSize));
  return true;
}

}  // namespace

std::string BuildBrowserCommand(const std::string& openCommand, const std::string& address) {
  std::string command;
  bool substituted = false;
  for (std::size_t i = 0; i < openCommand.size(); ++i) {
    if (openCommand[i] == '%' && i + 1 < openCommand.size() && openCommand[i + 1] == '1') {
      command += address;
      substituted = true;
      ++i;
    } else {
      command += openCommand[i];
    }
  }
  if (!substituted) command += " " + address;
  return command;
}

std::string WebFallbackText(const std::string& address) {
  const ShellTexts& texts = ShownShellTexts();
  return std::string(texts.webFallbackBefore) + "\"" + address + "\"" + texts.webFallbackAfter;
}

void OpenWebPage(const char* address) {
  std::string typeName, openCommand;
  const bool started = IsSafeBrandingUrl(address) && ReadDefaultValue(".htm", &typeName) && !typeName.empty() &&
                       ReadDefaultValue(typeName + "\\shell\\open\\command", &openCommand) &&
                       StartCommandLine(BuildBrowserCommand(openCommand, address));
  if (!started) ShowNoticeBox(WebFallbackText(address), ShownShellTexts().webFallbackCaption);
}
