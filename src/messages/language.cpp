#include "messages/language.h"

#include "messages/catalogue.h"
#include "messages/listing_texts.h"
#include "platform/ui_language.h"
#include "state/messages_state.h"

namespace {

// "目前所在的資料夾 " in code page 950: the current folder.
constexpr char kBig5CurrentFolder[] = "\xA5\xD8\xAB\x65\xA9\xD2\xA6\x62\xAA\xBA\xB8\xEA\xAE\xC6\xA7\xA8 ";

const Language kLanguages[] = {
    {"zh-Hant", TextEncoding::kBig5, 950, kPrimaryLanguageChinese, kBig5Templates, kBig5UndoTemplates,
     kBig5RestartCaption,
     kBig5CurrentFolder, kBig5ListingTexts},
    {"en", TextEncoding::kUtf8, 0, kPrimaryLanguageEnglish, kEnglishTemplates, kEnglishUndoTemplates,
     kEnglishRestartCaption,
     "the current folder ", kEnglishListingTexts},
};
constexpr int kCount = static_cast<int>(sizeof kLanguages / sizeof kLanguages[0]);
static_assert(kCount == kLanguageCount, "kLanguageCount counts the rows");

int IndexFor(const std::string& tag) {
  if (tag == "auto") return LanguageForInterface(UserInterfacePrimaryLanguage());
  return LanguageIndexOf(tag);
}

}  // namespace

int LanguageCount() { return kCount; }

const Language& LanguageAt(int index) {
  return kLanguages[index >= 0 && index < kCount ? index : kTraditionalChinese];
}

int LanguageIndexOf(const std::string& tag) {
  for (int i = 0; i < kCount; ++i)
    if (tag == kLanguages[i].tag) return i;
  return -1;
}

int LanguageForInterface(std::uint16_t primaryLanguage) {
  for (int i = 0; i < kCount; ++i)
    if (kLanguages[i].primaryLanguage == primaryLanguage) return i;
  return kEnglish;
}

const Language& ShownLanguage() { return LanguageAt(TextLanguage.shown); }
int ShownLanguageIndex() { return TextLanguage.shown; }

bool SelectLanguage(const std::string& tag) {
  const int index = IndexFor(tag);
  if (index < 0) return false;
  if (TextLanguage.forced < 0) TextLanguage.shown = index;
  return true;
}

bool ForceLanguage(const std::string& tag) {
  const int index = IndexFor(tag);
  if (index < 0) return false;
  TextLanguage.forced = TextLanguage.shown = index;
  return true;
}

void ResetLanguage() { TextLanguage = LanguageState{}; }

int TextWidth(const std::string& text, TextEncoding encoding) {
  if (encoding == TextEncoding::kBig5) return static_cast<int>(text.size());
  int width = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}
