// velumor-make: builds patch containers and appends them to a copy of the patch program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/container.h"
#include "maker/container_writer.h"
#include "maker/folder_patch.h"
#include "maker/manifest.h"
#include "maker/verify.h"
#include "maker/version_encoder.h"
#include "messages/catalogue.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  velumor-make --stub STUB --old DIR [--old DIR ...] --new DIR -o OUT\n"
    "               [--backup NAME] [--description FILE] [--store]\n"
    "      Builds a patch that brings a folder of files from any of the old versions (given\n"
    "      oldest first) to the new one, and writes a copy of STUB (velumor.exe) with the\n"
    "      patch appended to OUT. Files in the new folder that an old folder has are rebuilt\n"
    "      from deltas, new files are carried whole, files the new folder lacks are moved to\n"
    "      the backup folder NAME (default BACKUP) inside the target folder.\n"
    "  velumor-make --stub STUB --manifest FILE -o OUT [--store]\n"
    "      The same from a JSON manifest (see README, \"Manifest\"): several location\n"
    "      groups, each with its old and new folders and backup folder, per-file settings\n"
    "      (optional, quiet, exclusion windows, shipped whole, left out), registry blocks\n"
    "      and the description. Paths in it are relative to its own folder; --old, --new,\n"
    "      --backup and --description are refused beside it, since it holds them.\n"
    "  velumor-make container --stub STUB --body FILE [--first-text FILE]\n"
    "               [--description FILE | --raw-description FILE] [--store] -o OUT\n"
    "      Appends a patch container to a copy of STUB (the patch program) and writes it to\n"
    "      OUT. The body is FILE's bytes (the patch script), raw-deflated unless --store.\n"
    "      --description FILE   description for the user, UTF-8, stored as Big5 (code page\n"
    "                           950); line ends become NUL, the applier's line separator\n"
    "      --raw-description F  description bytes taken as they are\n"
    "      --first-text FILE    the first text block (the applier reads past it)\n"
    "  velumor-make inspect FILE\n"
    "      Opens the patch container at the end of FILE with the applier's own reader and\n"
    "      prints the description (as UTF-8) and where the patch script starts.\n"
    "  velumor-make --help\n"
    "\n"
    "examples:\n"
    "  velumor-make --stub velumor.exe --old app-1.0 --old app-1.1 --new app-1.2 \\\n"
    "               --description notes.txt -o app-1.2-patch.exe\n"
    "  velumor-make container --stub velumor.exe --body script.bin \\\n"
    "               --description notes.txt -o Patchname.exe\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "velumor-make: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velumor-make: %s\n", message.c_str());
  return 1;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad();
}

