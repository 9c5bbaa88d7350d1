#include "maker/cli/contents_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container/code_signature.h"
#include "container/container.h"
#include "engine/file_listing.h"
#include "maker/checks/patch_listing.h"
#include "messages/catalogue.h"
#include "messages/diagnostics.h"
#include "messages/message_text.h"
#include "platform/platform.h"
#include "platform/stand_ins.h"
#include "platform/tool_platform.h"
#include "state/engine_state.h"

namespace {

// Opens the container at the end of `path` as the applier's reader does; the failure in words
// ("" when it opened).
std::string OpenContainerOf(const std::string& path) {
  std::string enginePath;
  if (!EnginePathOf(NativePath(path), &enginePath))
    return "the path " + path + " has characters that the system's code page cannot hold";
  if (enginePath.size() >= kPathCapacity) return "the path is too long";
  std::strcpy(ProgramPath, enginePath.c_str());
  const MessageNumber r = OpenPatchContainer();
  if (r == 0) return "";
  std::string text;
  Big5ToUtf8(MessageTemplate(r), &text);
  std::string bad;
  if (IsBadCertificateTable(ProgramContainerEnd.table))
    bad = std::string("; ") + CertificateTableText(ProgramContainerEnd.table);
  ClosePatchContainer();
  return path + ": no readable patch container (message " + std::to_string(r) + ": " + text + ")" + bad;
}

// Whether the file is signed, and where the container ends.
void PrintSignature() {
  const ContainerEnd& end = ProgramContainerEnd;
  const std::uint32_t fileSize = FileLength(Container.programFile);
  if (end.table == CertificateTable::AtEnd) {
    std::printf("signature: signed: a certificate table of %u bytes at %u\n", end.tableSize, end.tableOffset);
    std::printf("container end: %u, %u byte%s of padding before the table\n", end.end, end.padding,
                end.padding == 1 ? "" : "s");
    return;
  }
  if (IsBadCertificateTable(end.table))
    std::printf("signature: a bad security directory (a table of %u bytes at %u): %s; the "
                "container is read from the end of the file\n",
                end.tableSize, end.tableOffset, CertificateTableText(end.table));
  else
    std::printf("signature: %s\n", CertificateTableText(end.table));
  std::printf("container end: %u, the end of the file\n", fileSize);
}

// The container's header as text: the description, where the script starts, the integrity
// record, the body's codec, the branding and the signature.
void PrintContainerHeader() {
  const std::string utf8 = DescriptionUtf8();
  const std::uint32_t scriptBytes = FileLength(Container.workingFile) - Container.scriptStart;
  std::printf("description:\n%s\n", utf8.c_str());
  std::printf("script start: %u\nscript bytes: %u\n", Container.scriptStart, scriptBytes);
  if (Container.bodyChecked)
    std::printf("integrity record: body of %u bytes with CRC register %08X, checked\n",
                Container.integrity.bodySize, Container.integrity.bodyCrc);
  else
    std::printf("integrity record: none (the body is read unchecked)\n");
  std::printf("body: %s\n", BodyCodecText().c_str());
  const std::vector<BrandingLine> branding = BrandingLines();
  if (branding.empty()) std::printf("branding: none (the program's own caption, vendor line and web address)\n");
  for (const BrandingLine& line : branding) std::printf("%s: %s\n", line.key, line.utf8.c_str());
  // Only a patch that carries run options says so: the listing of any other stays as it was.
  if (Container.runOptions.askFirst) std::printf("run: the window waits for the Apply button (ask first)\n");
  PrintSignature();
}

void PrintListingLine(const std::string& big5Line) {
  std::string utf8;
  std::printf("%s\n", Big5ToUtf8(big5Line, &utf8) ? utf8.c_str() : big5Line.c_str());
}

void DiagnosticToStderr(const std::string& line) { std::fprintf(stderr, "velumor-make: %s\n", line.c_str()); }

// inspect --against FOLDER [--registry FILE] FILE: the engine's own listing (engine/file_listing.h)
// of what the patch would do to FOLDER, a UTF-8 line each. Nothing is written there.
int ListAgainst(const Arguments& arguments) {
  std::string folder, registry, path;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if ((arg == "--against" || arg == "--registry") && i + 1 < arguments.size())
      (arg == "--against" ? folder : registry) = arguments[++i];
    else if (path.empty() && (arg.empty() || arg[0] != '-'))
      path = arg;
    else
      return UsageError("inspect --against takes FOLDER, perhaps --registry FILE, and one FILE");
  }
  if (folder.empty() || path.empty()) return UsageError("inspect --against needs a FOLDER and a FILE");
  if (!registry.empty()) SetRegistryStorePath(registry);
  std::string target;
  if (!EnginePathOf(NativePath(folder), &target))
    return Fail("the path " + folder + " has characters that the system's code page cannot hold");
  if (const std::string problem = OpenContainerOf(path); !problem.empty()) return Fail(problem);
  ResetEngineState();
  TargetFolder = target;
  SetCaseFolding(true);  // names as Windows finds them, as velumor-apply does
  SetDiagnosticSink(DiagnosticToStderr);
  SetListingSink(PrintListingLine);
  const MessageNumber r = ListRun();
  SetListingSink(nullptr);
  SetDiagnosticSink(nullptr);
  ClosePatchContainer();
  if (r != 0) {
    std::string text;
    if (!Big5ToUtf8(GetMessageText(r), &text)) text.clear();
    for (char& c : text)
      if (c == '\r') c = ' ';
    std::fprintf(stderr, "velumor-make: the patch does not apply (message %d): %s\n", r, text.c_str());
  }
  return r;
}

}  // namespace

int ContentsCommand(const Arguments& arguments) {
  for (const std::string& arg : arguments)
    if (arg == "--against") return ListAgainst(arguments);
  const bool asJson = arguments.size() == 4 && arguments[2] == "--json";
  if (arguments.size() != 3 && !asJson) return UsageError("inspect needs one FILE (and --json before it)");
  const std::string& path = arguments.back();
  if (const std::string problem = OpenContainerOf(path); !problem.empty()) return Fail(problem);
  std::string listing, error;
  const bool listed = ListPatch(asJson, &listing, &error);
  if (asJson) {
    if (listed) std::fputs(listing.c_str(), stdout);
  } else {
    PrintContainerHeader();
    std::fputs(listing.c_str(), stdout);
  }
  ClosePatchContainer();
  if (!listed) return Fail(path + ": the patch script is damaged: " + error);
  return 0;
}
