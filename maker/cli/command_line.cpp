/*
 * Turns shared parts of the command line into option structs and ends failed runs with a message
 * and exit code. A command's loop offers an argument to the Take functions one after another: the
 * return value tells whether the option was theirs, `ok` whether its value was there. A value that
 * is present but wrong is kept as text in a problem string, which the command reports as a usage
 * error once the whole line is read.
 */
#include "maker/cli/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "maker/writers/execution_level.h"

int UsageError(const std::string& message) {
  std::fprintf(stderr, "velumor-make: %s (see velumor-make --help)\n", message.c_str());
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velumor-make: %s\n", message.c_str());
  return 1;
}

std::optional<int> SplitOptionValues(const Arguments& arguments, Arguments* split) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    const std::size_t eq = arg.find('=');
    // Only the first '=' splits, so --version-info=KEY=VALUE becomes --version-info and KEY=VALUE.
    // A single-dash argument such as -o=x stays whole.
    if (i > 0 && arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      const std::string name = arg.substr(0, eq);
      // Without this check the text after '=' would be pushed as an argument of its own and read
      // as a separate option.
      for (const char* flag : {"--store", "--deflate", "--quiet", "--progress", "--no-check", "--help", "--version", "--utf8"})
        if (name == flag) return UsageError("option " + name + " takes no value");
      split->push_back(name);
      split->push_back(arg.substr(eq + 1));
    } else {
      split->push_back(arg);
    }
  }
  return std::nullopt;
}

bool TakeBrandingOption(const std::string& arg, BrandingInput* branding, const OptionValue& take, bool* ok) {
  // The has flag records that a value was fetched, not that it is non-empty, so --caption "" still
  // counts as given.
  if (arg == "--caption") *ok = branding->hasCaption = take(&branding->caption);
  else if (arg == "--vendor") *ok = branding->hasVendor = take(&branding->vendor);
  else if (arg == "--url") *ok = branding->hasUrl = take(&branding->url);
  else if (arg == "--language") *ok = branding->hasLanguage = take(&branding->language);
  else return false;
  return true;
}

bool TakeSigningOption(const std::string& arg, SigningOptions* signing, const OptionValue& take, bool* ok) {
  if (arg == "--sign-cert") *ok = take(&signing->certificate);
  else if (arg == "--sign-key") *ok = take(&signing->key);
  else if (arg == "--sign-pass-file") *ok = take(&signing->passwordFile);
  else if (arg == "--timestamp-url") *ok = take(&signing->timestampUrl);
  else return false;
  return true;
}

bool TakeIdentityOption(const std::string& arg, StubIdentity* identity, const OptionValue& take, bool* ok,
                        std::string* problem) {
  std::string value;
  if (arg == "--version-info") {
    *ok = take(&value);
    const std::string why = *ok ? AddVersionTextArgument(value, identity) : "";
    // The first problem stays; a later bad value does not replace it.
    if (problem->empty()) *problem = why;
  } else if (arg == "--icon") {
    *ok = take(&value);
    if (*ok && value.empty() && problem->empty()) *problem = "--icon needs a file";
    // Compares with the path of an earlier --icon, so it must run before the assignment below.
    if (*ok && !identity->iconPath.empty() && problem->empty()) *problem = "--icon is given twice";
    identity->iconPath = value;
  } else {
    return false;
  }
  return true;
}

std::string UnknownLevel(const std::string& level) {
  return "unknown execution level \"" + level + "\": it is " + ExecutionLevelChoices();
}

bool BodyChoice::Take(const std::string& arg, const OptionValue& take, bool* ok) {
  if (arg == "--store") {
    store = true;
  } else if (arg == "--deflate") {
    deflateOnly = true;
  } else if (arg == "--lzma2-dictionary") {
    std::string value;
    *ok = take(&value);
    char* end = nullptr;
    const long mib = *ok ? std::strtol(value.c_str(), &end, 10) : 0;
    // The `*ok` test comes first because `end` is still null when no value was fetched. "8x" fails
    // since parsing stops at the x.
    if (*ok && (value.empty() || *end != '\0' || mib < 1 || mib > 16))
      problem = "--lzma2-dictionary takes a whole number of MiB from 1 to 16, not \"" + value + "\"";
    // MiB to bytes: 8 becomes 8388608. An out-of-range number is stored too, so UsageProblem must
    // be consulted before Apply.
    dictionary = static_cast<std::uint32_t>(mib) << 20;
  } else {
    return false;
  }
  return true;
}

std::string BodyChoice::UsageProblem() const {
  if (!problem.empty()) return problem;
  if (store && deflateOnly) return "give either --store or --deflate";
  return "";
}

void BodyChoice::Apply(ContainerContents* contents) const {
  // With neither flag the body is LZMA2; both together are refused by UsageProblem.
  contents->codec = store ? BodyCodec::kStored : deflateOnly ? BodyCodec::kDeflate : BodyCodec::kLzma2;
  contents->lzma2Dictionary = dictionary;
}
