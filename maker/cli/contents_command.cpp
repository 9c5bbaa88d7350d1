#include "maker/cli/contents_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "container/code_signature.h"
#include "container/container.h"
#include "engine/file_listing.h"
#include "maker/checks/patch_listing.h"
#include "maker/writers/execution_level.h"
#include "maker/writers/pe_resources.h"
#include "maker/writers/stub_identity.h"
#include "messages/catalogue.h"
#include "messages/diagnostics.h"
#include "messages/language.h"
#include "messages/message_text.h"
#include "platform/platform.h"
#include "platform/stand_ins.h"
#include "platform/tool_platform.h"
#include "platform/utf8_text.h"
#include "state/engine_state.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// What OpenPatchContainer's failures mean for a file given to inspect, in plain words.
std::string OpenFailure(MessageNumber r) {
  switch (r) {
    case kMsgPatchBroken: return "it is a damaged patch: its integrity record does not match its contents";
    case kMsgNoPatchInside: return "it holds no patch";
    case kMsgCannotOpenPatchProgram: return "it cannot be opened";
    case kMsgNotAPatchProgram: return "it is not a patch: no patch container ends it";
    case kMsgCrcMismatch: return "it is a damaged patch: a check value of its contents does not match";
    default: return "its patch container cannot be read";
  }
}

// Opens the container at the end of `path` as the applier's reader does; the failure in words
// ("" when it opened).
std::string OpenContainerOf(const std::string& path) {
  std::string enginePath;
  if (!EnginePathOf(NativePath(path), &enginePath))
    return "the path " + path + " has characters that the system's code page cannot hold";
  if (enginePath.size() >= kPathCapacity) return "the path is too long";
  std::error_code ec;
  if (!std::filesystem::exists(NativePath(path), ec)) return path + ": it does not exist";
  if (!std::filesystem::is_regular_file(NativePath(path), ec)) return path + ": it is not a file";
  std::strcpy(ProgramPath, enginePath.c_str());
  const MessageNumber r = OpenPatchContainer();
  if (r == 0) return "";
  std::string bad;
  if (IsBadCertificateTable(ProgramContainerEnd.table))
    bad = std::string("; ") + CertificateTableText(ProgramContainerEnd.table);
  ClosePatchContainer();
  return path + ": " + OpenFailure(r) + " (message " + std::to_string(r) + ")" + bad;
}

// What the program part of the file says of itself: the execution level its manifest asks
// for and the texts of its version information (read from its resources; empty when they
// cannot be read).
struct ProgramFacts {
  std::string level;
  std::vector<std::pair<std::string, std::string>> versionTexts;
};

