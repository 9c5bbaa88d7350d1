// velumor-apply: applies a patch from the terminal with the same engine as the window.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "container/code_signature.h"
#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/undo_run.h"
#include "messages/diagnostics.h"
#include "messages/language.h"
#include "messages/log_transcript.h"
#include "messages/message_text.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/stand_ins.h"
#include "platform/tool_platform.h"
#if defined(_WIN32)
#include "platform/library_search.h"
#endif
#ifndef _WIN32
#include "platform/posix/pending_moves.h"
#endif
#include "shell/console/console_front_end.h"
#include "state/engine_state.h"

namespace {

// Exit codes that are no run's result: a bad command line, and a patch that cannot be opened.
constexpr int kExitUsage = 2;
constexpr int kExitPatchUnreadable = 255;

#ifndef _WIN32
// Exit code when files in use were to wait for the next start but some of their moves could
// not be written: neither a message number nor 7 or 10.
constexpr int kMovesNotRecorded = 254;
#endif

// The options that the Linux build alone has stand between #ifndef _WIN32: on Windows the
// system keeps the registry, the delayed moves and the Windows and System folders itself.
const char kUsage[] =
    "usage: velumor-apply [OPTIONS] PATCH [TARGET]\n"
    "       velumor-apply --check [OPTIONS] PATCH [TARGET]\n"
    "       velumor-apply --undo [--force] [OPTIONS] PATCH [TARGET]\n"
#ifndef _WIN32
    "       velumor-apply --complete-pending [OPTIONS] [TARGET]\n"
#endif
    "\n"
    "Applies the patch carried at the end of PATCH (for example a patched velumor.exe) to the\n"
    "files in TARGET, the target folder (\".\" when absent or empty), exactly as the patch\n"
    "program's window would. Every progress-log entry is written to standard output as one\n"
    "line of UTF-8 once it is final; on a terminal the line being built is shown as it grows.\n"
    "\n"
    "Diagnostics for support go to standard error, one line each: a file that matches no\n"
    "version the patch knows (its size and CRC-32 on disk, or missing, and the sizes the patch\n"
    "knows), a registry value that was looked for in vain, and the step and file at which a\n"
    "run failed.\n"
    "\n"
    "options:\n"
    "  --check             a dry run: first the listing of what a run would do with each file\n"
    "                      and registry value (as velumor.exe /check and velumor-make inspect\n"
    "                      --against show it), then the test pass and the clean-up pass only. Every new file\n"
    "                      is rebuilt in a work folder and checked, then removed; nothing in\n"
    "                      TARGET changes (no work folder, journal or lock is left, a target\n"
    "                      folder that had to be made goes again, and what an earlier run\n"
    "                      left is not settled). Every file that matches no known version is\n"
    "                      named, not only the first. Exit code 0 when the patch applies,\n"
    "                      otherwise the message number. Files in use, the commit and the\n"
    "                      registry blocks are not tried.\n"
    "  --undo              takes TARGET back to what it was before this patch updated it, by\n"
    "                      the record the run left in the backup folder: the old versions back\n"
    "                      from it, the added files and the folders made for them removed, the\n"
    "                      registry values the patch wrote restored. Refuses, changing nothing,\n"
    "                      when there is no record of this patch (63), a file is no longer\n"
    "                      what the run left (61) or its old version is missing (62)\n"
    "  --force             with --undo: a changed file is replaced by its old version anyway,\n"
    "                      and a file whose old version is missing stays as it is\n"
#ifdef _WIN32
    "  --restart=yes|no    the answer to the restart question asked when files in use were\n"
    "                      scheduled for the next start (default no): on yes Windows restarts\n"
    "                      at once after the run, as the patch program's window does (exit\n"
    "                      code 7); on no the moves wait for the next start (exit code 10)\n"
#else
    "  --restart=yes|no    the answer to the restart question asked when files in use were\n"
    "                      scheduled for the next start (default no). Nothing here ever\n"
    "                      restarts the machine: on yes the pending moves are carried out at\n"
    "                      once after the run, as the restart would (exit code 7); on no they\n"
    "                      stay pending (exit code 10)\n"
    "  --pending FILE      the pending-moves file, where moves scheduled for the next start\n"
    "                      are kept (default: REGISTRY.pending beside the --registry file, or\n"
    "                      else TARGET.pending beside the target folder, e.g. /srv/app.pending)\n"
    "  --complete-pending  stands in for the restart: carries out the moves of the\n"
    "                      pending-moves file in order, never replacing an existing file and\n"
    "                      creating no folder, reports each move, then removes the file. TARGET\n"
    "                      only serves to find the default file. Exit code 0, or 1 when the\n"
    "                      file cannot be read or removed.\n"
    "  --registry FILE     the registry: a text file in the REGEDIT4 \".reg\" format, read for\n"
    "                      install-path locations, written by the patch's registry blocks\n"
    "                      and written back after every change (default: no registry)\n"
    "  --windows-dir DIR   the folder that stands for the Windows folder\n"
    "  --system-dir DIR    the folder that stands for the System folder (without them, a\n"
    "                      location in the Windows or System folder ends the run with 40)\n"
#endif
    "  --language L        the language of the log and the messages: zh-Hant, en, or auto\n"
    "                      (by the user's language: LC_ALL, LC_MESSAGES or LANG, or on\n"
    "                      Windows the interface language); default: the patch's own\n"
    "  --help              this text\n"
    "\n"
    "exit code: the run's result: 0 applied; 7 files in use were scheduled and the restart was\n"
    "accepted; 10 they were scheduled and no restart was accepted; any other value the number\n"
    "of the message that says why the run failed, after rollback and clean-up. 39: the\n"
    "temporary folder has no room for the patch's working file. 255: the patch\n"
#ifdef _WIN32
    "cannot be read (the reason goes to standard error); 2: bad usage.\n";
#else
    "cannot be read (the reason goes to standard error); 2: bad usage. 254: files in use were\n"
    "to wait for the next start, but some of their moves could not be written to the\n"
    "pending-moves file (the reason goes to standard error); the moves that were written stay\n"
    "in it, not carried out, even with --restart=yes.\n"
    "\n"
    "pending-moves file: text, one move per line, SOURCE<TAB>DESTINATION, absolute paths, in\n"
    "the order they were scheduled; the bytes %, TAB, CR, LF and other control bytes are\n"
    "written %XX; lines starting with # are comments. Moves are appended atomically.\n";
#endif

void DiagnosticToStderr(const std::string& line) {
  std::fflush(stdout);  // the entries written so far come first, where both streams meet
  std::fprintf(stderr, "velumor-apply: %s\n", Utf8OfAnsi(line).c_str());
}

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "velumor-apply: %s\n\n", problem);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

