// velumor-make: builds patch containers and appends them to a copy of the patch program.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/container.h"
#include "maker/container_writer.h"
#include "messages/catalogue.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "usage:\n"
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
    "example:\n"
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
  return UsageError("unknown command " + command);
}