ProgramFacts ReadProgramFacts(const std::string& path) {
  ProgramFacts facts;
  std::ifstream in(NativePath(path), std::ios::binary);
  std::string image(4096, '\0');
  in.read(&image[0], static_cast<std::streamsize>(image.size()));
  image.resize(static_cast<std::size_t>(in.gcount()));
  const std::uint64_t end = SectionsEnd(image);
  if (end > image.size() && end <= 64u * 1024 * 1024) {
    const std::size_t had = image.size();
    image.resize(static_cast<std::size_t>(end));
    in.read(&image[had], static_cast<std::streamsize>(end - had));
    image.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  std::vector<Resource> resources;
  std::string reason, fileNumbers, productNumbers;
  if (!ReadResources(image, &resources, &reason)) return facts;
  for (const Resource& r : resources)
    if (!r.type.named && r.type.id == 24) facts.level = ExecutionLevelIn(r.bytes);
  ReadVersionTexts(image, &facts.versionTexts, &fileNumbers, &productNumbers, &reason);
  return facts;
}

// Whether the file is signed, where the container ends, and the program's facts, as text.
void PrintSignature(const ProgramFacts& facts) {
  const ContainerEnd& end = ProgramContainerEnd;
  const std::uint32_t fileSize = FileLength(Container.programFile);
  if (end.table == CertificateTable::AtEnd) {
    std::printf("signature: signed: a certificate table of %u bytes at %u\n", end.tableSize, end.tableOffset);
    std::printf("container end: %u, %u byte%s of padding before the table\n", end.end, end.padding,
                end.padding == 1 ? "" : "s");
  } else {
    if (IsBadCertificateTable(end.table))
      std::printf("signature: a bad security directory (a table of %u bytes at %u): %s; the "
                  "container is read from the end of the file\n",
                  end.tableSize, end.tableOffset, CertificateTableText(end.table));
    else
      std::printf("signature: %s\n", CertificateTableText(end.table));
    std::printf("container end: %u, the end of the file\n", fileSize);
  }
  // A program without a manifest or version information (a test stub) has no lines of them.
  if (!facts.level.empty()) std::printf("execution level: %s\n", facts.level.c_str());
  for (const auto& [key, text] : facts.versionTexts) std::printf("version %s: %s\n", key.c_str(), text.c_str());
}

// The same facts as members of the JSON document.
void AddSignature(const ProgramFacts& facts, ordered_json* out) {
  const ContainerEnd& end = ProgramContainerEnd;
  ordered_json signature = {{"signed", end.table == CertificateTable::AtEnd},
                            {"state", CertificateTableText(end.table)}};
  if (end.table != CertificateTable::NotPe && end.table != CertificateTable::Absent) {
    signature["tableOffset"] = end.tableOffset;
    signature["tableSize"] = end.tableSize;
  }
  (*out)["signature"] = signature;
  const bool atEnd = end.table == CertificateTable::AtEnd;
  (*out)["containerEnd"] = {{"offset", atEnd ? end.end : FileLength(Container.programFile)},
                            {"paddingBeforeTable", atEnd ? end.padding : 0}};
  (*out)["executionLevel"] = facts.level.empty() ? ordered_json() : ordered_json(facts.level);
  ordered_json texts = ordered_json::object();
  for (const auto& [key, text] : facts.versionTexts) texts[key] = text;
  (*out)["versionInfo"] = texts;
}

// The listing's JSON document with the signature, the container end and the program's facts
// after the branding, as in the text form.
std::string WithSignature(const std::string& listing, const ProgramFacts& facts) {
  const ordered_json parsed = ordered_json::parse(listing);
  ordered_json out = ordered_json::object();
  for (const auto& item : parsed.items()) {
    out[item.key()] = item.value();
    if (item.key() == "branding") AddSignature(facts, &out);
  }
  if (!out.contains("signature")) AddSignature(facts, &out);
  return out.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// The container's header as text: the description, where the script starts, the integrity
// record, the body's codec, the branding and the signature.
void PrintContainerHeader(const ProgramFacts& facts) {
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
  // Only a patch that carries run options says so: the listing of any other stays as it was.
  if (Container.runOptions.askFirst) std::printf("run: the window waits for the Apply button (ask first)\n");
  PrintSignature(facts);
}

// Reads inspect's arguments: one FILE and --json, in any order ("--" ends the options).
std::optional<int> ReadInspectArguments(const Arguments& arguments, bool* asJson, std::string* path) {
  bool optionsEnd = false;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (!optionsEnd && arg == "--json") *asJson = true;
    else if (!optionsEnd && arg == "--") optionsEnd = true;
    else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') return UsageError("unknown option " + arg + " of inspect");
    else if (!path->empty()) return UsageError("inspect takes one FILE, not " + *path + " and " + arg);
    else *path = arg;
  }
  if (path->empty()) return UsageError("inspect needs a FILE");
  return std::nullopt;
}

// A text of the engine as UTF-8: a Big5 patch's converted, a UTF-8 language's as it is.
std::string ShownAsUtf8(const std::string& shown) {
  std::string utf8;
  if (ShownLanguage().encoding == TextEncoding::kBig5 && Big5ToUtf8(shown, &utf8)) return utf8;
  return shown;
}

void PrintListingLine(const std::string& line) { std::printf("%s\n", ShownAsUtf8(line).c_str()); }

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
    std::string text = GetMessageText(r);
    if (ShownLanguage().encoding == TextEncoding::kBig5 && !Big5ToUtf8(GetMessageText(r), &text)) text.clear();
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
  bool asJson = false;
  std::string path;
  if (const std::optional<int> ended = ReadInspectArguments(arguments, &asJson, &path)) return *ended;
  if (const std::string problem = OpenContainerOf(path); !problem.empty()) return Fail(problem);
  const ProgramFacts facts = ReadProgramFacts(path);
  std::string listing, error;
  const bool listed = ListPatch(asJson, &listing, &error);
  if (asJson) {
    if (listed) std::fputs(WithSignature(listing, facts).c_str(), stdout);
  } else {
    PrintContainerHeader(facts);
    std::fputs(listing.c_str(), stdout);
  }
  ClosePatchContainer();
  if (!listed) return Fail(path + ": the patch script is damaged: " + error);
  return 0;
}
