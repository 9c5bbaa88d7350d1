// velumor-apply: applies a patch from the terminal with the same engine as the window.
#include <cstdio>
#include <cstring>
#include <string>

#include "container/container.h"
#include "engine/apply_run.h"
#include "messages/message_text.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "shell/console/console_front_end.h"
#include "state/engine_state.h"

namespace {

const char kUsage[] =
    "usage: velumor-apply [OPTIONS] PATCH [TARGET]\n"
    "\n"
    "Applies the patch carried at the end of PATCH (for example a patched velumor.exe) to the\n"
    "files in TARGET, the target folder (\".\" when absent), exactly as the patch program's\n"
    "window would. Every progress-log entry is written to standard output as one line of\n"
    "UTF-8 once it is final; on a terminal the line being built is shown as it grows.\n"
    "\n"
    "options:\n"
    "  --restart=yes|no    the answer to the restart question asked when files in use were\n"
    "                      scheduled for the next start (default no). Nothing here ever\n"
    "                      restarts the machine: an accepted restart stands for itself.\n"
    "  --registry FILE     the registry: a text file in the REGEDIT4 \".reg\" format, read for\n"
    "                      install-path locations and written back after every change\n"
    "                      (default: no registry)\n"
    "  --windows-dir DIR   the folder that stands for the Windows folder\n"
    "  --system-dir DIR    the folder that stands for the System folder\n"
    "  --help              this text\n"
    "\n"
    "exit code: the run's result: 0 applied; 7 files in use were scheduled and the restart was\n"
    "accepted; 10 they were scheduled and no restart was accepted; any other value the number\n"
    "of the message that says why the run failed, after rollback and clean-up. 255: the patch\n"
    "cannot be read (the reason goes to standard error); 2: bad usage.\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "velumor-apply: %s\n\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

bool TakeValue(int argc, char** argv, int* i, const char* name, std::string* value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(argv[*i], name, n) != 0) return false;
  if (argv[*i][n] == '=') {
    *value = argv[*i] + n + 1;
    return true;
  }
  if (argv[*i][n] == '\0' && *i + 1 < argc) {
    *value = argv[++*i];
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string patch, target = ".", value;
  bool restart = false, haveTarget = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (TakeValue(argc, argv, &i, "--restart", &value)) {
      if (value != "yes" && value != "no") return Usage("--restart takes yes or no");
      restart = value == "yes";
    } else if (TakeValue(argc, argv, &i, "--registry", &value)) {
      SetRegistryStorePath(value);
    } else if (TakeValue(argc, argv, &i, "--windows-dir", &value)) {
      SetWindowsFolderPath(value);
    } else if (TakeValue(argc, argv, &i, "--system-dir", &value)) {
      SetSystemFolderPath(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (patch.empty()) {
      patch = arg;
    } else if (!haveTarget) {
      target = arg;
      haveTarget = true;
    } else {
      return Usage("too many arguments");
    }
  }
  if (patch.empty()) return Usage("no PATCH given");
  if (patch.size() >= kPathCapacity) return Usage("the PATCH path is too long");
  std::strcpy(ProgramPath, patch.c_str());
  TargetFolder = target;

  InstallConsoleFrontEnd(stdout, restart);
  const MessageNumber opened = OpenPatchContainer();
  if (opened != 0) {
    std::string text;
    const std::string big5 = GetMessageText(opened);
    if (!Big5ToUtf8(big5, &text)) text = big5;
    for (char& c : text)
      if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s\n", text.c_str());
    ClosePatchContainer();
    return 255;
  }

  // As the window does: a fresh log, the run, and the success line.
  ClearLog();
  const MessageNumber result = ApplyRun();
  if (result == 0) LogMessage(24);
  FlushConsoleLog();
  ClosePatchContainer();
  return result;
}
