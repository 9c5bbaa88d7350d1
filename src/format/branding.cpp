/*
 * Checks, writes and reads the block that carries a patch's caption, vendor line and web address.
 * The CaptionProblem, VendorProblem and UrlProblem functions return a phrase telling what is
 * wrong, or an empty string when the field passes. ReadBrandingBlock runs the same checks on each
 * field that is not empty, after it has taken the layout apart. Utf8Names() switches the text
 * rules and limits between Big5 and UTF-8, so it must be set for the patch before its block is
 * checked or read.
 */
#include "format/branding.h"

#include <cctype>
#include <cstring>

#include "platform/utf8_text.h"

namespace {

bool IsBig5Lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// Trail bytes overlap ASCII: 0x5C, a backslash on its own, can be the second half of a character.
// Texts must therefore be walked from the start, pair by pair.
bool IsBig5Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// The cast is needed because isxdigit is undefined for negative values, which a signed char gives
// from 0x80 up.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters of a path, query or fragment besides letters, digits and %XX.
bool IsSafeUrlMark(char c) { return c != '\0' && std::strchr("-._~/?#[]@+,;=:", c) != nullptr; }

// The length of "http://" or "https://" at the start of `url`, 0 for any other start.
std::size_t SchemeLength(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const std::size_t n = std::strlen(scheme);
    if (url.size() < n) continue;
    bool same = true;
    for (std::size_t i = 0; i < n; ++i)
      same = same && std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
    // The length returned is also the index of the host's first character: 7 for http, 8 for
    // https.
    if (same) return n;
  }
  return 0;
}

// A UTF-8 text's characters: well-formed, and none of them a control character.
bool IsUtf8BrandingText(const std::string& text) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    const std::uint32_t c = Utf8CharacterAt(text, at, &length);
    // A malformed sequence returns here, before the loop would step on by its length.
    if (c == kNotUtf8 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

std::string Utf8TextProblem(const std::string& utf8, std::size_t characters) {
  if (utf8.empty()) return "is empty";
  // Comes before the count, so that Utf8Characters only sees well-formed text.
  if (!IsUtf8BrandingText(utf8)) return "holds a control character or is not UTF-8";
  const std::size_t count = Utf8Characters(utf8);
  if (count > characters)
    return "is " + std::to_string(count) + " characters; at most " + std::to_string(characters) + " fit";
  // A text within its character limit can still overflow the length byte: 64 characters of 4 bytes
  // make 256 bytes, one more than 255.
  if (utf8.size() > kMaxUtf8TextBytes)
    return "is " + std::to_string(utf8.size()) + " bytes in UTF-8; at most " + std::to_string(kMaxUtf8TextBytes) +
           " fit";
  return "";
}

std::string TextProblem(const std::string& big5, std::size_t limit) {
  if (big5.empty()) return "is empty";
  if (!IsBrandingText(big5)) return "holds a control character";
  if (big5.size() > limit)
    return "is " + std::to_string(big5.size()) + " bytes in Big5; the window has room for " +
           std::to_string(limit) + " (a Chinese character takes 2)";
  return "";
}

}  // namespace

