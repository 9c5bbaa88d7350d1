/*
 * Builds one patch file from a ready script and a stub, in a fixed sequence. The options are read,
 * then checked against each other, and only then are the input files loaded into a
 * ContainerContents. From that the container is built in memory, verified against the script and
 * written out with the prepared stub. Each helper either lets the run go on or ends it: the option
 * steps hand back an exit code, the file steps an error text that ContainerCommand reports through
 * Fail.
 */
#include "maker/cli/container_command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "maker/checks/verify.h"
#include "maker/cli/description_text.h"
#include "maker/cli/patch_output.h"
#include "maker/planning/branding_input.h"
#include "maker/planning/input_files.h"
#include "maker/writers/code_signing.h"
#include "maker/writers/container_writer.h"
#include "maker/writers/execution_level.h"

namespace {

// Filled by ReadContainerOptions and judged by CheckContainerOptions. ReadContainerInputs still
// changes it, because reading the icon fills `identity`.
struct ContainerCommandOptions {
  std::string stub;            // --stub
  std::string body;            // --body: the patch script
  std::string firstText;       // --first-text
  std::string description;     // --description: a UTF-8 file
  std::string rawDescription;  // --raw-description: bytes as they are
  std::string out;             // -o
  std::string level;           // --execution-level; "" copies the stub untouched
  // Tells --execution-level "" from a missing option: the empty value is then tested against the
  // known levels instead of passing as "leave the stub untouched".
  bool levelGiven = false;
  bool check = true;           // the integrity record, unless --no-check
  SigningOptions signing;
  BrandingInput branding;
  BodyChoice bodyChoice;       // --store, --deflate, --lzma2-dictionary
  StubIdentity identity;       // --version-info, --icon
  // Held back until CheckContainerOptions, so an unknown option later on the line is reported
  // before it.
  std::string identityProblem;
};

// Reads the command line into `options`; the exit code when the command ends there (an
// unknown option, an option without its value).
std::optional<int> ReadContainerOptions(const Arguments& arguments, ContainerCommandOptions* options) {
  const int argc = static_cast<int>(arguments.size());
  // Index 0 is the program's name and 1 the command, so options start at 2.
  for (int i = 2; i < argc; ++i) {
    const std::string& arg = arguments[i];
    // Captures `i` by reference, so fetching a value also steps the loop past it: with --stub at 2
    // its value is taken from 3 and the loop goes on at 4. The value is taken whatever it looks
    // like, even with leading dashes.
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) return false;
      *target = arguments[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--stub") ok = value(&options->stub);
    else if (arg == "--body") ok = value(&options->body);
    else if (arg == "--first-text") ok = value(&options->firstText);
    else if (arg == "--description") ok = value(&options->description);
    else if (arg == "--raw-description") ok = value(&options->rawDescription);
    else if (arg == "-o") ok = value(&options->out);
    else if (arg == "--execution-level") ok = options->levelGiven = value(&options->level);
    else if (arg == "--no-check") options->check = false;
    else if (TakeBrandingOption(arg, &options->branding, value, &ok)) {}
    else if (options->bodyChoice.Take(arg, value, &ok)) {}
    else if (TakeIdentityOption(arg, &options->identity, value, &ok, &options->identityProblem)) {}
    else if (!TakeSigningOption(arg, &options->signing, value, &ok)) return UsageError("unknown option " + arg);
    // `arg` is still bound to the option's own element here, even if `i` has moved, so the message
    // names the option and not its value.
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  return std::nullopt;
}

// The options that cannot go together or are missing, the branding, and the signing; the
// exit code when they end the command.
std::optional<int> CheckContainerOptions(const ContainerCommandOptions& options, Branding* branding) {
  // Contradictions on the command line return 2 through UsageError; branding or signing that fails
  // its check returns 1 through Fail.
  if (options.stub.empty() || options.body.empty() || options.out.empty())
    return UsageError("container needs --stub, --body and -o");
  if (!options.description.empty() && !options.rawDescription.empty())
    return UsageError("give either --description or --raw-description");
  if (options.branding.Any() && !options.firstText.empty())
    return UsageError("--caption, --vendor and --url make the first text block; give them or --first-text");
  if (options.branding.hasLanguage && !options.firstText.empty())
    return UsageError("--language goes into the first text block; give it or --first-text");
  if (options.branding.hasLanguage && !options.check)
    return UsageError("--language is marked in the integrity record, which --no-check leaves out");
  if (options.branding.Any() && !options.check)
    return UsageError("--caption, --vendor and --url are marked in the integrity record, which --no-check leaves out");
  {
    std::string error;
    if (!BrandingFromOptions(options.branding, branding, &error)) return Fail(error);
  }
  if (options.levelGiven && !IsExecutionLevel(options.level)) return UsageError(UnknownLevel(options.level));
  if (!options.bodyChoice.UsageProblem().empty()) return UsageError(options.bodyChoice.UsageProblem());
  if (!options.identityProblem.empty()) return UsageError(options.identityProblem);
  if (!SigningUsageError(options.signing).empty()) return UsageError(SigningUsageError(options.signing));
  std::string error;
  // Runs last, after the signing options have been found to fit together, and only when signing is
  // requested.
  if (options.signing.Requested() && !CheckSigning(options.signing, &error)) return Fail(error);
  return std::nullopt;
}

// The stub and the output checked, and the body, the first text or branding and the
// description read into `contents`.
bool ReadContainerInputs(ContainerCommandOptions& options, const Branding& branding,
                         ContainerContents* contents, std::string* error) {
  *error = StubProblem(options.stub);
  // Options that were not given go in as empty paths. At most one of the two descriptions is set,
  // since CheckContainerOptions refuses both.
  if (error->empty())
    *error = OutputClash(options.out, {{"the stub", options.stub}, {"the body", options.body},
                                       {"the first text", options.firstText},
                                       {"the description", options.description},
                                       {"the description", options.rawDescription},
                                       {"the icon", options.identity.iconPath}});
  if (!error->empty()) return false;
  // Must come before CheckStubCopy here and Prepare in ContainerCommand, which both take the
  // identity that this call fills.
  if (!options.identity.iconPath.empty() && !ReadIcon(&options.identity, error)) return false;
  if (!CheckStubCopy(options.stub, options.level, options.identity, error)) return false;
  // The number passed is the largest a 32-bit unsigned value holds, 4294967295; the first text and
  // the raw description get the 16-bit one, 65535.
  if (!ReadInputFile(options.body, "the body", 0xFFFFFFFFu, &contents->script, error)) return false;
  if (!options.firstText.empty() &&
      !ReadInputFile(options.firstText, "the first text", 0xFFFF, &contents->firstText, error))
    return false;
  // Cannot meet a first text read just above: CheckContainerOptions refuses branding together with
  // --first-text.
  if (options.branding.Any()) PutBranding(branding, contents);
  PutLanguage(options.branding.language, contents);
  if (!options.rawDescription.empty() &&
      !ReadInputFile(options.rawDescription, "the description", 0xFFFF, &contents->description, error))
    return false;
  // A raw description, or none at all, is finished at this point; only the UTF-8 form needs
  // converting.
  if (options.description.empty()) return true;
  std::string utf8;
  if (!ReadInputFile(options.description, "the description", kDescriptionFileLimit, &utf8, error)) return false;
  // The converter sees only the text, so the file's path is put in front of its error below.
  if (DescriptionFromUtf8(utf8, &contents->description, error)) return true;
  *error = options.description + ": " + *error;
  return false;
}

}  // namespace

int ContainerCommand(const Arguments& arguments) {
  ContainerCommandOptions options;
  if (const std::optional<int> ended = ReadContainerOptions(arguments, &options)) return *ended;
  Branding branding;
  if (const std::optional<int> ended = CheckContainerOptions(options, &branding)) return *ended;
  ContainerContents contents;
  // Relies on CheckContainerOptions having passed, which rules out a bad dictionary size and
  // --store with --deflate.
  options.bodyChoice.Apply(&contents);
  contents.integrityRecord = options.check;
  std::string error;
  if (!ReadContainerInputs(options, branding, &contents, &error)) return Fail(error);
  std::vector<std::uint8_t> container;
  PatchStub patchStub;
  // Needs the icon that ReadContainerInputs loaded into the identity. `patchStub` has to stay
  // alive until WriteOutput has used its path().
  if (!patchStub.Prepare(options.stub, options.level, options.identity, options.out, &error)) return Fail(error);
  BodyCodec codec;
  // Hands back the codec through its last argument, and the summary line prints that one rather
  // than the option's choice.
  if (!BuildContainer(contents, &container, &error, nullptr, &codec)) return Fail(error);
  // Comes before WriteOutput, so a container that does not match the script ends the run with 1
  // and is not written.
  if (!VerifyContainer(container, contents.script, &error)) return Fail(error);
  if (!WriteOutput(patchStub.path(), container, contents, options.signing, options.out, &error)) return Fail(error);
  // The size is that of the container alone, without the stub it is appended to.
  std::printf("%s: %zu bytes of patch (%s body, %s%s)\n", options.out.c_str(), container.size(),
              BodyCodecName(codec), options.check ? "checked" : "unchecked",
              options.signing.Requested() ? ", signed" : "");
  return 0;
}
