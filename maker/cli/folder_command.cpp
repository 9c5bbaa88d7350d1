/*
 * Makes a patch from old and new folders, or hands over to ManifestCommand when a manifest is
 * given. Both forms share the option reading and the checks of stub, output and signing. The
 * folder form then settles the text form, checks its folders, builds the script, verifies it on
 * copies and writes the patch. FolderCommandOptions travels through all these steps and is changed
 * on the way: the icon is loaded into it and the backup folder name is replaced by its converted
 * form, so the order of the calls matters.
 */
#include "maker/cli/folder_command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "maker/checks/verify.h"
#include "maker/cli/description_text.h"
#include "maker/cli/folder_options.h"
#include "maker/cli/manifest_command.h"
#include "maker/cli/patch_output.h"
#include "maker/cli/progress_display.h"
#include "maker/cli/text_form.h"
#include "maker/cli/usage.h"
#include "maker/planning/input_files.h"
#include "maker/planning/install_path.h"
#include "maker/planning/windows_names.h"
#include "maker/writers/execution_level.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"

namespace {

// Reads the command line into `options`; the exit code when the command ends there (--help,
// an unknown option, an option without its value).
std::optional<int> ReadFolderOptions(const Arguments& arguments, FolderCommandOptions* options) {
  PatchOutput& output = options->output;
  const int argc = static_cast<int>(arguments.size());
  // Starts at 1, as this form has no command word after the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string& arg = arguments[i];
    std::string value;
    // Moves the loop's own `i` past the value. Whatever follows is taken as the value, so in
    // "--old --help" the folder is named --help and no help is shown.
    auto take = [&](std::string* target) {
      if (i + 1 >= argc) return false;
      *target = arguments[++i];
      return true;
    };
    bool ok = true;
    // A repeated --stub or --new keeps the last value, while each --old adds a folder. When --old
    // lacks its value an empty entry is added, but the `ok` test below ends the run.
    if (arg == "--stub") ok = take(&output.stub);
    else if (arg == "--old") ok = take(&value), options->folders.oldFolders.push_back(value);
    else if (arg == "--new") ok = take(&options->folders.newFolder);
    else if (arg == "--backup") ok = take(&options->folders.backupFolderName);
    else if (arg == "--description") ok = take(&options->description);
    else if (arg == "--manifest") ok = take(&options->manifest);
    else if (arg == "--execution-level") ok = options->levelGiven = take(&output.executionLevel);
    else if (arg == "-o") ok = take(&output.out);
    else if (options->body.Take(arg, take, &ok)) {}
    else if (arg == "--quiet") options->quiet = true;
    else if (arg == "--progress") options->showProgress = true;
    else if (arg == "--ask-first") options->askFirst = true;
    else if (arg == "--install-path") ok = take(&options->installPath);
    else if (arg == "--utf8") options->utf8 = true;
    else if (arg == "--help" || arg == "-h") return HelpCommand();
    else if (TakeBrandingOption(arg, &options->branding, take, &ok)) {}
    else if (TakeIdentityOption(arg, &output.identity, take, &ok, &options->identityProblem)) {}
    else if (!TakeSigningOption(arg, &output.signing, take, &ok)) return UsageError("unknown option " + arg);
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  return std::nullopt;
}

// What both forms check before anything is read: the options themselves, and with a stub and
// an output the stub, the output, the stub's manifest for --execution-level and the signing.
std::optional<int> CheckSharedOptions(FolderCommandOptions& options) {
  // A const view of the same object that `options` lets ReadIcon change further down.
  const PatchOutput& output = options.output;
  if (options.levelGiven && !IsExecutionLevel(output.executionLevel))
    return UsageError(UnknownLevel(output.executionLevel));
  if (!options.body.UsageProblem().empty()) return UsageError(options.body.UsageProblem());
  if (!options.identityProblem.empty()) return UsageError(options.identityProblem);
  if (!SigningUsageError(output.signing).empty()) return UsageError(SigningUsageError(output.signing));
  // Without a stub or an output there is nothing to check on disk yet; the folder form asks for
  // both in CheckFolderForm.
  if (output.stub.empty() || output.out.empty()) return std::nullopt;
  // The last member tells folders (true) from files (false). Options that were not given enter
  // with an empty path.
  std::vector<MakerInput> inputs = {{"the stub", output.stub, false},
                                    {"the description", options.description, false},
                                    {"the manifest", options.manifest, false},
                                    {"the new folder", options.folders.newFolder, true},
                                    {"the icon", output.identity.iconPath, false}};
  for (const std::string& old : options.folders.oldFolders) inputs.push_back({"an old folder", old, true});
  std::string error;
  if (!CheckStubAndOutput(output.stub, output.out, inputs, &error)) return Fail(error);
  if (options.levelGiven && !CheckExecutionLevelSlot(output.stub, &error)) return Fail(error);
  // Writes through `options`, and `output` refers to the same identity, so CheckStubCopy below
  // sees the loaded icon. Swapping the two would check the stub without it.
  if (!output.identity.iconPath.empty() && !ReadIcon(&options.output.identity, &error)) return Fail(error);
  if (!CheckStubCopy(output.stub, output.executionLevel, output.identity, &error)) return Fail(error);
  if (output.signing.Requested() && !CheckSigning(output.signing, &error)) return Fail(error);
  return std::nullopt;
}

// The checks of the form with folders: the branding, the options it needs, the folders (an
// old folder that holds the new files is a warning) and the backup folder name, which goes
// into the script in the ANSI code page (Big5), and which the applier refuses when it could
// leave the target folder.
std::optional<int> CheckFolderForm(FolderCommandOptions* options, Branding* branding) {
  FolderPatchOptions& folders = options->folders;
  {
    std::string error;
    if (!BrandingFromOptions(options->branding, branding, &error)) return Fail(error);
  }
  if (options->output.stub.empty() || folders.oldFolders.empty() || folders.newFolder.empty() ||
      options->output.out.empty())
    return UsageError("a patch needs --stub, at least one --old, --new and -o");
  // Reached with --backup "", since an empty value counts as given when the line is read.
  if (folders.backupFolderName.empty()) return UsageError("the backup folder name must not be empty");
  if (!options->installPath.empty()) {
    std::string error;
    // The location lands in the folder options, which BuildFolderPatch later receives. A path that
    // cannot be used is a usage error, so the exit code is 2.
    if (!InstallPathLocation(options->installPath, &folders.location, &error)) return UsageError(error);
  }
  std::vector<std::string> warnings;
  // A problem ends the run before the collected warnings are printed; warnings alone let it go on.
  const std::string problem = VersionFolderProblem(folders.oldFolders, folders.newFolder, true, &warnings);
  if (!problem.empty()) return Fail(problem);
  for (const std::string& w : warnings) std::fprintf(stderr, "velumor-make: warning: %s\n", w.c_str());
  std::string big5, error;
  if (!BackupFolderNameOf(folders.backupFolderName, &big5, &error)) return Fail(error);
  // Replaces the name in place, so this function must run once only: a second call would convert
  // text that is already converted.
  folders.backupFolderName = big5;
  return std::nullopt;
}

// The form with folders, its options checked: the script, verified on copies of every old
// folder and of the new one, then the patch.
int MakeFolderPatch(FolderCommandOptions& options, const Branding& branding, ProgressDisplay& progress) {
  FolderPatchOptions& folders = options.folders;
  // The display belongs to FolderCommand and outlives this call, so the reporter can be used
  // throughout the build.
  folders.progress = progress.Reporter();
  folders.encoder = ChosenEncoder();
  ContainerContents contents;
  options.body.Apply(&contents);
  // Feature bits are or-ed in stages: the text form here, and what the deltas need once
  // BuildFolderPatch has filled `entries`. A plain assignment at the later place would lose this
  // bit.
  if (Utf8Names()) contents.features |= kFeatureUtf8Texts;
  if (options.branding.Any()) PutBranding(branding, &contents);
  PutLanguage(options.branding.language, &contents);
  if (options.askFirst) PutRunOptions(RunOptions{true}, &contents);
  std::string error;
  if (!options.description.empty()) {
    std::string utf8;
    if (!ReadInputFile(options.description, "the description", kDescriptionFileLimit, &utf8, &error))
      return Fail(error);
    if (!DescriptionFromUtf8(utf8, &contents.description, &error))
      return Fail(options.description + ": " + error);
  }
  std::vector<FolderPatchEntry> entries;
  // The comma expression ends the progress step first and then yields Fail's exit code, 1.
  if (!BuildFolderPatch(folders, &contents.script, &entries, &error)) return progress.Step(""), Fail(error);
  contents.features |= DeltaFeatures(entries);
  // The one added is the new folder: two --old folders give "copies of 3 folders".
  progress.Step("verifying the patch on copies of " + std::to_string(folders.oldFolders.size() + 1) + " folders");
  // Runs before WritePatch, so a script that fails on a copy leaves no patch written. It gets the
  // same delta features that were put into the container.
  if (!VerifyPatch(contents.script, {VerifyGroup{folders.oldFolders, folders.newFolder, {}, {}}}, &error,
                   DeltaFeatures(entries)))
    return Fail(error);
  return WritePatch(&contents, entries, false, options.output, progress);
}

}  // namespace

