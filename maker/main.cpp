// velumor-make: builds patch containers and appends them to a copy of the patch program. This
// file picks the command; each lives in maker/cli/.
#include <optional>

#include "maker/cli/command_line.h"
#include "maker/cli/container_command.h"
#include "maker/cli/contents_command.h"
#include "maker/cli/folder_command.h"
#include "maker/cli/process_setup.h"
#include "maker/cli/usage.h"

int main(int argc, char** argv) {
  const Arguments given = PrepareProcess(argc, argv);
  if (given.size() < 2) return UsageError("no command given");
  Arguments arguments;
  if (const std::optional<int> refused = SplitOptionValues(given, &arguments)) return *refused;
  const std::string& command = arguments[1];
  if (command == "--help" || command == "-h") return HelpCommand();
  if (command == "--version") return VersionCommand(VELUMOR_VERSION);
  if (command == "container") return ContainerCommand(arguments);
  if (command == "inspect") return ContentsCommand(arguments);
  if (command.rfind("--", 0) == 0) return FolderCommand(arguments);
  return UsageError("unknown command " + command);
}
