// velumor-make: builds patch containers and appends them to a copy of the patch program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "container/code_signature.h"
#include "container/container.h"
#include "engine/script_reader.h"
#include "maker/planning/branding_input.h"
#include "maker/writers/code_signing.h"
#include "maker/writers/container_writer.h"
#include "maker/writers/execution_level.h"
#include "maker/planning/folder_patch.h"
#include "maker/planning/input_files.h"
#include "maker/cli/interrupt.h"
#include "maker/planning/manifest.h"
#include "maker/checks/patch_listing.h"
#include "maker/checks/verify.h"
#include "maker/encoder/version_encoder.h"
#include "messages/catalogue.h"
#include "platform/platform.h"
#include "platform/tool_platform.h"
#if defined(_WIN32)
#include "platform/library_search.h"
#endif

namespace {

const char kUsage[] =
    "usage:\n"
    "  velumor-make --stub STUB --old DIR [--old DIR ...] --new DIR -o OUT\n"
    "               [--backup NAME] [--description FILE] [BODY] [--progress | --quiet]\n"
    "               [--execution-level LEVEL] [BRANDING] [SIGNING]\n"
    "      Builds a patch that brings a folder of files from any of the old versions (given\n"
    "      oldest first) to the new one, and writes a copy of STUB (velumor.exe) with the\n"
    "      patch appended to OUT. Files in the new folder that an old folder has are rebuilt\n"
    "      from deltas, new files are carried whole, files the new folder lacks are moved to\n"
    "      the backup folder NAME (default BACKUP) inside the target folder. File names must\n"
    "      be representable in Big5 (code page 950) in at most 255 bytes, files smaller than\n"
    "      4 GiB, and a file may have at most 20 distinct old versions.\n"
    "      Before OUT is written the patch is applied, with the applier's own engine, to a\n"
    "      temporary copy of every old folder and of the new folder, and each result compared\n"
    "      with the new folder byte for byte; a patch that fails is not written, and the\n"
    "      error names the file and the folder. On success a table of what went in (kind,\n"
    "      versions, new size, bytes in the patch and ratio per file, the totals, the container\n"
    "      size) goes to standard output. Nothing is left at OUT on failure.\n"
    "      --progress           show the file being diffed and the bytes done on standard\n"
    "                           error also when it is not a terminal (on one it always is)\n"
    "      --quiet              neither progress nor the table: only errors\n"
    "      --execution-level L  the level Windows starts the patch with, set in the copy\n"
    "                           of STUB's application manifest: asInvoker (the default,\n"
    "                           the user's own rights), highestAvailable, or\n"
    "                           requireAdministrator (asks for elevation at start: for\n"
    "                           patches of files under Program Files); without it STUB\n"
    "                           is copied untouched\n"
    "      BRANDING: --caption TEXT, --vendor TEXT, --url URL\n"
    "                           the window's caption, the vendor line and the web address\n"
    "                           of its credit line (which a click opens) in place of the\n"
    "                           program's own; UTF-8, stored as Big5. The window has room\n"
    "                           for 64 bytes of caption and 17 of vendor line (a Chinese\n"
    "                           character takes 2); the URL is http:// or https:// with\n"
    "                           letters, digits, %XX and - . _ ~ / ? # [ ] @ + , ; = : only,\n"
    "                           at most 255 bytes and 25 shown (without the scheme and a\n"
    "                           lone closing /). Anything else is refused before diffing.\n"
    "  velumor-make --stub STUB --manifest FILE -o OUT [BODY] [--progress | --quiet]\n"
    "               [--execution-level LEVEL] [SIGNING]\n"
    "      The same from a JSON manifest (see docs/manifest.md): several location\n"
    "      groups, each with its old and new folders and backup folder, per-file settings\n"
    "      (optional, quiet, exclusion windows, shipped whole, left out), registry blocks\n"
    "      and the description, and the branding (keys caption, vendor, url). Paths in it\n"
    "      are relative to its own folder; --old, --new, --backup, --description and the\n"
    "      branding options are refused beside it, since it holds them.\n"
    "  velumor-make container --stub STUB --body FILE [--first-text FILE]\n"
    "               [--description FILE | --raw-description FILE] [BODY] [--no-check]\n"
    "               [--execution-level LEVEL] [BRANDING] [SIGNING] -o OUT\n"
    "      Appends a patch container to a copy of STUB (the patch program) and writes it to\n"
    "      OUT. The body is FILE's bytes (the patch script), compressed unless --store.\n"
    "      --no-check           leave out the integrity record (see below); the body is\n"
    "                           then raw deflate or stored, never LZMA2\n"
    "      --description FILE   description for the user, UTF-8, stored as Big5 (code page\n"
    "                           950); line ends become NUL, the applier's line separator\n"
    "      --raw-description F  description bytes taken as they are\n"
    "      --first-text FILE    the first text block (the applier reads past it); the\n"
    "                           branding options make it, so not beside them\n"
    "      --execution-level L  as above\n"
    "  velumor-make inspect [--json] FILE\n"
    "      Opens the patch container at the end of FILE with the applier's own reader and\n"
    "      prints the description (as UTF-8), where the patch script starts, whether the\n"
    "      body was checked against an integrity record, the branding, whether FILE is\n"
    "      signed and where the container ends (before a signature's certificate table),\n"
    "      and what the patch holds: its location groups and backup folders, every record\n"
    "      (kind, name, new size, old versions with their sizes, windows, flags) and the\n"
    "      registry blocks with their keys and values. --json: the same as one JSON document.\n"
    "  velumor-make --help | --version\n"
    "\n"
    "BODY (how the patch body is compressed):\n"
    "  (none)                 the smaller of raw deflate and LZMA2 (an extension marked in\n"
    "                         the integrity record, which only this project's patch program\n"
    "                         reads; it needs the dictionary's memory when it applies)\n"
    "  --deflate              raw deflate, the body format every reader of the container\n"
    "                         layout takes\n"
    "  --store                no compression\n"
    "  --lzma2-dictionary MIB the LZMA2 dictionary, 1 to 16 MiB (default 8); a body smaller\n"
    "                         than it gets the smallest power of two that holds it\n"
    "\n"
    "Options take their value as the next argument or as --option=value.\n"
    "\n"
    "Every patch carries an integrity record in its container header: the size and CRC of\n"
    "the extracted body (texts and script) and a check of the header's fields. The patch\n"
    "program checks it before anything else, so a patch damaged on its way to the user stops\n"
    "with message 1 (\"this patch program is broken\") and changes nothing on disk.\n"
    "\n"
    "SIGNING (Authenticode, with osslsigncode; see docs/velumor-make.md; the Linux build only:\n"
    "velumor-make.exe refuses these options):\n"
    "  --sign-cert FILE       the code-signing certificate (chain), PEM or DER\n"
    "  --sign-key FILE        its private key\n"
    "  --sign-pass-file FILE  the key's password, on the first line of FILE (it is read by\n"
    "                         osslsigncode only, never given on a command line)\n"
    "  --timestamp-url URL    an RFC 3161 time-stamping server to countersign the signature\n"
    "      OUT is signed before it is put in place and read back with the applier's reader;\n"
    "      if signing fails, nothing is left at OUT. A patch can also be signed afterwards\n"
    "      with signtool or osslsigncode: the applier finds the container before the\n"
    "      certificate table either way.\n"
    "\n"
    "examples:\n"
    "  velumor-make --stub velumor.exe --old app-1.0 --old app-1.1 --new app-1.2 \\\n"
    "               --description notes.txt -o app-1.2-patch.exe\n"
    "      a patch from 1.0 or 1.1 to 1.2, with the user's description\n"
    "  velumor-make --stub velumor.exe --old app-1.1 --new app-1.2 --backup \"Old files\" \\\n"
    "               --progress -o update.exe 2> make.log\n"
    "      from 1.1 only, replaced files kept in \"Old files\", progress written to a log\n"
    "  velumor-make inspect update.exe\n"
    "      shows what a made patch holds\n"
    "  velumor-make container --stub velumor.exe --body script.bin \\\n"
    "               --description notes.txt -o Patchname.exe\n"
    "  velumor-make --stub velumor.exe --old app-1.1 --new app-1.2 -o update.exe \\\n"
    "               --sign-cert vendor.crt --sign-key vendor.key --sign-pass-file key.pass\n"
    "      a signed patch\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "velumor-make: %s (see velumor-make --help)\n", message.c_str());
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velumor-make: %s\n", message.c_str());
  return 1;
}

