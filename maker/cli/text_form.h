// Which form a made patch carries its names and texts in (maker/planning/script_text.h): Big5,
// byte for byte the patch every earlier maker wrote, unless a name or text needs a character
// Big5 cannot hold or --utf8 asks; then UTF-8, behind kFeatureUtf8Texts.
#pragma once

#include <string>
#include <vector>

#include "maker/cli/folder_options.h"
#include "maker/planning/manifest.h"

// The texts of the folder form that go into the patch, as the user gave them (UTF-8): the
// backup folder name, the caption and vendor line, the description file's text and every
// file name of the old and new folders. What cannot be read is left out: the checks that
// follow refuse it with their own errors.
std::vector<std::string> FolderFormTexts(const FolderCommandOptions& options);
// The file names of a manifest's groups, as given and as their folders list them (UTF-8):
// what a manifest read in Big5 has not yet converted.
bool ManifestFileNames(const Manifest& manifest, std::vector<std::string>* texts, std::string* error);
// Whether a branding field that the Big5 layout cannot carry (a vendor line past its 17
// bytes, a caption past 64, a character Big5 lacks, an address shown longer than 25) would be
// carried by the UTF-8 one, whose limits count characters: then the patch needs UTF-8, and a
// text too long for those limits too, so that its error counts characters. Any other field
// that neither carries (a control character, an unsafe address) keeps the Big5 form's error.
bool BrandingNeedsUtf8(const BrandingInput& branding);
// Sets the form for what follows: UTF-8 when asked, or when Big5 cannot hold one of `texts`.
// Returns whether it is UTF-8.
bool ChooseTextForm(bool asked, const std::vector<std::string>& texts);
