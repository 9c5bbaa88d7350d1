#include "maker/cli/manifest_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "maker/checks/verify.h"
#include "maker/cli/description_text.h"
#include "maker/cli/patch_output.h"
#include "maker/cli/text_form.h"
#include "maker/planning/input_files.h"
#include "maker/planning/manifest.h"
#include "maker/writers/execution_level.h"
#include "platform/utf8_text.h"

namespace {

// The folders, backup names and description come from the manifest, so those options beside
// it are refused rather than silently merged; a usage error then.
std::optional<int> RefusedBesideManifest(const FolderCommandOptions& options, const Arguments& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    for (const char* option : {"--old", "--new", "--backup", "--description", "--caption", "--vendor", "--url",
                               "--version-info", "--icon", "--language", "--install-path"})
      if (arguments[i] == option)
        return UsageError(std::string(option) + " cannot be given with --manifest, which holds it");
  if (options.output.stub.empty() || options.output.out.empty()) return UsageError("a patch needs --stub and -o");
  return std::nullopt;
}

// Every group's folders must make a patch (warnings for old folders that hold the new files
// go to standard error), and the output must be none of the manifest's inputs.
bool CheckManifestInputs(const Manifest& manifest, const std::string& manifestPath, const std::string& out,
                         std::string* error) {
  std::vector<MakerInput> inputs;
  if (manifest.descriptionSource != "description")
    inputs.push_back({"the description", manifest.descriptionSource, false});
  inputs.push_back({"the icon", manifest.identity.iconPath, false});
  for (std::size_t g = 0; g < manifest.plan.groups.size(); ++g) {
    const PatchGroup& group = manifest.plan.groups[g];
    const std::string which = manifest.plan.groups.size() > 1 ? " of group " + std::to_string(g) : "";
    inputs.push_back({"the new folder" + which, group.newFolder, true});
    for (const std::string& old : group.oldFolders) inputs.push_back({"an old folder" + which, old, true});
    std::vector<std::string> warnings;
    const std::string problem = VersionFolderProblem(group.oldFolders, group.newFolder, false, &warnings);
    if (!problem.empty()) {
      *error = manifestPath + ": group " + std::to_string(g) + ": " + problem;
      return false;
    }
    for (const std::string& w : warnings)
      std::fprintf(stderr, "velumor-make: warning: group %zu: %s\n", g, w.c_str());
  }
  *error = OutputClash(out, inputs);
  return error->empty();
}

// What the patch is checked on: every group's folders, and of them only the files that have
// records, since left-out files may differ on purpose.
std::vector<VerifyGroup> VerifyGroupsOf(const PatchPlan& plan, const std::vector<FolderPatchEntry>& entries) {
  std::vector<VerifyGroup> verifyGroups;
  for (const PatchGroup& group : plan.groups) {
    VerifyGroup v;
    v.oldFolders = group.oldFolders;
    v.newFolder = group.newFolder;
    for (const auto& [name, settings] : group.files)
      if (settings.optional) v.optionalFiles.push_back(name);
    verifyGroups.push_back(std::move(v));
  }
  for (const FolderPatchEntry& e : entries)
    if (IsFileRecord(e.kind)) verifyGroups[e.group].files.push_back(e.name);
  // A group without file records changes no file, and an empty list would compare them all,
  // left-out ones included: its new folder alone must come out as it was.
  for (VerifyGroup& v : verifyGroups)
    if (v.files.empty()) v.oldFolders.clear();
  return verifyGroups;
}

// Reads the manifest in Big5, as every patch whose names and texts Big5 holds is made, or in
// UTF-8 when --utf8 asks, when a text of it needs UTF-8 (a character Big5 cannot hold, a
// branding text past the Big5 layout's room) or when one of its folders holds a file name
// Big5 cannot hold (maker/cli/text_form.h). A manifest that neither form reads gets the Big5
// reading's error, as before.
bool ReadManifestInItsForm(const std::string& path, bool utf8Asked, Manifest* manifest, std::string* error) {
  if (!utf8Asked) {
    ChooseTextForm(false, {});
    std::vector<std::string> names;
    if (ReadManifest(path, manifest, error)) {
      if (!ManifestFileNames(*manifest, &names, error)) return false;
      if (!ChooseTextForm(false, names)) return true;
    } else {
      std::string utf8Error;
      ChooseTextForm(true, {});
      *manifest = Manifest{};
      if (ReadManifest(path, manifest, &utf8Error)) return true;
      ChooseTextForm(false, {});
      return false;
    }
  }
  ChooseTextForm(true, {});
  *manifest = Manifest{};
  return ReadManifest(path, manifest, error);
}

}  // namespace

int ManifestCommand(const FolderCommandOptions& options, const Arguments& arguments, ProgressDisplay& progress) {
  if (const std::optional<int> refused = RefusedBesideManifest(options, arguments)) return *refused;
  const std::string& manifestPath = options.manifest;
  Manifest manifest;
  std::string error;
  if (!ReadManifestInItsForm(manifestPath, options.utf8, &manifest, &error)) return Fail(error);
  if (!CheckManifestInputs(manifest, manifestPath, options.output.out, &error)) return Fail(error);
  PatchOutput output = options.output;
  output.identity = manifest.identity;
  if (!output.identity.iconPath.empty() && !ReadIcon(&output.identity, &error)) return Fail(manifestPath + ": " + error);
  std::string signedStub;
  if (output.identity.Any() &&
      !CheckPatchStub(output.stub, output.executionLevel, output.identity, &signedStub, &error))
    return Fail(error);
  ContainerContents contents;
  options.body.Apply(&contents);
  if (Utf8Names()) contents.features |= kFeatureUtf8Texts;
  if (manifest.hasDescription && !DescriptionFromUtf8(manifest.descriptionUtf8, &contents.description, &error))
    return Fail(manifestPath + ": " + manifest.descriptionSource + ": " + error);
  if (manifest.hasBranding) PutBranding(manifest.branding, &contents);
  PutLanguage(manifest.language, &contents);
  if (manifest.askFirst || options.askFirst) PutRunOptions(RunOptions{true}, &contents);
  manifest.plan.encoder = ChosenEncoder();
  manifest.plan.progress = progress.Reporter();

  std::vector<FolderPatchEntry> entries;
  if (!BuildFolderPatch(manifest.plan, &contents.script, &entries, &error))
    return progress.Step(""), Fail(manifestPath + ": " + error);
  if (entries.empty())
    return progress.Step(""), Fail(manifestPath + ": nothing to patch: the old folders hold the new "
                                   "files, and there are no registry blocks");
  contents.features |= DeltaFeatures(entries);
  progress.Step("verifying the patch on copies of its folders");
  if (!VerifyPatch(contents.script, VerifyGroupsOf(manifest.plan, entries), &error, DeltaFeatures(entries)))
    return Fail(error);
  return WritePatch(&contents, entries, manifest.plan.groups.size() > 1, output, progress);
}