// UTF-8 text to the applier's Big5 description: line ends become NUL separators.
bool DescriptionFromUtf8(std::string utf8, std::string* big5, std::string* error) {
  if (!TakeUtf8Text(&utf8, error)) return false;
  std::string text;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    text += (utf8[i] == '\n' || utf8[i] == '\r') ? '\0' : utf8[i];
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::size_t bad = 0;
  if (!Utf8ToBig5(text, big5, &bad)) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < bad; ++i) {
      if (text[i] == '\0') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    std::size_t end = bad + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    *error = "the description holds a character that Big5 cannot hold: \"" +
             text.substr(bad, end - bad) + "\" at line " + std::to_string(line) + ", column " +
             std::to_string(column);
    return false;
  }
  if (big5->size() > kDescriptionCapacity - 1) {
    *error = "the description is " + std::to_string(big5->size()) +
             " bytes in Big5; the patch program shows at most " +
             std::to_string(kDescriptionCapacity - 1);
    return false;
  }
  return true;
}

// Takes --caption, --vendor or --url with its value; false for any other option.
bool TakeBrandingOption(const std::string& arg, BrandingInput* branding,
                        const std::function<bool(std::string*)>& take, bool* ok) {
  if (arg == "--caption") *ok = branding->hasCaption = take(&branding->caption);
  else if (arg == "--vendor") *ok = branding->hasVendor = take(&branding->vendor);
  else if (arg == "--url") *ok = branding->hasUrl = take(&branding->url);
  else return false;
  return true;
}

