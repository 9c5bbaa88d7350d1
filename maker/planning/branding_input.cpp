/*
 * Converts the caption, vendor line and address from UTF-8 to the form the patch carries, or tells
 * why one is refused. BrandingFromOptions checks the language tag first, without storing it, then
 * sends each given field through BrandingFieldFromUtf8 and stops at the first refusal, putting the
 * option's name before the reason. An empty reason means success throughout.
 */
#include "maker/planning/branding_input.h"

#include "format/language_section.h"
#include "messages/language.h"
#include "maker/planning/script_text.h"
#include "platform/platform.h"

std::string BrandingFieldFromUtf8(BrandingField field, const std::string& utf8, std::string* carried) {
  if (field == BrandingField::Url) {
    *carried = utf8;
    return UrlProblem(utf8);
  }
  std::size_t bad = 0;
  if (!ScriptTextOf(utf8, carried, &bad)) {
    // Takes in the continuation bytes (10xxxxxx) so that the message quotes a whole character:
    // with E2 82 AC starting at 5, `end` goes from 6 to 8.
    std::size_t end = bad + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    return "holds \"" + utf8.substr(bad, end - bad) +
           "\", which Big5, the patch program's code page, cannot hold";
  }
  return field == BrandingField::Caption ? CaptionProblem(*carried) : VendorProblem(*carried);
}

std::string LanguageProblem(const std::string& tag) {
  if (tag == kAutoLanguageTag || LanguageIndexOf(tag) >= 0) return "";
  std::string choices;
  for (int i = 0; i < LanguageCount(); ++i) choices += std::string(LanguageAt(i).tag) + ", ";
  return "is \"" + tag + "\"; it is one of " + choices + "or auto";
}

bool BrandingFromOptions(const BrandingInput& input, Branding* branding, std::string* error) {
  if (input.hasLanguage && !LanguageProblem(input.language).empty()) {
    *error = "--language " + LanguageProblem(input.language);
    return false;
  }
  // Filled apart and copied out only after the last field passes, so a refusal leaves the caller's
  // `branding` as it was.
  Branding made;
  const struct {
    bool given;
    BrandingField field;
    const std::string* utf8;
    std::string* carried;
    const char* option;
  } fields[] = {{input.hasCaption, BrandingField::Caption, &input.caption, &made.caption, "--caption"},
                {input.hasVendor, BrandingField::Vendor, &input.vendor, &made.vendor, "--vendor"},
                {input.hasUrl, BrandingField::Url, &input.url, &made.url, "--url"}};
  for (const auto& f : fields) {
    if (!f.given) continue;
    const std::string why = BrandingFieldFromUtf8(f.field, *f.utf8, f.carried);
    if (!why.empty()) {
      *error = std::string(f.option) + " " + why;
      return false;
    }
  }
  *branding = made;
  return true;
}
