// How the maker's commands put a patch together and write it: the branding and description
// into the container's texts, the check of the stub and the output before the long work, and
// the end of the folder command in both its forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/branding.h"
#include "format/run_options.h"
#include "maker/cli/folder_options.h"
#include "maker/cli/progress_display.h"
#include "maker/planning/folder_patch.h"
#include "maker/planning/input_files.h"
#include "maker/writers/code_signing.h"
#include "maker/writers/container_writer.h"

// The branding as the first text block, marked in the integrity record.
void PutBranding(const Branding& branding, ContainerContents* contents);
// The language section after the branding block (format/language_section.h) and its feature
// bit, for a language other than Traditional Chinese: "zh-Hant" and "" add nothing, so that
// such a patch is byte for byte one made without the option. Call after PutBranding.
void PutLanguage(const std::string& tag, ContainerContents* contents);

// The run options as the section that ends the first text block (after the branding, which
// must be put first), marked in the integrity record.
void PutRunOptions(const RunOptions& options, ContainerContents* contents);

// Writes the stub with `container` appended to `out`, signed when that was asked for.
bool WriteOutput(const std::string& stub, const std::vector<std::uint8_t>& container,
                 const ContainerContents& contents, const SigningOptions& signing, const std::string& out,
                 std::string* error);

// What can be told before the long work: the stub must be a velumor.exe without a patch, the
// output none of the inputs, and the output's folder must exist and take a new file (the
// output goes through OUT.partial, renamed at the end).
bool CheckStubAndOutput(const std::string& stub, const std::string& out,
                        const std::vector<MakerInput>& inputs, std::string* error);

// The stub's copy made in memory (maker/writers/execution_level.h) before the long work; a
// signed stub's warning goes to standard error.
bool CheckStubCopy(const std::string& stub, const std::string& level, const StubIdentity& identity,
                   std::string* error);

// The delta encoder, or with VELUMOR_MAKE_TEST_DAMAGE set the test seam's, which changes one
// byte of every delta so that tests can prove that a patch failing verification is never
// written.
VersionEncoder ChosenEncoder();

// The end of both forms of the folder command, once the script is verified: the container,
// its pieces starting where the records do (so that the table can tell what each takes), read
// back with the applier's reader, written to the output, and the table. Returns the exit code.
int WritePatch(ContainerContents* contents, const std::vector<FolderPatchEntry>& entries, bool withGroups,
               const PatchOutput& output, ProgressDisplay& progress);
