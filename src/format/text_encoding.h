// How a stored text is encoded: Big5 (code page 950) bytes, as the catalogue's specified texts
// and the branding texts have always been, or UTF-8 (an ASCII text is both). Whatever shows a
// text converts it from this to what the screen or the file takes (shell/win32/display_text.h,
// messages/log_transcript.h).
#pragma once

#include <cstdint>

enum class TextEncoding : std::uint8_t { kBig5, kUtf8 };