#ifndef _WIN32
// Beside the registry store when there is one (it stands for the system, which keeps the
// delayed moves), else beside the target folder, so that the installation itself is left
// alone: "/srv/app" gives "/srv/app.pending".
std::string DefaultPendingPath(const std::string& target) {
  if (!RegistryStorePath().empty()) return RegistryStorePath() + ".pending";
  std::string native = target;
  for (char& c : native)
    if (c == '\\') c = '/';
  std::error_code ignored;
  std::filesystem::path folder = std::filesystem::absolute(native, ignored).lexically_normal();
  if (std::filesystem::is_regular_file(folder, ignored)) folder = folder.parent_path();
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return "/velumor.pending";
  return text + ".pending";
}

// Carries out the pending moves and reports each on standard output; false when the file
// could not be read or removed (the reason goes to standard error).
bool CarryOutPendingMoves(const std::string& path) {
  std::vector<PendingMoveOutcome> outcomes;
  std::string error;
  const bool ok = CompletePendingMoves(path, &outcomes, &error);
  for (const PendingMoveOutcome& o : outcomes) {
    if (o.moved)
      std::printf("moved: %s -> %s\n", o.move.from.c_str(), o.move.to.c_str());
    else
      std::printf("not moved: %s -> %s (%s)\n", o.move.from.c_str(), o.move.to.c_str(),
                  o.reason.c_str());
  }
  if (ok && outcomes.empty()) std::printf("no pending moves in %s\n", path.c_str());
  std::fflush(stdout);
  if (!ok) std::fprintf(stderr, "velumor-apply: %s\n", error.c_str());
  return ok;
}