int FolderCommand(const Arguments& arguments) {
  FolderCommandOptions options;
  if (const std::optional<int> ended = ReadFolderOptions(arguments, &options)) return *ended;
  // Progress is judged by standard error, so redirecting standard output does not turn it off.
  const bool terminal = IsTerminalStream(stderr);
  // --quiet wins over --progress. Without either, progress appears only on a terminal; --progress
  // shows it in a redirected stream too.
  ProgressDisplay progress(!options.quiet && (options.showProgress || terminal), terminal);
  options.output.summaryWanted = !options.quiet;
  if (const std::optional<int> ended = CheckSharedOptions(options)) return *ended;
  // Branches off before the text form is chosen and before CheckFolderForm, so the folder form's
  // demands for --old and --new are not applied here. The raw arguments go along with the parsed
  // options.
  if (!options.manifest.empty()) return ManifestCommand(options, arguments, progress);
  // The form the texts go in is chosen before any of them is converted.
  ChooseTextForm(options.utf8 || BrandingNeedsUtf8(options.branding), FolderFormTexts(options));
  Branding branding;
  // Must follow the choice of text form above, because it converts the backup folder name and
  // prepares the branding.
  if (const std::optional<int> ended = CheckFolderForm(&options, &branding)) return *ended;
  return MakeFolderPatch(options, branding, progress);
}
