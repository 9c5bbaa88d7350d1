// The author's branding: the caption, vendor line and web address a patch may carry in the
// container's first text block, which plain readers read past. It counts only behind the
// integrity record's kFeatureBranding bit (format/container_layout.h), whose body CRC covers
// the block; without the bit the block means nothing, whatever it holds.
//
// Layout of the first text block with the bit (all lengths one byte):
//   0   4   magic            "VBRD"
//   4   1   layout version   1
//   5   1   C                caption length, 0 to kMaxCaptionBytes
//   6   C   caption          Big5
//   ..  1   V                vendor line length, 0 to kMaxVendorBytes
//   ..  V   vendor line      Big5
//   ..  1   U                web address length, 0 to kMaxUrlBytes
//   ..  U   web address      ASCII, an http or https URL of the safe form (IsSafeBrandingUrl)
// and nothing after it: the block is exactly 8 + C + V + U bytes. A length of 0 keeps the
// program's own text for that field. Texts are printable ASCII and whole Big5 characters,
// no control byte and no NUL. Anything else with the bit set is a damaged patch.
//
// With the record's kFeatureUtf8Texts bit as well (Utf8Names is set for the patch) the caption
// and the vendor line are UTF-8 instead: well-formed, no control character (C0, DEL or C1),
// at most kMaxCaptionCharacters and kMaxVendorCharacters characters (each also within its
// length byte), and the web address's shown form may be as long as the address: the window
// draws what does not fit its area elided with an ellipsis. The layout is the same.
#pragma once

#include <cstddef>
#include <string>

// Room the window gives each text, in bytes of Big5 as the progress log counts them (a Chinese
// character is 2 bytes): the window's 12-pixel face draws a byte's half of a character in
// 6 pixels. The vendor line's click area is 107 pixels wide and the web address's 155: 17 and
// 25 bytes fill them. The caption shares the title bar of a 600-pixel window with the icon and
// the close box; 64 bytes stay inside it even in a wider caption font.
constexpr std::size_t kMaxCaptionBytes = 64;
constexpr std::size_t kMaxVendorBytes = 17;
constexpr std::size_t kMaxShownAddressBytes = 25;
// The address opened: the one length byte's range.
constexpr std::size_t kMaxUrlBytes = 255;
constexpr char kBrandingMagic[4] = {'V', 'B', 'R', 'D'};
constexpr unsigned char kBrandingLayoutVersion = 1;
constexpr std::size_t kBrandingFixedBytes = 8;  // magic, version and the three lengths
constexpr std::size_t kMaxBrandingBlockBytes =
    kBrandingFixedBytes + kMaxCaptionBytes + kMaxVendorBytes + kMaxUrlBytes;
// The limits of UTF-8 texts, in characters as a user counts them.
constexpr std::size_t kMaxCaptionCharacters = 64;
constexpr std::size_t kMaxVendorCharacters = 60;
constexpr std::size_t kMaxUtf8TextBytes = 255;  // the length byte
constexpr std::size_t kMaxUtf8BrandingBlockBytes = kBrandingFixedBytes + 2 * kMaxUtf8TextBytes + kMaxUrlBytes;

struct Branding {
  std::string caption;  // Big5; empty: the program's own caption
  std::string vendor;   // Big5; empty: the program's own vendor line
  std::string url;      // empty: the program's own address
};

// Whether `text` is printable ASCII and whole Big5 characters only (with Utf8Names: well-formed
// UTF-8 without control characters).
bool IsBrandingText(const std::string& text);

// Whether `url` is an address the web page launcher may put into the browser's command line:
// "http://" or "https://" (any letter case), a host of letters, digits, '-' and '.', an
// optional port, then optionally a path, query or fragment of letters, digits and
// - . _ ~ / ? # [ ] @ + , ; = : and %XX escapes. Blanks, quotes, & | < > ^ ! and every other
// character that a command interpreter or a browser's own command line could take for syntax
// are refused, so the address can never end the argument it is put into.
bool IsSafeBrandingUrl(const std::string& url);

// The address as the credit line shows it: without "http://" or "https://", and without the
// "/" of an address that has no other path.
std::string ShownAddress(const std::string& url);

// Why a field cannot be carried ("" when it can): texts as IsBrandingText and within their
// limits, the address as IsSafeBrandingUrl with its length and shown length within theirs.
std::string CaptionProblem(const std::string& big5);
std::string VendorProblem(const std::string& big5);
std::string UrlProblem(const std::string& url);

// The first text block for `branding`; every field must pass its check.
std::string WriteBrandingBlock(const Branding& branding);

// The length of the branding block at the start of `text`, as its own length bytes say: 0
// when `text` is too short to hold the block they describe. The first text block is split
// with it when other sections follow the branding block; ReadBrandingBlock then checks it.
std::size_t BrandingBlockLength(const std::string& text);

// Reads a first text block written by WriteBrandingBlock. False for any other content: wrong
// magic or version, a length past the block or its limit, bytes after the last field, or a
// field that fails its check.
bool ReadBrandingBlock(const std::string& block, Branding* branding);
