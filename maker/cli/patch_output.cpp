/*
 * Assembles a patch and writes it: optional sections are put into the container's texts, the stub
 * and output path are checked early, and the finished container is appended to the stub, signed if
 * requested. The Put functions share `firstText` and the feature bits, so their call order decides
 * the layout. WritePatch then builds the container, reads it back against the script, prepares the
 * stub and writes the output, stopping at the first failure with an exit code.
 */
#include "maker/cli/patch_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "format/language_section.h"
#include "maker/checks/verify.h"
#include "maker/cli/command_line.h"
#include "maker/cli/interrupt.h"
#include "maker/cli/summary_table.h"
#include "maker/encoder/version_encoder.h"
#include "maker/writers/execution_level.h"
#include "messages/language.h"
#include "platform/tool_platform.h"

namespace {

// A test seam, left out of the help: with VELUMOR_MAKE_TEST_DAMAGE set, one byte of every
// delta's streams is changed after encoding, so that tests can prove that a patch which fails
// verification is never written.
bool DamagedVersionDelta(const std::string& oldBytes, const std::string& newBytes,
                         const DeltaEncodeOptions& options, ScriptVersion* version, std::string* error) {
  if (!EncodeVersionDelta(oldBytes, newBytes, options, version, error)) return false;
  // Only the last byte of the first non-empty stream changes. XOR with 0x55 cannot leave a byte as
  // it was (0x00 becomes 0x55), but a delta whose three streams are all empty passes through
  // unchanged.
  for (std::string* stream : {&version->literalStream, &version->runStream, &version->numberStream}) {
    if (stream->empty()) continue;
    stream->back() = static_cast<char>(stream->back() ^ 0x55);
    break;
  }
  return true;
}

// A test aid, left out of the help: with VELUMOR_MAKE_WIDE_DELTAS set, every delta is a wide
// one (format/delta_layout.h), so that tests can prove wide deltas on small files; without it
// only pairs that together reach 2 GiB get them.
bool WideVersionDelta(const std::string& oldBytes, const std::string& newBytes,
                      const DeltaEncodeOptions& options, ScriptVersion* version, std::string* error) {
  DeltaEncodeOptions wide = options;
  wide.wide = true;
  return EncodeVersionDelta(oldBytes, newBytes, wide, version, error);
}

}  // namespace

void PutBranding(const Branding& branding, ContainerContents* contents) {
  // Assigns where the other Put functions append, so a section put earlier would be lost while its
  // feature bit stayed set.
  contents->firstText = WriteBrandingBlock(branding);
  contents->features |= kFeatureBranding;
}

void PutLanguage(const std::string& tag, ContainerContents* contents) {
  if (tag.empty() || LanguageIndexOf(tag) == kTraditionalChinese) return;
  contents->firstText += WriteLanguageSection(tag);
  contents->features |= kFeatureLanguage;
}

void PutRunOptions(const RunOptions& options, ContainerContents* contents) {
  contents->firstText += WriteRunOptionsSection(options);
  contents->features |= kFeatureRunOptions;
}

bool WriteOutput(const std::string& stub, const std::vector<std::uint8_t>& container,
                 const ContainerContents& contents, const SigningOptions& signing, const std::string& out,
                 std::string* error) {
  if (!signing.Requested()) return WriteStubWithTail(stub, container, out, error);
  return WriteSignedPatch(stub, container, contents.firstText + contents.description + contents.script,
                          signing, out, error);
}

bool CheckStubAndOutput(const std::string& stub, const std::string& out,
                        const std::vector<MakerInput>& inputs, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  *error = StubProblem(stub);
  // An empty `error` means no problem so far; the clash test runs only then, so the stub's message
  // is not overwritten.
  if (error->empty()) *error = OutputClash(out, inputs);
  if (!error->empty()) return false;
  fs::path folder = NativePath(out).parent_path();
  // A bare name such as `patch.exe` has an empty parent path, which is_directory would not accept
  // as the current folder.
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) {
    *error = "the output folder " + Utf8Path(folder) + " does not exist";
    return false;
  }
  if (fs::is_directory(NativePath(out), ec)) {
    *error = "the output " + out + " is a folder";
    return false;
  }
  const std::string probe = out + ".partial";
  // Registered before the file is created, and dropped on return, after the probe has been
  // removed.
  const RemovedOnInterrupt guard(probe);
  // Append mode creates the file without truncating it. The stream is a temporary that closes once
  // the condition is evaluated, so the file is no longer open when it is removed below; Windows
  // would refuse to remove it otherwise.
  if (!std::ofstream(NativePath(probe), std::ios::binary | std::ios::app)) {
    *error = "cannot write the output " + out + ": " + std::strerror(errno);
    return false;
  }
  fs::remove(NativePath(probe), ec);
  return true;
}

bool CheckStubCopy(const std::string& stub, const std::string& level, const StubIdentity& identity,
                   std::string* error) {
  std::string warning;
  if (!CheckPatchStub(stub, level, identity, &warning, error)) return false;
  if (!warning.empty()) std::fprintf(stderr, "velumor-make: warning: %s\n", warning.c_str());
  return true;
}

VersionEncoder ChosenEncoder() {
  // Only the variable's presence counts, not its value. With both variables set, the damaging
  // encoder wins and the deltas are not forced wide.
  if (std::getenv("VELUMOR_MAKE_TEST_DAMAGE") != nullptr) return DamagedVersionDelta;
  if (std::getenv("VELUMOR_MAKE_WIDE_DELTAS") != nullptr) return WideVersionDelta;
  return EncodeVersionDelta;
}

int WritePatch(ContainerContents* contents, const std::vector<FolderPatchEntry>& entries, bool withGroups,
               const PatchOutput& output, ProgressDisplay& progress) {
  const std::string& out = output.out;
  const SigningOptions& signing = output.signing;
  progress.Step(contents->codec != BodyCodec::kStored ? "compressing and writing " + out : "writing " + out);
  // The cuts are appended to the caller's `contents`, so a second call with the same object would
  // add them twice.
  for (const FolderPatchEntry& e : entries) contents->scriptCuts.push_back(e.scriptOffset);
  std::vector<std::uint8_t> container;
  std::vector<BodyPiece> pieces;
  BodyCodec codec;
  std::string error;
  if (!BuildContainer(*contents, &container, &error, &pieces, &codec)) return Fail(error);
  // Runs before the stub is prepared or the output written, so a container that does not read back
  // as the script ends the run here.
  if (!VerifyContainer(container, contents->script, &error)) return Fail(error);
  PatchStub patchStub;
  // WriteOutput reads the stub from `patchStub.path()`, so `patchStub` has to stay alive until
  // that call returns.
  if (!patchStub.Prepare(output.stub, output.executionLevel, output.identity, out, &error)) return Fail(error);
  if (signing.Requested()) progress.Step("signing " + out + " with osslsigncode");
  if (!WriteOutput(patchStub.path(), container, *contents, signing, out, &error)) return Fail(error);
  if (output.summaryWanted) {
    // Reports the `codec` that BuildContainer handed back, not the one requested in
    // `contents->codec`.
    PrintSummary({entries, withGroups, *contents, pieces, codec, container.size(), out});
    if (signing.Requested()) std::printf("%s: signed\n", out.c_str());
  }
  return 0;
}