// The branding as the first text block, marked in the integrity record.
void PutBranding(const Branding& branding, ContainerContents* contents) {
  contents->firstText = WriteBrandingBlock(branding);
  contents->features |= kFeatureBranding;
}

std::string UnknownLevel(const std::string& level) {
  return "unknown execution level \"" + level + "\": it is " + ExecutionLevelChoices();
}

// The signing options, taken from the command line of the folder, manifest and container
// commands.
bool TakeSigningOption(const std::string& arg, SigningOptions* signing,
                       const std::function<bool(std::string*)>& take, bool* ok) {
  if (arg == "--sign-cert") *ok = take(&signing->certificate);
  else if (arg == "--sign-key") *ok = take(&signing->key);
  else if (arg == "--sign-pass-file") *ok = take(&signing->passwordFile);
  else if (arg == "--timestamp-url") *ok = take(&signing->timestampUrl);
  else return false;
  return true;
}

// The BODY options of the three commands.
struct BodyChoice {
  bool store = false;
  bool deflateOnly = false;
  std::uint32_t dictionary = kDefaultLzma2Dictionary;
  std::string problem;  // a usage error
  // True when `arg` is one of them; `take` fetches an option's value.
  bool Take(const std::string& arg, const std::function<bool(std::string*)>& take, bool* ok) {
    if (arg == "--store") {
      store = true;
    } else if (arg == "--deflate") {
      deflateOnly = true;
    } else if (arg == "--lzma2-dictionary") {
      std::string value;
      *ok = take(&value);
      char* end = nullptr;
      const long mib = *ok ? std::strtol(value.c_str(), &end, 10) : 0;
      if (*ok && (value.empty() || *end != '\0' || mib < 1 || mib > 16))
        problem = "--lzma2-dictionary takes a whole number of MiB from 1 to 16, not \"" + value + "\"";
      dictionary = static_cast<std::uint32_t>(mib) << 20;
    } else {
      return false;
    }
    return true;
  }
  std::string UsageProblem() const {
    if (!problem.empty()) return problem;
    if (store && deflateOnly) return "give either --store or --deflate";
    return "";
  }
  void Apply(ContainerContents* contents) const {
    contents->codec = store ? BodyCodec::kStored : deflateOnly ? BodyCodec::kDeflate : BodyCodec::kLzma2;
    contents->lzma2Dictionary = dictionary;
  }
};

// Writes the stub with `container` appended to `out`, signed when that was asked for.
bool WriteOutput(const std::string& stub, const std::vector<std::uint8_t>& container,
                 const ContainerContents& contents, const SigningOptions& signing, const std::string& out,
                 std::string* error) {
  if (!signing.Requested()) return WriteStubWithTail(stub, container, out, error);
  return WriteSignedPatch(stub, container, contents.firstText + contents.description + contents.script,
                          signing, out, error);
}

