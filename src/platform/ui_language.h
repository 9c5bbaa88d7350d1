// The language of the user's interface, for a patch that speaks the user's language.
#pragma once

#include <cstdint>

// The primary language of the user's interface language (the low 10 bits of a Windows LANGID:
// 0x04 Chinese, 0x09 English, 0x11 Japanese). Windows: GetUserDefaultUILanguage where the
// system has it (2000 and later), else the user's default language. Elsewhere the language of
// LC_ALL, LC_MESSAGES or LANG, the first one set ("zh_TW.UTF-8" is Chinese); 0 when none says.
std::uint16_t UserInterfacePrimaryLanguage();

constexpr std::uint16_t kPrimaryLanguageChinese = 0x04;
constexpr std::uint16_t kPrimaryLanguageEnglish = 0x09;
