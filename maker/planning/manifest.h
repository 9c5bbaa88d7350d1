// Reads a patch manifest: a JSON file that describes what the folder options cannot, namely
// several location groups, per-file settings (optional, quiet, exclusion windows, shipped
// whole, left out), registry blocks and the description. The schema is in docs/manifest.md
// ("Manifest"). Folder paths are relative to the manifest's own folder; every text that goes
// into the script is converted to Big5 here, so the plan holds script bytes.
#pragma once

#include <string>

#include "format/branding.h"
#include "maker/planning/folder_patch.h"
#include "maker/writers/stub_identity.h"

struct Manifest {
  PatchPlan plan;  // plan.encoder is left for the caller
  bool hasDescription = false;
  std::string descriptionUtf8;  // lines as the text or file gives them
  std::string descriptionSource;  // "description" or the description file's path, for errors
  // The keys "caption", "vendor" and "url", checked and converted (texts to Big5).
  bool hasBranding = false;
  Branding branding;
  // The keys "versionInfo" (an object of texts by their keys) and "icon" (an .ico file, its
  // path relative to the manifest's folder), checked; the icon is read by the caller.
  StubIdentity identity;
  // The key "language", checked (LanguageProblem); "" when the manifest has none.
  std::string language;
  // "askFirst": the window waits for Apply.
  bool askFirst = false;
};

// Parses manifest text; `baseFolder` is what relative paths are relative to. False with
// `error` naming the JSON path of the offending element and what was expected there.
bool ParseManifest(const std::string& jsonText, const std::string& baseFolder, Manifest* manifest,
                   std::string* error);

// Reads the file and parses it against its own folder; errors begin with the file's path.
bool ReadManifest(const std::string& path, Manifest* manifest, std::string* error);