int ContainerCommand(int argc, char** argv) {
  std::string stub, body, firstText, description, rawDescription, out, level;
  SigningOptions signing;
  BrandingInput brandingInput;
  BodyChoice bodyChoice;
  bool check = true, levelGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) return false;
      *target = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--stub") ok = value(&stub);
    else if (arg == "--body") ok = value(&body);
    else if (arg == "--first-text") ok = value(&firstText);
    else if (arg == "--description") ok = value(&description);
    else if (arg == "--raw-description") ok = value(&rawDescription);
    else if (arg == "-o") ok = value(&out);
    else if (arg == "--execution-level") ok = levelGiven = value(&level);
    else if (arg == "--no-check") check = false;
    else if (TakeBrandingOption(arg, &brandingInput, value, &ok)) {}
    else if (bodyChoice.Take(arg, value, &ok)) {}
    else if (!TakeSigningOption(arg, &signing, value, &ok)) return UsageError("unknown option " + arg);
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  if (stub.empty() || body.empty() || out.empty())
    return UsageError("container needs --stub, --body and -o");
  if (!description.empty() && !rawDescription.empty())
    return UsageError("give either --description or --raw-description");
  if (brandingInput.Any() && !firstText.empty())
    return UsageError("--caption, --vendor and --url make the first text block; give them or --first-text");
  if (brandingInput.Any() && !check)
    return UsageError("--caption, --vendor and --url are marked in the integrity record, which --no-check leaves out");
  Branding branding;
  {
    std::string error;
    if (!BrandingFromOptions(brandingInput, &branding, &error)) return Fail(error);
  }
  if (levelGiven && !IsExecutionLevel(level)) return UsageError(UnknownLevel(level));
  if (!bodyChoice.UsageProblem().empty()) return UsageError(bodyChoice.UsageProblem());
  if (!SigningUsageError(signing).empty()) return UsageError(SigningUsageError(signing));
  {
    std::string error;
    if (signing.Requested() && !CheckSigning(signing, &error)) return Fail(error);
  }

  ContainerContents contents;
  bodyChoice.Apply(&contents);
  contents.integrityRecord = check;
  std::string error;
  if (const std::string problem = StubProblem(stub); !problem.empty()) return Fail(problem);
  const std::string clash = OutputClash(out, {{"the stub", stub}, {"the body", body},
                                              {"the first text", firstText},
                                              {"the description", description},
                                              {"the description", rawDescription}});
  if (!clash.empty()) return Fail(clash);
  if (!ReadInputFile(body, "the body", 0xFFFFFFFFu, &contents.script, &error)) return Fail(error);
  if (!firstText.empty() && !ReadInputFile(firstText, "the first text", 0xFFFF, &contents.firstText, &error))
    return Fail(error);
  if (brandingInput.Any()) PutBranding(branding, &contents);
  if (!rawDescription.empty() &&
      !ReadInputFile(rawDescription, "the description", 0xFFFF, &contents.description, &error))
    return Fail(error);
  if (!description.empty()) {
    std::string utf8;
    if (!ReadInputFile(description, "the description", kDescriptionFileLimit, &utf8, &error)) return Fail(error);
    if (!DescriptionFromUtf8(utf8, &contents.description, &error)) return Fail(description + ": " + error);
  }
  std::vector<std::uint8_t> container;
  PatchStub patchStub;
  if (!patchStub.Prepare(stub, level, out, &error)) return Fail(error);
  BodyCodec codec;
  if (!BuildContainer(contents, &container, &error, nullptr, &codec)) return Fail(error);
  if (!VerifyContainer(container, contents.script, &error)) return Fail(error);
  if (!WriteOutput(patchStub.path(), container, contents, signing, out, &error)) return Fail(error);
  std::printf("%s: %zu bytes of patch (%s body, %s%s)\n", out.c_str(), container.size(),
              BodyCodecName(codec), check ? "checked" : "unchecked",
              signing.Requested() ? ", signed" : "");
  return 0;
}

int InspectCommand(int argc, char** argv) {
  const bool asJson = argc == 4 && std::strcmp(argv[2], "--json") == 0;
  if (argc != 3 && !asJson) return UsageError("inspect needs one FILE (and --json before it)");
  const char* path = argv[argc - 1];
  std::string enginePath;
  if (!EnginePathOf(NativePath(path), &enginePath))
    return Fail(std::string("the path ") + path + " has characters that the system's code page cannot hold");
  if (enginePath.size() >= kPathCapacity) return Fail("the path is too long");
  std::strcpy(ProgramPath, enginePath.c_str());
  const MessageNumber r = OpenPatchContainer();
  if (r != 0) {
    std::string text;
    Big5ToUtf8(MessageTemplate(r), &text);
    std::string bad;
    if (IsBadCertificateTable(ProgramContainerEnd.table))
      bad = std::string("; ") + CertificateTableText(ProgramContainerEnd.table);
    ClosePatchContainer();
    return Fail(std::string(path) + ": no readable patch container (message " +
                std::to_string(r) + ": " + text + ")" + bad);
  }
  std::string listing, error;
  const bool listed = ListPatch(asJson, &listing, &error);
  if (asJson) {
    if (listed) std::fputs(listing.c_str(), stdout);
  } else {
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
    std::fputs(listing.c_str(), stdout);
  }
  ClosePatchContainer();
  if (!listed) return Fail(std::string(path) + ": the patch script is damaged: " + error);
  return 0;
}

