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
    "Usage: ",
    // The switches' texts start in the column they start in in Big5.
    " [/quiet | /passive] [/norestart | /forcerestart] [/log file]\r\n"
    "    [/check] [/exitcodes:msi] [/closeapps] [/undo [/force]] [target folder]\r\n"
    "\r\n"
    "/quiet          apply at once, showing no window and asking nothing; the exit code is the result\r\n"
    "/passive        show the window but ask nothing; it closes by itself once the patch is applied\r\n"
    "/norestart      do not restart the computer when a restart is needed (exit code 10)\r\n"
    "/forcerestart   restart the computer at once when a restart is needed (exit code 7)\r\n"
    "/log file       append the progress messages to this file (UTF-8)\r\n"
    "/check          only check: list how each file would be updated, and change nothing\r\n"
    "/exitcodes:msi  use the exit codes of deployment tools (0, 3010, 1641, 1602, 1618, 1603, 1620, 1642)\r\n"
    "/closeapps      ask the programs that use the files to close first, then apply\r\n"
    "/undo           take back what this patch changed: files and registry values as they were before\r\n"
    "/force          with /undo: restore also the files that were changed after the update\r\n"
    "/? or /help     show this help\r\n",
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