#endif

// What the command line asks for.
struct ApplyOptions {
  std::string patch;
  std::string target = ".";
  std::string pending;  // the pending-moves file (Linux)
  bool restart = false;
  bool completePending = false;
  bool check = false;
  std::string language;  // --language; "" for the patch's own
  bool undo = false;
  bool force = false;
  std::vector<std::string> positional;
};

// An option's value, given as NAME=VALUE or as NAME VALUE.
bool TakeValue(const std::vector<std::string>& args, std::size_t* i, const char* name, std::string* value) {
  const std::string& arg = args[*i];
  const std::size_t n = std::strlen(name);
  if (arg.compare(0, n, name) != 0) return false;
  if (arg.size() > n && arg[n] == '=') {
    *value = arg.substr(n + 1);
    return true;
  }
  if (arg.size() == n && *i + 1 < args.size()) {
    *value = args[++*i];
    return true;
  }
  return false;
}

// Reads the options into `options`; -1 when the run goes on, else the exit code (the help
// text was shown, or the usage was wrong).
int ParseOptions(const std::vector<std::string>& args, ApplyOptions* options) {
  std::string value;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (TakeValue(args, &i, "--restart", &value)) {
      if (value != "yes" && value != "no") return Usage("--restart takes yes or no");
      options->restart = value == "yes";
#ifndef _WIN32
    } else if (TakeValue(args, &i, "--registry", &value)) {
      SetRegistryStorePath(value);
    } else if (TakeValue(args, &i, "--windows-dir", &value)) {
      SetWindowsFolderPath(value);
    } else if (TakeValue(args, &i, "--system-dir", &value)) {
      SetSystemFolderPath(value);
    } else if (TakeValue(args, &i, "--pending", &value)) {
      if (value.empty()) return Usage("--pending takes a file name");
      options->pending = value;
    } else if (arg == "--complete-pending") {
      options->completePending = true;
#endif
    } else if (TakeValue(args, &i, "--language", &value)) {
      if (value != "auto" && LanguageIndexOf(value) < 0) return Usage("--language takes zh-Hant, en or auto");
      options->language = value;
    } else if (arg == "--check") {
      options->check = true;
    } else if (arg == "--undo") {
      options->undo = true;
    } else if (arg == "--force") {
      options->force = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      options->positional.push_back(arg);
    }
  }
  if (options->completePending && options->check) return Usage("--check and --complete-pending exclude each other");
  if (options->undo && (options->check || options->completePending))
    return Usage("--undo excludes --check and --complete-pending");
  if (options->force && !options->undo) return Usage("--force goes with --undo");
  if (options->completePending) {
    if (options->positional.size() > 1) return Usage("--complete-pending takes at most a TARGET");
    return -1;
  }
  if (options->positional.size() > 2) return Usage("too many arguments");
  if (!options->positional.empty()) options->patch = options->positional[0];
  // An empty TARGET is no target, as on the window's command line: the current folder. The
  // engine refuses an empty root, which would put every path at the root of the drive.
  if (options->positional.size() == 2 && !options->positional[1].empty()) options->target = options->positional[1];
  if (options->patch.empty()) return Usage("no PATCH given");
  return -1;
}

// Hands the patch and the target to the engine in the code page it takes paths in; -1 when
// the run goes on, else the exit code.
int SetPaths(const ApplyOptions& options) {
  std::string patch, target;
  if (!EnginePathOf(NativePath(options.patch), &patch))
    return Usage("the PATCH path has characters that the system's code page cannot hold");
  if (!EnginePathOf(NativePath(options.target), &target))
    return Usage("the TARGET path has characters that the system's code page cannot hold");
  if (patch.size() >= kPathCapacity) return Usage("the PATCH path is too long");
  std::strcpy(ProgramPath, patch.c_str());
  TargetFolder = target;
#ifndef _WIN32
  SetPendingMovesPath(options.pending.empty() ? DefaultPendingPath(target) : options.pending);
#endif
  // Names are found as the window finds them on Windows, whatever their letter case: a patch
  // that renames App.exe to app.exe replaces the installed App.exe, never adds a second file.
  SetCaseFolding(true);
  return -1;
}