// A test seam, left out of the help: with VELUMOR_MAKE_TEST_DAMAGE set, one byte of every
// delta's streams is changed after encoding, so that tests can prove that a patch which fails
// verification is never written.
bool DamagedVersionDelta(const std::string& oldBytes, const std::string& newBytes,
                         const DeltaEncodeOptions& options, ScriptVersion* version, std::string* error) {
  if (!EncodeVersionDelta(oldBytes, newBytes, options, version, error)) return false;
  for (std::string* stream : {&version->literalStream, &version->runStream, &version->numberStream}) {
    if (stream->empty()) continue;
    stream->back() = static_cast<char>(stream->back() ^ 0x55);
    break;
  }
  return true;
}

// Progress on standard error while deltas are encoded: on a terminal one line rewritten in
// place, a few times a second; elsewhere (with --progress) a line per tenth of each file.
struct ProgressReport {
  bool enabled = false;
  bool terminal = false;
  bool lineShown = false;
  std::string name;
  std::uint64_t done = 0;
  int tenth = -1;
  std::chrono::steady_clock::time_point shown;
} progressReport;

bool summaryWanted = true;
// --execution-level of the folder command, empty when not given.
std::string chosenExecutionLevel;

void ShowProgress(const std::string& name, std::uint64_t done, std::uint64_t total) {
  ProgressReport& p = progressReport;
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  const auto now = std::chrono::steady_clock::now();
  const bool newFile = name != p.name;
  if (!newFile && done == p.done) return;
  if (p.terminal) {
    if (!newFile && done != total && now - p.shown < std::chrono::milliseconds(200)) return;
    std::fprintf(stderr, "\r\033[Kdiffing %s: %llu of %llu bytes (%d%%)", name.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent);
    p.lineShown = true;
  } else {
    if (!newFile && percent / 10 == p.tenth) return;
    std::fprintf(stderr, "diffing %s: %llu of %llu bytes (%d%%)\n", name.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent);
  }
  std::fflush(stderr);
  p.name = name;
  p.done = done;
  p.tenth = percent / 10;
  p.shown = now;
}