bool IsBrandingText(const std::string& text) {
  if (Utf8Names()) return IsUtf8BrandingText(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b <= 0x7E) continue;
    // A lead byte that ends the text has no partner and falls through to the refusal, so a
    // character cut in half does not pass.
    if (IsBig5Lead(b) && i + 1 < text.size() && IsBig5Trail(static_cast<unsigned char>(text[i + 1]))) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

bool IsSafeBrandingUrl(const std::string& url) {
  std::size_t i = SchemeLength(url);
  if (i == 0) return false;
  const std::size_t hostStart = i;
  while (i < url.size() && (IsAsciiAlnum(url[i]) || url[i] == '-' || url[i] == '.')) ++i;
  if (i == hostStart || url[hostStart] == '.' || url[hostStart] == '-') return false;
  if (i < url.size() && url[i] == ':') {
    const std::size_t portStart = ++i;
    while (i < url.size() && std::isdigit(static_cast<unsigned char>(url[i]))) ++i;
    if (i == portStart || i - portStart > 5) return false;
  }
  if (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#') return false;
  for (; i < url.size(); ++i) {
    const char c = url[i];
    if (IsAsciiAlnum(c) || IsSafeUrlMark(c)) continue;
    // Both hex digits must be inside the string, so an address ending in "%4" is refused. The step
    // of 2 plus the loop's own ++i moves past the whole escape.
    if (c == '%' && i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

std::string ShownAddress(const std::string& url) {
  std::string shown = url.substr(SchemeLength(url));
  const std::size_t slash = shown.find('/');
  if (slash != std::string::npos && slash + 1 == shown.size()) shown.pop_back();
  return shown;
}

std::string CaptionProblem(const std::string& big5) {
  return Utf8Names() ? Utf8TextProblem(big5, kMaxCaptionCharacters) : TextProblem(big5, kMaxCaptionBytes);
}

std::string VendorProblem(const std::string& big5) {
  return Utf8Names() ? Utf8TextProblem(big5, kMaxVendorCharacters) : TextProblem(big5, kMaxVendorBytes);
}

std::string UrlProblem(const std::string& url) {
  if (url.empty()) return "is empty";
  if (!IsSafeBrandingUrl(url))
    return "is not an http:// or https:// address of letters, digits, %XX escapes and "
           "- . _ ~ / ? # [ ] @ + , ; = : only (blanks, quotes, & | < > ^ ! ' ( ) and other "
           "characters could change the browser's command line)";
  if (url.size() > kMaxUrlBytes)
    return "is " + std::to_string(url.size()) + " bytes; at most " + std::to_string(kMaxUrlBytes) +
           " fit";
  const std::string shown = ShownAddress(url);
  // Only the Big5 form limits the shown length; the full address is held to kMaxUrlBytes in both.
  if (shown.size() > kMaxShownAddressBytes && !Utf8Names())
    return "shows as \"" + shown + "\", " + std::to_string(shown.size()) +
           " characters; the credit line has room for " + std::to_string(kMaxShownAddressBytes);
  return "";
}

std::string WriteBrandingBlock(const Branding& branding) {
  // The size is passed explicitly because the magic array has no terminating NUL.
  std::string block(kBrandingMagic, sizeof kBrandingMagic);
  block += static_cast<char>(kBrandingLayoutVersion);
  for (const std::string* field : {&branding.caption, &branding.vendor, &branding.url}) {
    // The cast keeps only the low 8 bits, so a field over 255 bytes would get a wrong length; the
    // field checks must have passed before. An empty field is written as a lone 0 byte.
    block += static_cast<char>(field->size());
    block += *field;
  }
  return block;
}

std::size_t BrandingBlockLength(const std::string& text) {
  // Starts past the 4 magic bytes and the version byte without looking at them. Three empty fields
  // give 5 + 3 = 8.
  std::size_t at = 5;
  for (int field = 0; field < 3; ++field) {
    if (at >= text.size()) return 0;
    const std::size_t length = static_cast<unsigned char>(text[at++]);
    // Compared with the bytes left rather than by adding to `at`; `at` is at most text.size()
    // here, so the subtraction cannot wrap.
    if (length > text.size() - at) return 0;
    at += length;
  }
  return at;
}

bool ReadBrandingBlock(const std::string& block, Branding* branding) {
  const std::size_t most = Utf8Names() ? kMaxUtf8BrandingBlockBytes : kMaxBrandingBlockBytes;
  if (block.size() < kBrandingFixedBytes || block.size() > most) return false;
  if (std::memcmp(block.data(), kBrandingMagic, sizeof kBrandingMagic) != 0) return false;
  if (static_cast<unsigned char>(block[4]) != kBrandingLayoutVersion) return false;
  // Filled locally and copied out at the end, so a refused block leaves *branding untouched.
  Branding read;
  std::size_t at = 5;
  for (std::string* field : {&read.caption, &read.vendor, &read.url}) {
    if (at >= block.size()) return false;
    const std::size_t length = static_cast<unsigned char>(block[at++]);
    if (length > block.size() - at) return false;
    field->assign(block, at, length);
    at += length;
  }
  // Trailing bytes are refused, so a block followed by other sections must first be cut to
  // BrandingBlockLength.
  if (at != block.size()) return false;
  // The problem functions report an empty text as an error, but in a block it is valid and means
  // the program's own text, so empty fields skip their check.
  if (!read.caption.empty() && !CaptionProblem(read.caption).empty()) return false;
  if (!read.vendor.empty() && !VendorProblem(read.vendor).empty()) return false;
  if (!read.url.empty() && !UrlProblem(read.url).empty()) return false;
  *branding = read;
  return true;
}
