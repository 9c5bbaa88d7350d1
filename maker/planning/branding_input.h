// The author's branding as the maker takes it: caption, vendor line and web address in UTF-8
// (from --caption, --vendor, --url or the manifest keys), converted to what the patch carries
// (format/branding.h) and refused, with the reason, when Big5 cannot hold a text or it does not
// fit the room the window gives it.
#pragma once

#include <string>

#include "format/branding.h"

enum class BrandingField { Caption, Vendor, Url };

struct BrandingInput {
  bool hasCaption = false, hasVendor = false, hasUrl = false;
  std::string caption, vendor, url;  // UTF-8
  bool Any() const { return hasCaption || hasVendor || hasUrl; }
  // --language, beside the branding in the first text block: "" when not given.
  bool hasLanguage = false;
  std::string language;
};

// Why `tag` cannot be a patch's language ("" when it can): a language of the program
// (messages/language.h: "zh-Hant", "en") or "auto".
std::string LanguageProblem(const std::string& tag);

// One field as the patch carries it (texts in Big5, the address as it is); "" when it can be
// carried, else why not, e.g. "is 70 bytes in Big5; the window has room for 64 (...)".
std::string BrandingFieldFromUtf8(BrandingField field, const std::string& utf8, std::string* carried);

// Every given field converted. False with `error` naming the field by its option
// ("--caption is empty").
bool BrandingFromOptions(const BrandingInput& input, Branding* branding, std::string* error);
