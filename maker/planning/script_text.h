// The form a patch carries its names and texts in: Big5 (the patch program's ANSI code page),
// or UTF-8 for a patch with kFeatureUtf8Texts (format/container_layout.h), which the maker
// chooses only when a name or text needs it, or when --utf8 asks. The choice is the platform
// layer's Utf8Names, so that the maker's name checks, its folding and its verification read
// the names as the applier will.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A UTF-8 text of the user's in the patch's form: converted to Big5, or, for a UTF-8 patch,
// the text itself once it is well-formed. False when it cannot be carried; `bad` (when not
// null) then receives the offset of the first character that cannot.
bool ScriptTextOf(const std::string& utf8, std::string* script, std::size_t* bad = nullptr);
// A text in the patch's form as UTF-8, for the maker's messages and listings; false when it
// does not convert (not valid Big5, or not well-formed UTF-8).
bool ShownTextOf(const std::string& script, std::string* utf8, std::size_t* bad = nullptr);
// What the patch's form is called in messages: "Big5" or "UTF-8".
const char* ScriptFormName();
// Whether Big5 holds every one of these UTF-8 texts.
bool Big5HoldsAll(const std::vector<std::string>& texts);
