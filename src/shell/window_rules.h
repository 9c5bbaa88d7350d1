// The main window's fixed numbers and small decisions, apart from any window system: where
// the window and its controls go, what the labels and the credit line say and where, which
// Alt shortcut means which command, which clicks hit the credit line, how the busy state
// looks, and how a patch description becomes the text of the description box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/branding.h"

struct ControlRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

inline bool operator==(const ControlRect& a, const ControlRect& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The outer size of the main window, which has no sizing border.
constexpr int kMainWindowWidth = 600;
constexpr int kMainWindowHeight = 405;

// The main window centred in the area a full-screen window's client area covers, from the
// SM_CXFULLSCREEN and SM_CYFULLSCREEN metrics. A screen smaller than the window gives a
// negative difference, halved toward zero like any other.
ControlRect MainWindowRect(int fullScreenWidth, int fullScreenHeight);

// Controls that never move (client coordinates).
constexpr ControlRect kExitButtonRect = {519, 345, 65, 25};
constexpr ControlRect kApplyButtonRect = {449, 345, 65, 25};
constexpr ControlRect kDescriptionBoxRect = {10, 25, 575, 125};

// How far the target row and the log move down when a description is shown.
constexpr int kDescriptionShift = 150;

struct ControlLayout {
  ControlRect targetBox;
  ControlRect browseButton;
  ControlRect progressLogBox;
};

// The controls that LayoutControls places. `labelWidth` is the measured width of the target
// label; the target box always ends at x = 500, 19 pixels left of the Browse button.
ControlLayout LayoutFor(bool descriptionShown, int labelWidth);

struct PlacedText {
  const char* text;  // Big5, drawn whole
  int x;
  int y;
  // More than 0: drawn within this many pixels, what does not fit elided with an ellipsis
  // (a UTF-8 patch's credit line, whose texts are limited in characters, not in width).
  int width = 0;
};

// The labels painted in the window's own font: the target label and the log heading, and the
// description heading when a description is shown.
std::vector<PlacedText> WindowLabels(bool descriptionShown);

// The caption, the credit line's two texts and the page a click on it opens: the program's own
// (kWindowCaption, VendorLabel, WebAddress, WebPageAddress) until SetBrandingTexts gives the
// patch author's. All Big5 but the page, which is ASCII.
struct WindowTexts {
  std::string caption;
  std::string vendorLabel;
  std::string webAddress;
  std::string webPageAddress;
};
const WindowTexts& ShownTexts();
// Takes the author's fields that are not empty (format/branding.h, already checked): the web
// address shows as ShownAddress of the URL and opens the URL itself.
void SetBrandingTexts(const Branding& branding);
// Back to the program's own texts.
void ResetBrandingTexts();

// The credit line, painted in the link font and colour: the shown vendor label and web address.
std::vector<PlacedText> CreditLineTexts();

// Blue, red 0, green 0, blue 238, as a Win32 colour value (0x00BBGGRR).
constexpr std::uint32_t kLinkColour = 0x00EE0000;

// Whether a left click at client coordinates (x, y) hits the vendor label's or the web
// address's area. The areas are fixed and inclusive, whatever the texts' widths.
bool IsCreditLineClick(int x, int y);

enum class WindowCommand { None, Exit, Browse, Apply };

// The command that an Alt shortcut stands for: only the lower-case a, b and e mean anything,
// so Shift or Caps Lock makes a shortcut do nothing.
WindowCommand ShortcutCommand(unsigned character);

enum class CursorShape { Arrow, Wait };

// The Exit button's text in a state (Big5).
const char* ExitButtonText(bool busy);

// What else SetBusy shows for a state.
struct BusyLook {
  bool exitEnabled;
  bool applyEnabled;
  CursorShape cursor;
};

// Apply is enabled only when idle and the target box is not empty.
BusyLook BusyLookFor(bool busy, bool targetBoxEmpty);

// The description box's text buffer, the terminator included.
constexpr std::size_t kDescriptionBufferSize = 2004;

// The description as the box shows it: each 0x01 byte and each carriage return becomes the
// three bytes 0x0D 0x0D 0x0A (line feeds stay as they are). A result that would not fit the
// buffer ends at the last whole piece that does (at most 2003 bytes): a line break's three
// bytes, and a Big5 character's two, are never parted.
std::string ConvertDescription(const char* text);
