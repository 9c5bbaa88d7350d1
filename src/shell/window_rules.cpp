#include "shell/window_rules.h"

#include "messages/message_text.h"
#include "platform/utf8_text.h"
#include "shell/shell_texts.h"

namespace {

// Client area of the Browse button's left edge, and the target box's right edge.
constexpr int kBrowseLeft = 519;
constexpr int kTargetBoxRight = 500;

// Big5 lead and trail byte ranges; a description is Big5 whatever the system's code page.
bool IsBig5Lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// A zero byte is no trail byte, so a lead byte at the end of a text never pairs with the
// terminator.
bool IsBig5Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

}  // namespace

// An area smaller than the window gives negative coordinates, and the window overhangs both sides
// equally.
ControlRect MainWindowRect(int fullScreenWidth, int fullScreenHeight) {
  return {(fullScreenWidth - kMainWindowWidth) / 2, (fullScreenHeight - kMainWindowHeight) / 2,
          kMainWindowWidth, kMainWindowHeight};
}

ControlLayout LayoutFor(bool descriptionShown, int labelWidth) {
  const int d = descriptionShown ? kDescriptionShift : 0;
  ControlLayout layout;
  // The right edge stays at 500: a label 60 wide gives left 85 and width 415.
  layout.targetBox = {labelWidth + 25, d + 10, kTargetBoxRight - (labelWidth + 25), 25};
  layout.browseButton = {kBrowseLeft, d + 10, 65, 25};
  // The shift is taken off the height, so the bottom stays at 340, just above the credit line at
  // 347.
  layout.progressLogBox = {9, d + 65, 575, 275 - d};
  return layout;
}

std::vector<PlacedText> WindowLabels(bool descriptionShown) {
  const int d = descriptionShown ? kDescriptionShift : 0;
  const ShellTexts& texts = ShownShellTexts();
  std::vector<PlacedText> labels = {{texts.targetLabel, 15, d + 12}};
  if (descriptionShown) labels.push_back({texts.descriptionHeading, 15, 4});
  labels.push_back({texts.logHeading, 15, d + 43});
  return labels;
}

namespace {

WindowTexts OwnTexts() {
  const ShellTexts& texts = ShownShellTexts();
  return {texts.windowCaption, texts.vendorLabel, WebAddress, WebPageAddress};
}

// The program's own texts follow the shown language until the author's replace them.
struct ShownWindowTexts {
  WindowTexts texts = OwnTexts();
  const ShellTexts* language = &ShownShellTexts();
};

WindowTexts& Shown() {
  static ShownWindowTexts shown;
  if (shown.language != &ShownShellTexts()) shown = ShownWindowTexts{};
  return shown.texts;
}

}  // namespace

const WindowTexts& ShownTexts() { return Shown(); }

void SetBrandingTexts(const Branding& branding) {
  WindowTexts& shown = Shown();
  // A UTF-8 patch's texts are marked, so that the window converts them as UTF-8.
  const auto own = [](const std::string& text) { return Utf8Names() ? MarkedSystemText(text) : text; };
  if (!branding.caption.empty()) shown.caption = own(branding.caption);
  if (!branding.vendor.empty()) shown.vendorLabel = own(branding.vendor);
  if (!branding.url.empty()) {
    shown.webAddress = ShownAddress(branding.url);
    shown.webPageAddress = branding.url;
  }
}

void ResetBrandingTexts() { Shown() = OwnTexts(); }

std::vector<PlacedText> CreditLineTexts() {
  const WindowTexts& shown = ShownTexts();
  // A UTF-8 patch's texts fill the click areas, elided where they are longer.
  const int vendorWidth = Utf8Names() ? 243 - 137 + 1 : 0, addressWidth = Utf8Names() ? 429 - 275 + 1 : 0;
  return {{shown.vendorLabel.c_str(), 137, 347, vendorWidth}, {shown.webAddress.c_str(), 275, 347, addressWidth}};
}

// Both ends count: x 243 hits, 244 misses. The left edges repeat those in CreditLineTexts and must
// move with them.
bool IsCreditLineClick(int x, int y) {
  if (y < 349 || y > 361) return false;
  return (x >= 137 && x <= 243) || (x >= 275 && x <= 429);
}

WindowCommand ShortcutCommand(unsigned character) {
  switch (character) {
    case 'a':
      return WindowCommand::Apply;
    case 'b':
      return WindowCommand::Browse;
    case 'e':
      return WindowCommand::Exit;
    default:
      return WindowCommand::None;
  }
}

const char* ExitButtonText(bool busy) {
  const ShellTexts& texts = ShownShellTexts();
  return busy ? texts.exitButtonBusy : texts.exitButtonIdle;
}

BusyLook BusyLookFor(bool busy, bool targetBoxEmpty) {
  // Busy wins whatever the target box holds.
  if (busy) return {false, false, CursorShape::Wait};
  return {true, !targetBoxEmpty, CursorShape::Arrow};
}

std::string ConvertDescription(const char* text) {
  // One byte is kept for the terminator.
  constexpr std::size_t kRoom = kDescriptionBufferSize - 1;
  std::string shown;
  for (std::size_t i = 0; text[i] != '\0';) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t consumed = 1;
    std::string piece;
    if (b == 0x01 || b == 0x0D) {
      piece = "\r\r\n";
    } else if (IsBig5Lead(b) && IsBig5Trail(static_cast<unsigned char>(text[i + 1]))) {
      piece.assign(text + i, 2);
      consumed = 2;
    } else {
      piece.assign(1, text[i]);
    }
    // Pieces go in whole or not at all: with two bytes left, a three-byte line break ends the
    // text, and a Big5 pair is never cut in half.
    if (shown.size() + piece.size() > kRoom) break;
    shown += piece;
    i += consumed;
  }
  return shown;
}
