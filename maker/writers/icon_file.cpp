// The .ico file the vendor gives, checked image by image before anything is written: the
// icon group the maker writes is built from its directory, and Windows draws each image by
// what its own header says, so the two must agree.
#include <string>

#include "maker/planning/input_files.h"
#include "maker/writers/stub_identity.h"
#include "platform/byte_order.h"

namespace {

const char kPng[] = "\x89PNG\r\n\x1a\n";

std::uint32_t ReadBe32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::string SizeText(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + " by " + std::to_string(h); }

// "" when a PNG image is one of `image`'s size.
std::string CheckPng(IconImage* image) {
  const std::string& b = image->bytes;
  if (b.size() < 33 || b.compare(12, 4, "IHDR") != 0) return "is a damaged PNG image";
  const std::uint32_t w = ReadBe32(b, 16), h = ReadBe32(b, 20);
  if (w != image->width || h != image->height)
    return "is a PNG image of " + SizeText(w, h) + " where its entry says " + SizeText(image->width, image->height);
  if (image->bitCount == 0) image->bitCount = 32;
  if (image->planes == 0) image->planes = 1;
  return "";
}

// "" when a device-independent bitmap is one of `image`'s size, uncompressed, with its colour
// table, its colour rows and its mask rows all in its bytes.
std::string CheckBitmap(IconImage* image) {
  const std::string& b = image->bytes;
  if (b.size() < 40) return "is neither a PNG image nor a bitmap";
  const std::uint32_t header = ReadLe32(b, 0);
  const std::int32_t w = static_cast<std::int32_t>(ReadLe32(b, 4)), h = static_cast<std::int32_t>(ReadLe32(b, 8));
  const std::uint16_t planes = ReadLe16(b, 12), bits = ReadLe16(b, 14);
  if (header != 40 && header != 108 && header != 124) return "is neither a PNG image nor a bitmap";
  if (w != image->width || h != 2 * image->height)
    return "is a bitmap of " + SizeText(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h / 2)) +
           " where its entry says " + SizeText(image->width, image->height);
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return "is a bitmap of " + std::to_string(bits) + " bits per pixel in " + std::to_string(planes) +
           " planes; icons take 1, 4, 8, 24 or 32 in one";
  if (ReadLe32(b, 16) != 0) return "is a compressed bitmap, which icons cannot hold";
  std::uint64_t colours = ReadLe32(b, 32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const std::uint64_t rowBytes = (std::uint64_t{static_cast<std::uint32_t>(w)} * bits + 31) / 32 * 4;
  const std::uint64_t maskBytes = (std::uint64_t{static_cast<std::uint32_t>(w)} + 31) / 32 * 4;
  const std::uint64_t needed = header + 4 * colours + (rowBytes + maskBytes) * image->height;
  if (b.size() < needed)
    return "is a bitmap of " + std::to_string(b.size()) + " bytes, " + std::to_string(needed) + " are needed";
  image->planes = 1;
  image->bitCount = bits;
  return "";
}

}  // namespace

bool ParseIcon(const std::string& bytes, std::vector<IconImage>* images, std::string* reason) {
  images->clear();
  if (bytes.size() < 6 || ReadLe16(bytes, 0) != 0 || ReadLe16(bytes, 2) != 1) {
    *reason = "it is no icon (an .ico file starts with 0, 0, 1, 0)";
    return false;
  }
  const std::size_t count = ReadLe16(bytes, 4);
  if (count == 0 || count > kIconImageLimit || bytes.size() < 6 + 16 * count) {
    *reason = count == 0 ? "it holds no image"
              : count > kIconImageLimit
                  ? "it holds " + std::to_string(count) + " images; at most " + std::to_string(kIconImageLimit) + " are taken"
                  : "its directory of " + std::to_string(count) + " images is cut short";
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t e = 6 + 16 * k;
    IconImage image;
    image.width = static_cast<std::uint8_t>(bytes[e]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[e]);
    image.height = static_cast<std::uint8_t>(bytes[e + 1]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[e + 1]);
    image.colours = static_cast<std::uint8_t>(bytes[e + 2]);
    image.planes = ReadLe16(bytes, e + 4);
    image.bitCount = ReadLe16(bytes, e + 6);
    const std::uint32_t size = ReadLe32(bytes, e + 8), offset = ReadLe32(bytes, e + 12);
    const std::string which = "image " + std::to_string(k + 1) + " (" + SizeText(image.width, image.height) + ")";
    if (size == 0 || offset < 6 + 16 * count || offset > bytes.size() || bytes.size() - offset < size) {
      *reason = which + " lies outside the file";
      return false;
    }
    image.bytes = bytes.substr(offset, size);
    const std::string problem = image.bytes.compare(0, 8, kPng) == 0 ? CheckPng(&image) : CheckBitmap(&image);
    if (!problem.empty()) {
      *reason = which + " " + problem;
      return false;
    }
    for (const IconImage& other : *images)
      if (other.width == image.width && other.height == image.height && other.bitCount == image.bitCount) {
        *reason = which + " is there twice in " + std::to_string(image.bitCount) + " bits per pixel";
        return false;
      }
    images->push_back(std::move(image));
  }
  return true;
}

bool ReadIcon(StubIdentity* identity, std::string* error) {
  std::string bytes, reason;
  if (!ReadInputFile(identity->iconPath, "the icon", kIconFileLimit, &bytes, error)) return false;
  if (!ParseIcon(bytes, &identity->icon, &reason)) {
    *error = "the icon " + identity->iconPath + " cannot be used: " + reason;
    return false;
  }
  return true;
}
