// The shell's English texts (shell_texts.h): plain ASCII, which is UTF-8 as it is. The
// shortcuts stay those of the window (Alt+A, Alt+B, Alt+E).
#include "shell/shell_texts.h"

#include "messages/language.h"

const ShellTexts kEnglishShellTexts = {
    "Software Update",
    "&Cancel",
    "&Exit",
    "&Exit",
    "&Apply",
    "&Browse",
    "Apply to:",
    "Notes from the author of this patch:",
    "Progress of the patch:",
    "Tahoma",
    1,  // DEFAULT_CHARSET
    "Do you really want to stop the current work and quit?",
    "Please confirm",
    "Command line usage",
    "Error",
    "Error: the window class could not be registered!",
    "Error: the log file cannot be opened: ",
    "Choose the patch's target folder",
    "The patch could not start your web browser. Please start it yourself and go to ",
    "!",
    "Info",
    "Velumor Studio",
    "&Yes",
    "&No",
    "OK",
};

namespace {

const ShellTexts* const kTables[] = {&kBig5ShellTexts, &kEnglishShellTexts};
static_assert(sizeof kTables / sizeof kTables[0] == kLanguageCount && kTraditionalChinese == 0 && kEnglish == 1,
              "a table for each of the program's languages, in their order");

}  // namespace

const ShellTexts& ShownShellTexts() {
  const int index = ShownLanguageIndex();
  const int count = static_cast<int>(sizeof kTables / sizeof kTables[0]);
  return *kTables[index >= 0 && index < count ? index : 0];
}
