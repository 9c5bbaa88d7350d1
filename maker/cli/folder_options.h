// The options of the folder command, in both its forms (folders on the command line, or
// --manifest), as they are read from the command line and passed to the code that needs them.
#pragma once

#include <string>

#include "maker/cli/command_line.h"
#include "maker/planning/branding_input.h"
#include "maker/planning/folder_patch.h"
#include "maker/writers/code_signing.h"
#include "maker/writers/stub_identity.h"

// Where a made patch goes and what is said when it is there.
struct PatchOutput {
  std::string stub;            // --stub: the patch program the container is appended to
  std::string out;             // -o
  std::string executionLevel;  // --execution-level; "" copies the stub untouched
  StubIdentity identity;       // --version-info, --icon (or the manifest's keys)
  SigningOptions signing;
  bool summaryWanted = true;   // the closing table, unless --quiet
};

struct FolderCommandOptions {
  FolderPatchOptions folders;  // --old, --new, --backup
  std::string description;     // --description: a UTF-8 file
  std::string manifest;        // --manifest
  bool levelGiven = false;     // --execution-level was given (perhaps empty)
  BrandingInput branding;      // --caption, --vendor, --url
  bool askFirst = false;       // --ask-first: the window waits for Apply
  std::string installPath;     // --install-path ROOT\KEY:VALUE (the folder form's)
  BodyChoice body;             // --store, --deflate, --lzma2-dictionary
  std::string identityProblem;  // a usage error in --version-info or --icon
  bool quiet = false;          // --quiet
  bool showProgress = false;   // --progress
  bool utf8 = false;           // --utf8: names and texts in UTF-8 even where Big5 holds them
  PatchOutput output;
};
