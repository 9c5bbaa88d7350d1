#include "maker/cli/contents_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container/code_signature.h"
#include "container/container.h"
#include "maker/checks/patch_listing.h"
#include "messages/catalogue.h"
#include "platform/platform.h"
#include "platform/tool_platform.h"
#include "platform/utf8_text.h"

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
  if (Utf8Names()) std::printf("names and texts: UTF-8\n");
  const std::vector<BrandingLine> branding = BrandingLines();
  if (branding.empty()) std::printf("branding: none (the program's own caption, vendor line and web address)\n");
  for (const BrandingLine& line : branding) std::printf("%s: %s\n", line.key, line.utf8.c_str());
  PrintSignature();
}

}  // namespace

int ContentsCommand(const Arguments& arguments) {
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
