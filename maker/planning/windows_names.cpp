/*
 * Decides whether a UTF-8 name can go into a patch and words the refusal when it cannot. A name is
 * first converted to the patch's form, and the later checks for length, Windows' rules and the
 * applier's rules all work on those converted bytes. Code that scans such bytes steps over
 * two-byte characters whole, because a second byte may have the value of a separator or a
 * forbidden character. Folded keys and the record of spellings let a caller notice two names that
 * Windows would take for one.
 */
#include "maker/planning/windows_names.h"

#include <cstdio>
#include <cstring>

#include "engine/script_reader.h"
#include "format/script_layout.h"
#include "maker/planning/script_text.h"
#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"

namespace {

// "U+XXXX" of the UTF-8 character that starts at `at`, and its length in bytes.
std::string CodePoint(const std::string& utf8, std::size_t at, std::size_t* length) {
  const unsigned char lead = static_cast<unsigned char>(utf8[at]);
  const int count = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. For E2 82 AC it leaves 2, and the two following bytes make that 0x82 and then 0x20AC,
  // shown as U+20AC.
  std::uint32_t value = count == 1 ? lead : lead & (0x3F >> (count - 1));
  std::size_t end = at + 1;
  // Ends early at the end of the text or at a byte that continues nothing, so the length never
  // reaches into the next character.
  for (; end < utf8.size() && end < at + count && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80; ++end)
    value = (value << 6) | (static_cast<unsigned char>(utf8[end]) & 0x3F);
  *length = end - at;
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

// What Windows cannot hold in one component of a name (Big5), or "" when it holds it.
std::string ComponentProblem(const std::string& component) {
  for (std::size_t i = 0; i < component.size();) {
    const unsigned char c = static_cast<unsigned char>(component[i]);
    // A lead byte that is the last byte has no partner and is checked as a single character.
    if (IsLeadByte(c) && i + 1 < component.size()) {
      i += 2;  // a trail byte is no character of its own, whatever its value
      continue;
    }
    if (c < 0x20) {
      char text[64];
      std::snprintf(text, sizeof text, "Windows does not allow the control character 0x%02X in a name", c);
      return text;
    }
    // strchr would also find a zero byte, as the list's terminator; the control character check
    // above has already returned for it.
    if (std::strchr("<>:\"|?*", c) != nullptr)
      return std::string("Windows does not allow the character \"") + static_cast<char>(c) + "\" in a name";
    ++i;
  }
  // CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are devices, also with an extension.
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // "com1.txt" arrives here as COM1 and is refused, while COM10 is too long and COM0 is outside
  // the digit range, so both pass.
  const bool numbered = base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
                        base[3] >= '1' && base[3] <= '9';
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || numbered)
    return base + " is a device name on Windows, with or without an extension";
  // No second byte of a two-byte character is a dot or a blank. A component of only dots and
  // blanks gets the applier's own refusal.
  const char last = component.empty() ? '\0' : component.back();
  if ((last == '.' || last == ' ') && component.find_first_not_of(". ") != std::string::npos)
    return std::string("it ends in ") + (last == '.' ? "a dot" : "a blank") + ", which Windows drops from a name";
  return std::string();
}

}  // namespace

// The end of the name counts as a last separator, so the final component is checked too. In
// "dir\aux.txt" the components end at 3 and 11; the second is refused, and the message starts with
// "aux.txt" because it is only part of the name.
std::string WindowsNameProblem(const std::string& big5) {
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    if (i < big5.size() && IsLeadByte(static_cast<unsigned char>(big5[i])) && i + 1 < big5.size()) {
      ++i;
      continue;
    }
    if (i < big5.size() && big5[i] != '\\' && big5[i] != '/') continue;
    const std::string component = big5.substr(start, i - start);
    std::string problem = ComponentProblem(component);
    if (!problem.empty()) {
      if (component != big5) {
        std::string shown;
        if (!ShownTextOf(component, &shown)) shown = component;
        problem = "\"" + shown + "\": " + problem;
      }
      return problem;
    }
    if (i >= big5.size()) return std::string();
    start = i + 1;
  }
}

