/*
 * Decodes, checks, counts and builds UTF-8, and holds the process-wide flag for the form of names.
 * The flag does not alter the other functions here. Checking steps through the text by the lengths
 * the decoder reports, while counting and appending rely on valid input.
 */
#include "platform/utf8_text.h"

namespace {

bool Utf8Mode = false;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

void SetUtf8Names(bool utf8) { Utf8Mode = utf8; }

bool Utf8Names() { return Utf8Mode; }

// `*length` is written only on success, so a caller must test for kNotUtf8 before using it.
std::uint32_t Utf8CharacterAt(const std::string& text, std::size_t at, std::size_t* length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t count = 0;
  std::uint32_t value = 0, least = 0;
  if (lead < 0x80) {
    *length = 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return kNotUtf8;  // a continuation byte, an overlong two-byte lead, or past U+10FFFF
  }
  if (text.size() - at < count) return kNotUtf8;
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(b)) return kNotUtf8;
    value = (value << 6) | (b & 0x3F);
  }
  // Bytes E0 80 80 pass the checks above but give 0, less than 0x800, so they are overlong; ED A0
  // 80 gives the surrogate 0xD800.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kNotUtf8;
  *length = count;
  return value;
}

bool IsWellFormedUtf8(const std::string& text) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length)
    if (Utf8CharacterAt(text, at, &length) == kNotUtf8) return false;
  return true;
}

std::size_t Utf8Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

void AppendUtf8(std::string* out, std::uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
    return;
  }
  const int count = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // The lead byte takes the top bits, each later byte six more: U+4E2D has count 3 and becomes E4
  // B8 AD.
  out->push_back(static_cast<char>(kLead[count] | (c >> (6 * (count - 1)))));
  for (int i = count - 2; i >= 0; --i) out->push_back(static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F)));
}