// UTF-8 text to the applier's Big5 description: line ends become NUL separators.
bool DescriptionFromUtf8(const std::string& utf8, std::string* big5, std::string* error) {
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

int ContainerCommand(int argc, char** argv) {
  std::string stub, body, firstText, description, rawDescription, out;
  bool store = false;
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
    else if (arg == "--store") store = true;
    else return UsageError("unknown option " + arg);
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  if (stub.empty() || body.empty() || out.empty())
    return UsageError("container needs --stub, --body and -o");
  if (!description.empty() && !rawDescription.empty())
    return UsageError("give either --description or --raw-description");

  ContainerContents contents;
  contents.deflate = !store;
  if (!ReadWholeFile(body, &contents.script)) return Fail("cannot read the body " + body);
  if (!firstText.empty() && !ReadWholeFile(firstText, &contents.firstText))
    return Fail("cannot read the first text " + firstText);
  if (!rawDescription.empty() && !ReadWholeFile(rawDescription, &contents.description))
    return Fail("cannot read the description " + rawDescription);
  if (!description.empty()) {
    std::string utf8, error;
    if (!ReadWholeFile(description, &utf8)) return Fail("cannot read the description " + description);
    if (!DescriptionFromUtf8(utf8, &contents.description, &error)) return Fail(description + ": " + error);
  }
  std::vector<std::uint8_t> container;
  std::string error;
  if (!BuildContainer(contents, &container, &error)) return Fail(error);
  if (!WriteStubWithTail(stub, container, out, &error)) return Fail(error);
  std::printf("%s: %zu bytes of patch (%s body)\n", out.c_str(), container.size(),
              store ? "stored" : "deflated");
  return 0;
}

int InspectCommand(int argc, char** argv) {
  if (argc != 3) return UsageError("inspect needs one FILE");
  if (std::strlen(argv[2]) >= kPathCapacity) return Fail("the path is too long");
  std::strcpy(ProgramPath, argv[2]);
  const MessageNumber r = OpenPatchContainer();
  if (r != 0) {
    std::string text;
    Big5ToUtf8(MessageTemplate(r), &text);
    ClosePatchContainer();
    return Fail(std::string(argv[2]) + ": no readable patch container (message " +
                std::to_string(r) + ": " + text + ")");
  }
  std::string description = Container.descriptionText;
  for (char& c : description)
    if (c == '\x01') c = '\n';
  std::string utf8;
  if (!Big5ToUtf8(description, &utf8)) utf8 = "(not valid Big5) " + description;
  const std::uint32_t scriptBytes = FileLength(Container.workingFile) - Container.scriptStart;
  std::printf("description:\n%s\n", utf8.c_str());
  std::printf("script start: %u\nscript bytes: %u\n", Container.scriptStart, scriptBytes);
  ClosePatchContainer();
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

const char* KindName(char kind) {
  switch (kind) {
    case 'P': return "patched";
    case 'A': return "added";
    case 'O': return "obsolete";
    default: return "registry";
  }
}

// The folder command's form with --manifest: the folders, backup names and description come
// from the manifest, so those options beside it are refused rather than silently merged.
int ManifestCommand(const std::string& manifestPath, const std::string& stub, const std::string& out,
                    bool store, int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const char* option : {"--old", "--new", "--backup", "--description"})
      if (std::strcmp(argv[i], option) == 0)
        return UsageError(std::string(option) + " cannot be given with --manifest, which holds it");
  if (stub.empty() || out.empty()) return UsageError("a patch needs --stub and -o");
  Manifest manifest;
  std::string error;
  if (!ReadManifest(manifestPath, &manifest, &error)) return Fail(error);
  ContainerContents contents;
  contents.deflate = !store;
  if (manifest.hasDescription && !DescriptionFromUtf8(manifest.descriptionUtf8, &contents.description, &error))
    return Fail(manifestPath + ": " + manifest.descriptionSource + ": " + error);
  manifest.plan.encoder = EncodeVersionDelta;
  if (std::getenv("VELUMOR_MAKE_TEST_DAMAGE") != nullptr) manifest.plan.encoder = DamagedVersionDelta;

  std::vector<FolderPatchEntry> entries;
  if (!BuildFolderPatch(manifest.plan, &contents.script, &entries, &error)) return Fail(manifestPath + ": " + error);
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
    if (e.kind != 'R') verifyGroups[e.group].files.push_back(e.name);
  if (!VerifyPatch(contents.script, verifyGroups, &error)) return Fail(error);
  std::vector<std::uint8_t> container;
  if (!BuildContainer(contents, &container, &error)) return Fail(error);
  if (!WriteStubWithTail(stub, container, out, &error)) return Fail(error);

  std::printf("%5s %-40s %-8s %8s %12s %12s\n", "group", "file", "kind", "versions", "new size",
              "script bytes");
  for (const FolderPatchEntry& e : entries)
    std::printf("%5d %-40s %-8s %8d %12llu %12llu\n", e.group, e.name.c_str(), KindName(e.kind), e.versions,
                static_cast<unsigned long long>(e.newSize), static_cast<unsigned long long>(e.patchBytes));
  std::printf("%s: %zu bytes of patch appended\n", out.c_str(), container.size());
  return 0;
}

int FolderCommand(int argc, char** argv) {
  FolderPatchOptions options;
  std::string stub, out, description, manifest;
  bool store = false;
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
    else if (arg == "-o") ok = take(&out);
    else if (arg == "--store") store = true;
    else return UsageError("unknown option " + arg);
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  if (!manifest.empty()) return ManifestCommand(manifest, stub, out, store, argc, argv);
  if (stub.empty() || options.oldFolders.empty() || options.newFolder.empty() || out.empty())
    return UsageError("a patch needs --stub, at least one --old, --new and -o");
  if (options.backupFolderName.empty()) return UsageError("the backup folder name must not be empty");
  options.encoder = EncodeVersionDelta;
  if (std::getenv("VELUMOR_MAKE_TEST_DAMAGE") != nullptr) options.encoder = DamagedVersionDelta;

  ContainerContents contents;
  contents.deflate = !store;
  if (!description.empty()) {
    std::string utf8, error;
    if (!ReadWholeFile(description, &utf8)) return Fail("cannot read the description " + description);
    if (!DescriptionFromUtf8(utf8, &contents.description, &error)) return Fail(description + ": " + error);
  }
  std::vector<FolderPatchEntry> entries;
  std::string error;
  if (!BuildFolderPatch(options, &contents.script, &entries, &error)) return Fail(error);
  if (!VerifyPatch(contents.script, {VerifyGroup{options.oldFolders, options.newFolder, {}, {}}}, &error))
    return Fail(error);
  std::vector<std::uint8_t> container;
  if (!BuildContainer(contents, &container, &error)) return Fail(error);
  if (!WriteStubWithTail(stub, container, out, &error)) return Fail(error);

  std::printf("%-40s %-8s %8s %12s %12s\n", "file", "kind", "versions", "new size", "script bytes");
  for (const FolderPatchEntry& e : entries)
    std::printf("%-40s %-8s %8d %12llu %12llu\n", e.name.c_str(),
                e.kind == 'P' ? "patched" : e.kind == 'A' ? "added" : "obsolete", e.versions,
                static_cast<unsigned long long>(e.newSize), static_cast<unsigned long long>(e.patchBytes));
  std::printf("%s: %zu bytes of patch appended\n", out.c_str(), container.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "container") return ContainerCommand(argc, argv);
  if (command == "inspect") return InspectCommand(argc, argv);
  if (command.rfind("--", 0) == 0) return FolderCommand(argc, argv);
  return UsageError("unknown command " + command);
}