// Ends the progress line, with what comes next when there is something to say.
void ProgressStep(const std::string& text) {
  if (!progressReport.enabled) return;
  if (progressReport.lineShown) std::fputs("\r\033[K", stderr);
  progressReport.lineShown = false;
  if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

std::string Ratio(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// How many records each deflated piece holds bytes of: what a record takes is exact only when
// every piece it is in holds it alone.
std::vector<int> RecordsPerPiece(const std::vector<FolderPatchEntry>& entries,
                                 const ContainerContents& contents, const std::vector<BodyPiece>& pieces) {
  const std::size_t prefix = contents.firstText.size() + contents.description.size();
  std::vector<int> holders(pieces.size(), 0);
  for (const FolderPatchEntry& e : entries)
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (pieces[k].Holds(prefix + e.scriptOffset, e.patchBytes)) ++holders[k];
  return holders;
}

// The closing table on standard output: a line per record with what it takes in the patch
// (its share of the deflated body, or its bytes in a stored one), the totals, the container.
void PrintSummary(const std::vector<FolderPatchEntry>& entries, bool withGroups,
                  const ContainerContents& contents, const std::vector<BodyPiece>& pieces,
                  BodyCodec codec, std::size_t containerBytes, const std::string& out) {
  std::size_t width = 30;
  for (const FolderPatchEntry& e : entries) width = std::max(width, e.name.size());
  const int w = static_cast<int>(width);
  if (withGroups) std::printf("%5s  ", "group");
  std::printf("%-*s  %-8s  %8s  %12s  %12s  %7s\n", w, "file", "kind", "versions", "new size",
              "in patch", "ratio");
  std::uint64_t newTotal = 0, patchTotal = 0, changedNew = 0;
  int counts[256] = {};  // by kind byte
  bool anyShared = false;
  const std::vector<int> holders = RecordsPerPiece(entries, contents, pieces);
  const std::size_t prefix = contents.firstText.size() + contents.description.size();
  for (const FolderPatchEntry& e : entries) {
    const std::uint64_t inPatch = BodyShare(contents, pieces, e.scriptOffset, e.patchBytes);
    bool exact = codec != BodyCodec::kLzma2;
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (holders[k] > 1 && pieces[k].Holds(prefix + e.scriptOffset, e.patchBytes)) exact = false;
    anyShared = anyShared || !exact;
    if (withGroups) std::printf("%5d  ", e.group);
    const bool hasNew = BringsNewFile(e.kind);
    std::printf("%-*s  %-8s  %8d  %12s  %12s  %7s\n", w, e.name.c_str(), RecordKindName(e.kind), e.versions,
                hasNew ? std::to_string(e.newSize).c_str() : "-",
                ((exact ? "" : "~") + std::to_string(inPatch)).c_str(),
                hasNew ? Ratio(inPatch, e.newSize).c_str() : "-");
    patchTotal += inPatch;
    if (hasNew) newTotal += e.newSize, changedNew += e.newSize;
    ++counts[KindByte(e.kind)];
  }
  std::printf("total: %d patched, %d added, %d obsolete", counts[KindByte(RecordKind::kPatchedFile)],
              counts[KindByte(RecordKind::kAddedFile)], counts[KindByte(RecordKind::kObsoleteFile)]);
  if (counts[KindByte(RecordKind::kRegistryBlock)] > 0)
    std::printf(", %d registry blocks", counts[KindByte(RecordKind::kRegistryBlock)]);
  std::printf("; %llu bytes of new files in %llu bytes of patch (%s)\n",
              static_cast<unsigned long long>(newTotal), static_cast<unsigned long long>(patchTotal),
              Ratio(patchTotal, changedNew).c_str());
  if (codec == BodyCodec::kLzma2)
    std::printf("(~: the LZMA2 body is one stream; a record's bytes are its share of the deflated\n"
                "body, scaled to the LZMA2 body's size)\n");
  else if (anyShared)
    std::printf("(~: records deflated together with others, their bytes split by record length)\n");
  std::printf("%s: %zu bytes of patch container appended (%s body)\n", out.c_str(), containerBytes,
              BodyCodecName(codec));
}

// The end of both forms of the folder command, once the script is verified: the container,
// its pieces starting where the records do (so that the table can tell what each takes), read
// back with the applier's reader, written to `out`, and the table.
int WritePatch(ContainerContents* contents, const std::vector<FolderPatchEntry>& entries,
               bool withGroups, const std::string& stub, const SigningOptions& signing,
               const std::string& out) {
  ProgressStep(contents->codec != BodyCodec::kStored ? "compressing and writing " + out : "writing " + out);
  for (const FolderPatchEntry& e : entries) contents->scriptCuts.push_back(e.scriptOffset);
  std::vector<std::uint8_t> container;
  std::vector<BodyPiece> pieces;
  BodyCodec codec;
  std::string error;
  if (!BuildContainer(*contents, &container, &error, &pieces, &codec)) return Fail(error);
  if (!VerifyContainer(container, contents->script, &error)) return Fail(error);
  PatchStub patchStub;
  if (!patchStub.Prepare(stub, chosenExecutionLevel, out, &error)) return Fail(error);
  if (signing.Requested()) ProgressStep("signing " + out + " with osslsigncode");
  if (!WriteOutput(patchStub.path(), container, *contents, signing, out, &error)) return Fail(error);
  if (summaryWanted) {
    PrintSummary(entries, withGroups, *contents, pieces, codec, container.size(), out);
    if (signing.Requested()) std::printf("%s: signed\n", out.c_str());
  }
  return 0;
}

// The delta encoder, or with VELUMOR_MAKE_TEST_DAMAGE set the test seam's.
VersionEncoder ChosenEncoder() {
  if (std::getenv("VELUMOR_MAKE_TEST_DAMAGE") != nullptr) return DamagedVersionDelta;
  return EncodeVersionDelta;
}

// What can be told before the long work: the stub must be a velumor.exe without a patch, the
// output none of the inputs, and the output's folder must exist and take a new file (the
// output goes through OUT.partial, renamed at the end).
bool CheckStubAndOutput(const std::string& stub, const std::string& out,
                        const std::vector<MakerInput>& inputs, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  *error = StubProblem(stub);
  if (error->empty()) *error = OutputClash(out, inputs);
  if (!error->empty()) return false;
  fs::path folder = NativePath(out).parent_path();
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
  const RemovedOnInterrupt guard(probe);
  if (!std::ofstream(NativePath(probe), std::ios::binary | std::ios::app)) {
    *error = "cannot write the output " + out + ": " + std::strerror(errno);
    return false;
  }
  fs::remove(NativePath(probe), ec);
  return true;
}

// The folder command's form with --manifest: the folders, backup names and description come
// from the manifest, so those options beside it are refused rather than silently merged.
int ManifestCommand(const std::string& manifestPath, const std::string& stub, const std::string& out,
                    const BodyChoice& bodyChoice, const SigningOptions& signing, int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const char* option : {"--old", "--new", "--backup", "--description", "--caption", "--vendor", "--url"})
      if (std::strcmp(argv[i], option) == 0)
        return UsageError(std::string(option) + " cannot be given with --manifest, which holds it");
  if (stub.empty() || out.empty()) return UsageError("a patch needs --stub and -o");
  Manifest manifest;
  std::string error;
  if (!ReadManifest(manifestPath, &manifest, &error)) return Fail(error);
  {
    std::vector<MakerInput> inputs;
    if (manifest.descriptionSource != "description")
      inputs.push_back({"the description", manifest.descriptionSource, false});
    for (std::size_t g = 0; g < manifest.plan.groups.size(); ++g) {
      const PatchGroup& group = manifest.plan.groups[g];
      const std::string which = manifest.plan.groups.size() > 1 ? " of group " + std::to_string(g) : "";
      inputs.push_back({"the new folder" + which, group.newFolder, true});
      for (const std::string& old : group.oldFolders) inputs.push_back({"an old folder" + which, old, true});
      std::vector<std::string> warnings;
      const std::string problem = VersionFolderProblem(group.oldFolders, group.newFolder, false, &warnings);
      if (!problem.empty()) return Fail(manifestPath + ": group " + std::to_string(g) + ": " + problem);
      for (const std::string& w : warnings)
        std::fprintf(stderr, "velumor-make: warning: group %zu: %s\n", g, w.c_str());
    }
    const std::string clash = OutputClash(out, inputs);
    if (!clash.empty()) return Fail(clash);
  }
  ContainerContents contents;
  bodyChoice.Apply(&contents);
  if (manifest.hasDescription && !DescriptionFromUtf8(manifest.descriptionUtf8, &contents.description, &error))
    return Fail(manifestPath + ": " + manifest.descriptionSource + ": " + error);
  if (manifest.hasBranding) PutBranding(manifest.branding, &contents);
  manifest.plan.encoder = ChosenEncoder();
  if (progressReport.enabled) manifest.plan.progress = ShowProgress;

  std::vector<FolderPatchEntry> entries;
  if (!BuildFolderPatch(manifest.plan, &contents.script, &entries, &error))
    return ProgressStep(""), Fail(manifestPath + ": " + error);
  if (entries.empty())
    return ProgressStep(""), Fail(manifestPath + ": nothing to patch: the old folders hold the new "
                                  "files, and there are no registry blocks");
  // Only the files that have records are compared: left-out files may differ on purpose.
  std::vector<VerifyGroup> verifyGroups;
  for (const PatchGroup& group : manifest.plan.groups) {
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
  ProgressStep("verifying the patch on copies of its folders");
  if (!VerifyPatch(contents.script, verifyGroups, &error)) return Fail(error);
  return WritePatch(&contents, entries, manifest.plan.groups.size() > 1, stub, signing, out);
}

int FolderCommand(int argc, char** argv) {
  FolderPatchOptions options;
  std::string stub, out, description, manifest, level;
  SigningOptions signing;
  BrandingInput brandingInput;
  BodyChoice bodyChoice;
  bool quiet = false, showProgress = false, levelGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    auto take = [&](std::string* target) {
      if (i + 1 >= argc) return false;
      *target = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--stub") ok = take(&stub);
    else if (arg == "--old") ok = take(&value), options.oldFolders.push_back(value);
    else if (arg == "--new") ok = take(&options.newFolder);
    else if (arg == "--backup") ok = take(&options.backupFolderName);
    else if (arg == "--description") ok = take(&description);
    else if (arg == "--manifest") ok = take(&manifest);
    else if (arg == "--execution-level") ok = levelGiven = take(&level);
    else if (arg == "-o") ok = take(&out);
    else if (bodyChoice.Take(arg, take, &ok)) {}
    else if (arg == "--quiet") quiet = true;
    else if (arg == "--progress") showProgress = true;
    else if (arg == "--help" || arg == "-h") return std::fputs(kUsage, stdout), 0;
    else if (TakeBrandingOption(arg, &brandingInput, take, &ok)) {}
    else if (!TakeSigningOption(arg, &signing, take, &ok)) return UsageError("unknown option " + arg);
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  progressReport.terminal = IsTerminalStream(stderr);
  progressReport.enabled = !quiet && (showProgress || progressReport.terminal);
  summaryWanted = !quiet;
  if (levelGiven && !IsExecutionLevel(level)) return UsageError(UnknownLevel(level));
  chosenExecutionLevel = level;
  if (!bodyChoice.UsageProblem().empty()) return UsageError(bodyChoice.UsageProblem());
  if (!SigningUsageError(signing).empty()) return UsageError(SigningUsageError(signing));
  if (!stub.empty() && !out.empty()) {
    std::vector<MakerInput> inputs = {{"the stub", stub, false},
                                      {"the description", description, false},
                                      {"the manifest", manifest, false},
                                      {"the new folder", options.newFolder, true}};
    for (const std::string& old : options.oldFolders) inputs.push_back({"an old folder", old, true});
    std::string error;
    if (!CheckStubAndOutput(stub, out, inputs, &error)) return Fail(error);
    if (levelGiven && !CheckExecutionLevelSlot(stub, &error)) return Fail(error);
    if (signing.Requested() && !CheckSigning(signing, &error)) return Fail(error);
  }
  if (!manifest.empty()) return ManifestCommand(manifest, stub, out, bodyChoice, signing, argc, argv);
  Branding branding;
  {
    std::string error;
    if (!BrandingFromOptions(brandingInput, &branding, &error)) return Fail(error);
  }
  if (stub.empty() || options.oldFolders.empty() || options.newFolder.empty() || out.empty())
    return UsageError("a patch needs --stub, at least one --old, --new and -o");
  if (options.backupFolderName.empty()) return UsageError("the backup folder name must not be empty");
  {
    std::vector<std::string> warnings;
    const std::string problem = VersionFolderProblem(options.oldFolders, options.newFolder, true, &warnings);
    if (!problem.empty()) return Fail(problem);
    for (const std::string& w : warnings) std::fprintf(stderr, "velumor-make: warning: %s\n", w.c_str());
  }
  {
    // The name goes into the script in the ANSI code page, and the applier refuses one that
    // could leave the target folder.
    std::string big5;
    std::string error;
    if (!Utf8ToBig5(options.backupFolderName, &big5))
      return ScriptNameOf(options.backupFolderName, "the backup folder name", &big5, &error), Fail(error);
    if (big5.size() > kMaxScriptStringLength)
      return Fail("the backup folder name is " + std::to_string(big5.size()) + " bytes in Big5; at most 255 fit");
    if (!IsSafeBackupFolderName(big5))
      return Fail("the backup folder name \"" + options.backupFolderName +
                  "\" must be relative to the target folder, with no component of only dots and "
                  "blanks (\".\", \"..\", \"...\") and not in a work folder PATCH<n>.TMP");
    options.backupFolderName = big5;
  }
  if (progressReport.enabled) options.progress = ShowProgress;
  options.encoder = ChosenEncoder();

  ContainerContents contents;
  bodyChoice.Apply(&contents);
  if (brandingInput.Any()) PutBranding(branding, &contents);
  std::string error;
  if (!description.empty()) {
    std::string utf8;
    if (!ReadInputFile(description, "the description", kDescriptionFileLimit, &utf8, &error)) return Fail(error);
    if (!DescriptionFromUtf8(utf8, &contents.description, &error)) return Fail(description + ": " + error);
  }
  std::vector<FolderPatchEntry> entries;
  if (!BuildFolderPatch(options, &contents.script, &entries, &error)) return ProgressStep(""), Fail(error);
  ProgressStep("verifying the patch on copies of " + std::to_string(options.oldFolders.size() + 1) + " folders");
  if (!VerifyPatch(contents.script, {VerifyGroup{options.oldFolders, options.newFolder, {}, {}}}, &error))
    return Fail(error);
  return WritePatch(&contents, entries, false, stub, signing, out);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Before anything can load a DLL: the tool may be run from a Downloads folder.
  RestrictLibrarySearch();
#endif
#if defined(__GLIBC__)
  // Large buffers (files, the suffix array, streams, compressors) come straight from the
  // system and go back to it when freed. Left to itself, the allocator raises this threshold
  // to the largest buffer freed so far, and buffers of the later steps then stay in its heap
  // after use: a fifth to a quarter more peak memory on the release pairs of
  // bench/corpus_bench.sh.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  InstallInterruptCleanup();
  PrepareToolConsole();
  TakeBig5LeadBytes();
  // Arguments and paths are UTF-8 from here on, on Windows too.
  const std::vector<std::string> arguments = ToolArguments(argc, argv);
  if (arguments.size() < 2) return UsageError("no command given");
  // --option=value is --option value, as in other tools.
  std::vector<std::string> split;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    const std::size_t eq = arg.find('=');
    if (i > 0 && arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      const std::string name = arg.substr(0, eq);
      for (const char* flag : {"--store", "--deflate", "--quiet", "--progress", "--no-check", "--help", "--version"})
        if (name == flag) return UsageError("option " + name + " takes no value");
      split.push_back(name);
      split.push_back(arg.substr(eq + 1));
    } else {
      split.push_back(arg);
    }
  }
  std::vector<char*> args;
  for (std::string& a : split) args.push_back(&a[0]);
  args.push_back(nullptr);
  argc = static_cast<int>(split.size());
  argv = args.data();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("velumor-make %s\n", VELUMOR_VERSION);
    return 0;
  }
  if (command == "container") return ContainerCommand(argc, argv);
  if (command == "inspect") return InspectCommand(argc, argv);
  if (command.rfind("--", 0) == 0) return FolderCommand(argc, argv);
  return UsageError("unknown command " + command);
}
