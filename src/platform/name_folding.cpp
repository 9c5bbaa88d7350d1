#include "platform/name_folding.h"

#include "platform/platform.h"
#include "platform/utf8_text.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position of a two-byte Big5 character in the code table (lead 0x81.., trail 0x40..0x7E then
// 0xA1..0xFE, 157 a lead), so that runs crossing a lead byte count as one range.
int Big5Index(unsigned char lead, unsigned char trail) {
  return (lead - 0x81) * 157 + (trail < 0x80 ? trail - 0x40 : trail - 0xA1 + 63);
}

void AppendBig5Index(std::string* out, int index) {
  const int trail = index % 157;
  out->push_back(static_cast<char>(0x81 + index / 157));
  out->push_back(static_cast<char>(trail < 63 ? 0x40 + trail : 0xA1 + trail - 63));
}

// Upper-case form of a two-byte character: full-width a-z (A2E9..A343) to A-Z (A2CF..A2E8),
// Greek alpha-omega (A35C..A373) to Alpha-Omega (A344..A35B).
void AppendFoldedPair(std::string* out, unsigned char lead, unsigned char trail) {
  const int index = Big5Index(lead, trail);
  const int fullWidthLowerA = Big5Index(0xA2, 0xE9), greekLowerAlpha = Big5Index(0xA3, 0x5C);
  if (index >= fullWidthLowerA && index < fullWidthLowerA + 26)
    AppendBig5Index(out, index - 26);
  else if (index >= greekLowerAlpha && index < greekLowerAlpha + 24)
    AppendBig5Index(out, index - 24);
  else {
    out->push_back(static_cast<char>(lead));
    out->push_back(static_cast<char>(trail));
  }
}

// Drops the blanks and dots at the end of the component that ends `out`.
void TrimComponentEnd(std::string* out, std::size_t componentStart) {
  while (out->size() > componentStart && (out->back() == ' ' || out->back() == '.')) out->pop_back();
}

// Length of the character at `p` (not at its NUL): 2 for a lead byte with a trail byte.
int CharacterAt(const char* p) {
  return IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0' ? 2 : 1;
}

// Appends the upper-case form of the UTF-8 character at `path[at]` (a code unit of the Basic
// Multilingual Plane, as Windows maps them; a character past it is a surrogate pair, which
// keeps its case) and returns its length; a byte that starts no character is kept as it is.
std::size_t AppendFoldedUtf8(std::string* out, const std::string& path, std::size_t at) {
  std::size_t length = 1;
  const std::uint32_t c = Utf8CharacterAt(path, at, &length);
  if (c == kNotUtf8 || c > 0xFFFF) {
    if (c == kNotUtf8) length = 1;
    out->append(path, at, length);
  } else {
    AppendUtf8(out, UpperCodeUnit(static_cast<std::uint16_t>(c)));
  }
  return length;
}

}  // namespace

std::string FoldedPath(const std::string& path) {
  std::string out;
  std::size_t componentStart = 0;
  bool lastWasPair = false;  // the component ends in a two-byte character: nothing to trim
  for (const char* p = path.c_str(); *p != '\0';) {
    if (IsSeparator(*p)) {
      if (!lastWasPair) TrimComponentEnd(&out, componentStart);
      // Repeated only where the component is empty: a 0x5C that ends a two-byte character
      // is no separator.
      if (out.empty() || out.size() != componentStart) out.push_back('\\');
      componentStart = out.size();
      lastWasPair = false;
      ++p;
      continue;
    }
    if (CharacterAt(p) == 2) {
      AppendFoldedPair(&out, static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]));
      lastWasPair = true;
      p += 2;
      continue;
    }
    if (static_cast<unsigned char>(*p) >= 0x80 && Utf8Names()) {
      p += AppendFoldedUtf8(&out, path, static_cast<std::size_t>(p - path.c_str()));
      lastWasPair = false;  // no byte of a UTF-8 character is a blank or a dot
      continue;
    }
    const char c = *p++;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    lastWasPair = false;
  }
  if (!lastWasPair) TrimComponentEnd(&out, componentStart);
  return out;
}

