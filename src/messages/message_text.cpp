#include "messages/message_text.h"

#include <algorithm>

#include "messages/catalogue.h"
#include "messages/language.h"
#include "platform/utf8_text.h"
#include "state/engine_state.h"

namespace {

// The path up to its terminator, never beyond the buffer even if it lacks one.
std::string_view ProgramPathText() {
  const char* end = std::find(ProgramPath, ProgramPath + kPathCapacity, '\0');
  return std::string_view(ProgramPath, static_cast<std::size_t>(end - ProgramPath));
}

void AppendValue(std::string& result, std::string_view value, bool systemText = false) {
  if (value.empty()) return;
  if (value == "." || value == ".\\") {
    result += ShownLanguage().currentFolderText;
    return;
  }
  if (value.size() > 2 && value.substr(0, 2) == ".\\") value = value.substr(2);
  // A UTF-8 patch's names are always marked: no front end could tell them from Big5 otherwise.
  const bool marked = systemText && (MarkSystemTexts || Utf8Names());
  if (marked) result += kSystemTextStart;
  result.append(value);
  if (marked) result += kSystemTextEnd;
}

}  // namespace

std::string MarkedSystemText(const std::string& text) {
  return kSystemTextStart + text + kSystemTextEnd;
}

std::vector<TextPart> SplitSystemTexts(std::string_view text, bool* inSystemText) {
  std::vector<TextPart> parts;
  std::size_t from = 0;
  // Ends a part before `to` and steps over the mark. It must run before *inSystemText changes,
  // because the part carries the state that held for its bytes.
  auto cut = [&](std::size_t to) {
    if (to > from) parts.push_back({std::string(text.substr(from, to - from)), *inSystemText});
    from = to + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kSystemTextStart || text[i] == kSystemTextEnd) {
      cut(i);
      *inSystemText = text[i] == kSystemTextStart;
    }
  }
  cut(text.size());
  return parts;
}

std::string ExpandMessage(std::string_view templateText) {
  std::string result;
  result.reserve(templateText.size());
  for (std::size_t i = 0; i < templateText.size(); ++i) {
    const char byte = templateText[i];
    if (byte != '%') {
      result += byte;
      continue;
    }
    const char next = i + 1 < templateText.size() ? templateText[i + 1] : '\0';
    switch (next) {
      case 'n':
        result += '\r';
        break;
      case 'p':
        AppendValue(result, ProgramPathText(), true);
        break;
      case 'm':
        AppendValue(result, CurrentRecord.fileName, Utf8Names());  // a UTF-8 patch's name is no Big5
        break;
      case 's':
        AppendValue(result, CurrentTargetRoot, true);
        break;
      default:
        // Not a placeholder: the '%' stands for itself and the next byte is read on its own.
        result += '%';
        continue;
    }
    ++i;
  }
  return result;
}

std::string GetMessageText(MessageNumber number) {
  const char* templateText = MessageTemplate(number);
  // The null test has to come first, since a string_view cannot be built from a null pointer.
  return templateText == nullptr ? std::string() : ExpandMessage(templateText);
}