// Opens the patch carried at the end of the program file; 0, or why it cannot be read (the
// message number; the reason is on standard error).
MessageNumber OpenPatch(const std::string& patch) {
  const MessageNumber opened = OpenPatchContainer();
  if (opened == 0) return 0;
  const std::string shown = GetMessageText(opened);
  std::string text = shown;
  if (ShownLanguage().encoding == TextEncoding::kBig5 && !Big5ToUtf8(shown, &text)) text = shown;
  for (char& c : text)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "%s\n", text.c_str());
  if (IsBadCertificateTable(ProgramContainerEnd.table))
    std::fprintf(stderr, "velumor-apply: %s: %s\n", patch.c_str(), CertificateTableText(ProgramContainerEnd.table));
  ClosePatchContainer();
  return opened;
}

// As the window does: a fresh log, the run (or the dry run, or the undo), and the success
// line.
MessageNumber RunPatch(const ApplyOptions& options) {
  ClearLog();
  MessageNumber result = 0;
  if (options.undo) {
    result = UndoRun(options.force);
    if (result == 0) LogMessage(kMsgUndoDone);
  } else {
    result = options.check ? CheckRun() : ApplyRun();
    if (!options.check && result == 0) LogMessage(kMsgPatchApplied);
  }
  FlushConsoleLog();
  ClosePatchContainer();
  return result;
}

#ifndef _WIN32
// What becomes of the moves for the next start. The window cannot tell that a delayed move was
// refused; here that is no "scheduled". A record's moves go in one by one, so what was written
// may be half of one (the file moved aside, its new version not moved in): it is not carried
// out. When the restart was accepted, what it would carry out happens now: the staged files
// that are the moves' sources are no longer needed open by anything.
int SettleScheduledMoves(MessageNumber result) {
  if ((result == kResultRestartAccepted || result == kMsgRestartPending) && UnrecordedMoveCount() > 0) {
    std::fprintf(stderr,
                 "velumor-apply: %u move(s) for the next start could not be written (%s); not every "
                 "file in use would be replaced, and nothing pending was carried out\n",
                 static_cast<unsigned>(UnrecordedMoveCount()), UnrecordedMoveReason().c_str());
    return kMovesNotRecorded;
  }
  if (result == kResultRestartAccepted) CarryOutPendingMoves(PendingMovesPath());
  return result;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Before anything can load a DLL: the tool may be run from a Downloads folder.
  RestrictLibrarySearch();
#endif
  PrepareToolConsole();
  ApplyOptions options;
  const int parsed = ParseOptions(ToolArguments(argc, argv), &options);
  if (parsed >= 0) return parsed;
#ifndef _WIN32
  if (options.completePending) {
    const std::string target = options.positional.empty() || options.positional[0].empty() ? "." : options.positional[0];
    return CarryOutPendingMoves(options.pending.empty() ? DefaultPendingPath(target) : options.pending) ? 0 : 1;
  }
#endif
  const int pathProblem = SetPaths(options);
  if (pathProblem >= 0) return pathProblem;
  if (!options.language.empty()) ForceLanguage(options.language);
  InstallConsoleFrontEnd(stdout, options.restart);
  SetDiagnosticSink(DiagnosticToStderr);
  // A full temporary folder is no patch that cannot be read: its own message number.
  const MessageNumber opened = OpenPatch(options.patch);
  if (opened != 0) return opened == kMsgTemporaryDiskFull ? opened : kExitPatchUnreadable;
  const MessageNumber result = RunPatch(options);
#ifdef _WIN32
  // Windows keeps the delayed moves itself and restarts when the answer was yes.
  return result;
#else
  return options.check || options.undo ? result : SettleScheduledMoves(result);
#endif
}
