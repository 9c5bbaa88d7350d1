// The vendor's identity on the patch's file: the texts of its version information and its
// icon, which Explorer's properties, the elevation prompt and the signature dialog show, set
// in the maker's copy of the stub (--version-info KEY=VALUE, --icon FILE.ico, or the
// manifest's keys "versionInfo" and "icon").
//
// The copy's resource section is rewritten (maker/writers/pe_resources.h): the version
// information keeps its layout and every text the vendor does not give, the icon group
// PATCHICON (the window's icon too) takes the images of the vendor's .ico file, and every
// other resource keeps its bytes. The maker then reads the copy's resources back and checks
// them against what it meant to write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The texts the vendor may set, in this order in messages.
extern const char* const kVersionTextKeys[7];
// "CompanyName, ProductName, ... or OriginalFilename", for messages.
std::string VersionTextKeys();
// The longest text, in UTF-16 code units (a character outside the Basic Multilingual Plane
// takes 2): more than the property pages show.
constexpr std::size_t kVersionTextLimit = 256;
// The largest .ico file taken: a full set of sizes up to 256 by 256 with PNG images is far
// smaller.
constexpr std::uint64_t kIconFileLimit = 1024 * 1024;
// The most images in it.
constexpr std::size_t kIconImageLimit = 32;

// One image of an icon: what its directory entry says and its bytes (a DIB or a PNG image).
struct IconImage {
  std::uint16_t width = 0, height = 0;  // 1 to 256
  std::uint8_t colours = 0;             // the entry's colour count (0 for 256 or more)
  std::uint16_t planes = 1, bitCount = 0;
  std::string bytes;
};

struct StubIdentity {
  std::vector<std::pair<std::string, std::string>> texts;  // key and its text (UTF-8), as given
  std::string iconPath;  // the .ico file, "" for the program's own icon
  std::vector<IconImage> icon;  // its images, once read
  bool Any() const { return !texts.empty() || !iconPath.empty(); }
};

// Adds the text of `key` (UTF-8) to `identity`: "" when it can be carried, else why not (an
// unknown key, a key given twice, an empty text, one that is no UTF-8 or holds control
// characters, or one longer than kVersionTextLimit).
std::string AddVersionText(const std::string& key, const std::string& utf8, StubIdentity* identity);
// The same for a command-line argument KEY=VALUE.
std::string AddVersionTextArgument(const std::string& keyValue, StubIdentity* identity);

// The images of an .ico file's bytes; false with the reason when they are no icon (a header
// other than an icon's, an image outside the file, an image that is neither a PNG of its
// entry's size nor a device-independent bitmap of it) or more than kIconImageLimit images.
bool ParseIcon(const std::string& bytes, std::vector<IconImage>* images, std::string* reason);
// Reads identity->iconPath (at most kIconFileLimit bytes) into identity->icon; the error
// names the file.
bool ReadIcon(StubIdentity* identity, std::string* error);

// The version numbers of a text of one to four dotted numbers of 0 to 65535 ("2.1" is
// 2.1.0.0): the fixed numbers that follow it. False for any other text.
bool DottedVersion(const std::string& text, std::uint16_t numbers[4]);

// Sets the texts and the icon of `identity` in the stub's bytes, then reads the result back
// and checks it: the version information must hold exactly the texts meant, the icon group
// exactly the images, and every other resource must be as it was. False with the reason,
// `stub` unchanged, when the stub's resources cannot take them.
bool SetStubIdentity(std::string* stub, const StubIdentity& identity, std::string* reason);

// The texts of the version information of the program `image`, with the fixed file and
// product numbers ("1.2.0.0"), for the read-back and the tests.
bool ReadVersionTexts(const std::string& image, std::vector<std::pair<std::string, std::string>>* texts,
                      std::string* fileNumbers, std::string* productNumbers, std::string* reason);
