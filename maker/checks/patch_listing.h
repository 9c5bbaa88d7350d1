// What a patch holds, read from the opened container (Container) with the engine's own script
// reader: its location groups, every record, the registry blocks. For velumor-make inspect.
#pragma once

#include <string>
#include <vector>

// The opened patch's description as UTF-8, its line breaks as '\n' ("(not valid Big5) " and
// the bytes when they are no Big5).
std::string DescriptionUtf8();

// The opened patch's branding as UTF-8: a line for each field it carries ("caption",
// "vendor", "url"), none when the patch carries no branding.
struct BrandingLine {
  const char* key;
  std::string utf8;
};
std::vector<BrandingLine> BrandingLines();

// How the opened patch's body is stored: "stored", "raw deflate" or "LZMA2, dictionary of N
// bytes" (with the integrity record, which marks LZMA2).
std::string BodyCodecText();

// The listing of the patch script in the working file, as text lines (`json` false) or as one
// JSON document. False with `error` when the script cannot be read to its end; `listing` then
// holds what was read before.
bool ListPatch(bool json, std::string* listing, std::string* error);
