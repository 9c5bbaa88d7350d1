/*
 * Picks the first non-empty locale variable and looks its language code up in a small table; that
 * variable alone decides, so LC_ALL=C gives 0 even with LANG=ja_JP.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/ui_language.h"

std::uint16_t UserInterfacePrimaryLanguage() {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = std::getenv(name);
    if (locale != nullptr && locale[0] != '\0') break;
    locale = nullptr;
  }
  if (locale == nullptr) return 0;
  struct Primary {
    const char* code;
    std::uint16_t language;
  };
  static const Primary kPrimaries[] = {{"zh", kPrimaryLanguageChinese}, {"en", kPrimaryLanguageEnglish}, {"ja", 0x11}};
  for (const Primary& p : kPrimaries) {
    const std::size_t n = std::strlen(p.code);
    // The code must end here: "en" and "en_US" match, "eng" does not.
    if (std::strncmp(locale, p.code, n) == 0 && (locale[n] == '\0' || locale[n] == '_' || locale[n] == '.' ||
                                                 locale[n] == '@'))
      return p.language;
  }
  return 0;
}
