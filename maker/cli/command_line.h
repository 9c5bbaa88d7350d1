// What every command of velumor-make shares on its command line: how errors end the run (2 for
// a usage error, 1 for any other), --option=value taken as --option value, and the option
// groups that several commands take (BODY, BRANDING, SIGNING).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "maker/planning/branding_input.h"
#include "maker/writers/code_signing.h"
#include "maker/writers/container_writer.h"
#include "maker/writers/stub_identity.h"

// The command line as the commands read it: UTF-8 arguments, the program's name first.
using Arguments = std::vector<std::string>;

// Fetches the value of the option just read into `target`; false when there is none.
using OptionValue = std::function<bool(std::string*)>;

// "velumor-make: MESSAGE (see velumor-make --help)" on standard error; returns 2.
int UsageError(const std::string& message);
// "velumor-make: MESSAGE" on standard error; returns 1.
int Fail(const std::string& message);

// `arguments` with every --option=value (after the program's name) split into --option and
// value, as in other tools. An option that takes no value given one is a usage error: then the
// exit code, and `split` is left incomplete.
std::optional<int> SplitOptionValues(const Arguments& arguments, Arguments* split);

// Takes --caption, --vendor or --url with its value; false for any other option.
bool TakeBrandingOption(const std::string& arg, BrandingInput* branding, const OptionValue& take, bool* ok);

// Takes --sign-cert, --sign-key, --sign-pass-file or --timestamp-url with its value; false
// for any other option.
bool TakeSigningOption(const std::string& arg, SigningOptions* signing, const OptionValue& take, bool* ok);

// Takes --version-info KEY=VALUE or --icon FILE; false for any other option. A value that
// cannot be carried goes into `problem` (the first such), a usage error.
bool TakeIdentityOption(const std::string& arg, StubIdentity* identity, const OptionValue& take, bool* ok,
                        std::string* problem);

// The usage error for an --execution-level that is none of the levels.
std::string UnknownLevel(const std::string& level);

// The BODY options of the three commands.
struct BodyChoice {
  bool store = false;
  bool deflateOnly = false;
  std::uint32_t dictionary = kDefaultLzma2Dictionary;
  std::string problem;  // a usage error

  // True when `arg` is one of them; `take` fetches an option's value.
  bool Take(const std::string& arg, const OptionValue& take, bool* ok);
  // The usage error in the choice, "" when there is none.
  std::string UsageProblem() const;
  // The choice as the container writer takes it.
  void Apply(ContainerContents* contents) const;
};
