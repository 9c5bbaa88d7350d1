/*
 * Gathers the names and texts a patch will carry and settles whether they go as Big5 or as UTF-8.
 * The collectors fill a plain list of strings, from the folder options or from a manifest's
 * groups, and ChooseTextForm tests such a list and sets the form through SetUtf8Names.
 * BrandingNeedsUtf8 flips that same setting while it probes and leaves it at Big5, so calling it
 * after ChooseTextForm would undo the choice.
 */
#include "maker/cli/text_form.h"

#include "maker/planning/branding_input.h"
#include "maker/planning/input_files.h"
#include "maker/planning/script_text.h"
#include "platform/utf8_text.h"

namespace {

bool AddFolderNames(const std::string& folder, std::vector<std::string>* texts, std::string* error) {
  std::vector<std::string> names;
  if (!ListRegularFiles(folder, &names, error)) return false;
  // Appended only once the whole listing has succeeded, so a folder that fails adds nothing.
  texts->insert(texts->end(), names.begin(), names.end());
  return true;
}

}  // namespace

std::vector<std::string> FolderFormTexts(const FolderCommandOptions& options) {
  std::vector<std::string> texts = {options.folders.backupFolderName, options.branding.caption,
                                    options.branding.vendor};
  std::string text, error;
  if (!options.description.empty() &&
      ReadInputFile(options.description, "the description", kDescriptionFileLimit, &text, &error))
    texts.push_back(text);
  std::vector<std::string> folders = options.folders.oldFolders;
  folders.push_back(options.folders.newFolder);
  for (const std::string& folder : folders)
    if (!folder.empty()) AddFolderNames(folder, &texts, &error);
  return texts;
}

// On failure `texts` keeps what was added before the folder that could not be listed.
bool ManifestFileNames(const Manifest& manifest, std::vector<std::string>* texts, std::string* error) {
  for (const PatchGroup& group : manifest.plan.groups) {
    for (const auto& [name, settings] : group.files) {
      texts->push_back(name);
      texts->insert(texts->end(), settings.from.begin(), settings.from.end());
    }
    for (const std::string& old : group.oldFolders)
      if (!AddFolderNames(old, texts, error)) return false;
    if (!group.newFolder.empty() && !AddFolderNames(group.newFolder, texts, error)) return false;
  }
  return true;
}

bool BrandingNeedsUtf8(const BrandingInput& branding) {
  const struct {
    bool given;
    BrandingField field;
    const std::string& utf8;
  } fields[] = {{branding.hasCaption, BrandingField::Caption, branding.caption},
                {branding.hasVendor, BrandingField::Vendor, branding.vendor},
                {branding.hasUrl, BrandingField::Url, branding.url}};
  bool needs = false;
  std::string carried;
  for (const auto& f : fields) {
    if (!f.given) continue;
    // An empty result means the field converted. This first try answers for Big5; the calls after
    // the switch below answer for UTF-8.
    SetUtf8Names(false);
    const bool big5 = BrandingFieldFromUtf8(f.field, f.utf8, &carried).empty();
    SetUtf8Names(true);
    // A caption or vendor line that the UTF-8 form takes as text goes UTF-8, so that one too
    // long is refused by the limit in characters; an address only when it fits there.
    const bool text = f.field != BrandingField::Url && !f.utf8.empty() && IsBrandingText(f.utf8);
    needs = needs || (!big5 && (text || BrandingFieldFromUtf8(f.field, f.utf8, &carried).empty()));
  }
  // Back to Big5 whatever the fields gave: the answer is only returned, and the caller applies it.
  SetUtf8Names(false);
  return needs;
}

bool ChooseTextForm(bool asked, const std::vector<std::string>& texts) {
  // When UTF-8 is asked for, the texts are not tested at all.
  const bool utf8 = asked || !Big5HoldsAll(texts);
  SetUtf8Names(utf8);
  return utf8;
}
