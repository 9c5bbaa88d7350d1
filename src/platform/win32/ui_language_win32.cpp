#include <windows.h>

#include "platform/ui_language.h"

std::uint16_t UserInterfacePrimaryLanguage() {
  // Looked up, not imported: the Windows 9x kernel has no GetUserDefaultUILanguage, and an
  // import it lacks would keep the program from starting there at all.
  using Call = LANGID(WINAPI*)();
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetUserDefaultUILanguage") : nullptr;
  // Through a function type without parameters, which GCC lets any function pointer go to.
  const Call uiLanguage = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
  const LANGID language = uiLanguage != nullptr ? uiLanguage() : GetUserDefaultLangID();
  return static_cast<std::uint16_t>(PRIMARYLANGID(language));
}
