/*
 * Each conversion asks Utf8Names anew which form the patch uses, so texts converted before and
 * after a switch of it are in different forms.
 */
#include "maker/planning/script_text.h"

#include "platform/platform.h"
#include "platform/utf8_text.h"

namespace {

// Stops at the first malformed character and leaves the output untouched then; an empty text
// passes.
bool Utf8Copy(const std::string& text, std::string* out, std::size_t* bad) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    if (Utf8CharacterAt(text, at, &length) != kNotUtf8) continue;
    if (bad != nullptr) *bad = at;
    return false;
  }
  *out = text;
  return true;
}

}  // namespace

bool ScriptTextOf(const std::string& utf8, std::string* script, std::size_t* bad) {
  return Utf8Names() ? Utf8Copy(utf8, script, bad) : Utf8ToBig5(utf8, script, bad);
}

bool ShownTextOf(const std::string& script, std::string* utf8, std::size_t* bad) {
  return Utf8Names() ? Utf8Copy(script, utf8, bad) : Big5ToUtf8(script, utf8, bad);
}

const char* ScriptFormName() { return Utf8Names() ? "UTF-8" : "Big5"; }

// Tries Big5 even while Utf8Names is on; an empty list gives true.
bool Big5HoldsAll(const std::vector<std::string>& texts) {
  std::string big5;
  for (const std::string& text : texts)
    if (!Utf8ToBig5(text, &big5)) return false;
  return true;
}
