#include "shell/target_browsing.h"

#include "messages/progress_log.h"
#include "shell/shell_texts.h"
#include "shell/window_system.h"
#include "state/engine_state.h"

std::string BrowsePrefill(const std::string& targetText) {
  std::string name = targetText == "." ? std::string(".\\") : targetText;
  // Checked on bytes: a Big5 trail byte may be 0x5C, but then the text ends inside a
  // character, and the dialog resolves whatever it is given.
  if (!name.empty() && name.back() == '\\') name += '.';
  if (name.size() > kFileNameCapacity - 1) name.clear();
  return name;
}

void BrowseForTarget() {
  std::string path = BrowsePrefill(GetControlText(TargetBox));
  if (!PickExistingFile(&path, ShownShellTexts().browseTitle)) return;
  TargetFolder = path;
  SetControlText(TargetBox, path);
}