// The checks run in this order because each later one needs the converted bytes. After a refusal
// past the conversion, the output still holds the converted name, so only the return value tells
// whether it may be used.
bool ScriptNameOf(const std::string& utf8, const std::string& what, std::string* big5, std::string* error) {
  std::size_t bad = 0;
  if (!ScriptTextOf(utf8, big5, &bad)) {
    std::size_t length = 1, character = 1;
    // Counts the bytes that start a character: with a one-byte and a three-byte character before
    // offset 4, the bad one is character 3.
    for (std::size_t i = 0; i < bad && i < utf8.size(); ++i)
      if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++character;
    if (Utf8Names()) {
      *error = what + " is not well-formed UTF-8 at character " + std::to_string(character);
      return false;
    }
    const std::string code = bad < utf8.size() ? CodePoint(utf8, bad, &length) : std::string("?");
    *error = what + " \"" + utf8 + "\" holds a character that Big5 cannot hold: \"" +
             utf8.substr(bad, length) + "\" (" + code + ") at character " + std::to_string(character);
    return false;
  }
  // The limit is on bytes, not characters: 128 two-byte characters make 256 bytes and are refused.
  if (big5->size() > kMaxScriptStringLength) {
    *error = what + " \"" + utf8 + "\" is " + std::to_string(big5->size()) + " bytes in " + ScriptFormName() +
             "; a patch holds names of at most 255";
    return false;
  }
  const std::string problem = WindowsNameProblem(*big5);
  if (!problem.empty()) {
    *error = what + " \"" + utf8 + "\" cannot go into a patch: " + problem;
    return false;
  }
  // Linux takes names that Windows reads differently; the applier refuses them.
  if (!IsSafeRelativeName(*big5)) {
    *error = what + " \"" + utf8 + "\" cannot go into a patch: Windows reads a component of "
             "only dots and blanks as \".\", \"..\" or nothing, and PATCH<n>.TMP is the applier's work folder";
    return false;
  }
  return true;
}

bool BackupFolderNameOf(const std::string& utf8, std::string* big5, std::string* error) {
  // ScriptNameOf is called only for its error text: it repeats the failing conversion and
  // describes the bad character.
  if (!ScriptTextOf(utf8, big5)) return ScriptNameOf(utf8, "the backup folder name", big5, error), false;
  if (big5->size() > kMaxScriptStringLength) {
    *error = "the backup folder name is " + std::to_string(big5->size()) + " bytes in " + ScriptFormName() +
             "; at most 255 fit";
    return false;
  }
  if (!IsSafeBackupFolderName(*big5)) {
    *error = "the backup folder name \"" + utf8 +
             "\" must be relative to the target folder, with no component of only dots and "
             "blanks (\".\", \"..\", \"...\") and not in a work folder PATCH<n>.TMP";
    return false;
  }
  return true;
}

// Each end is an offset for substr(0, end), which gives the path down to that component. The bytes
// A4 5C 5C 62 give 2 and 4, since the first 5C belongs to the character before it. An empty name
// gives a single 0.
std::vector<std::size_t> ComponentEnds(const std::string& big5) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < big5.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(big5[i])) && i + 1 < big5.size()) {
      ++i;  // a trail byte is no character of its own, whatever its value
      continue;
    }
    if (big5[i] == '\\') ends.push_back(i);
  }
  ends.push_back(big5.size());
  return ends;
}

// Names that cannot be converted all share the empty key, so a caller has to sort them out before
// comparing keys.
std::string WindowsKeyOf(const std::string& utf8) {
  std::string big5;
  return ScriptTextOf(utf8, &big5) ? FoldedPath(big5) : std::string();
}

// The first spelling stays, since emplace does not overwrite: after "Data", "data" under the same
// key fails and reports "Data", however often it is tried.
bool SpellingsByKey::Take(const std::string& key, const std::string& spelling, std::string* earlier) {
  const auto [at, added] = spellings_.emplace(key, spelling);
  if (added || at->second == spelling) return true;
  *earlier = at->second;
  return false;
}
