// Writes seed inputs for the container fuzzer: valid container tails, stored, deflated and
// LZMA2, with and without text blocks, the integrity record and branding, and signed PE files (the fuzzer's
// program file starts with its own 22 bytes, so these seeds are the rest of a minimal PE
// image, the container, the signer's zero padding and a certificate table), so that the
// fuzzer starts from the interesting layouts.
#include <cstdio>
#include <cstring>
#include <string>

#include "format/branding.h"
#include "format/container_layout.h"
#include "maker/writers/container_writer.h"

namespace {

const std::size_t kFuzzerPrefix = std::strlen("MZ stub of the program");

void Put(std::string* f, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) (*f)[at + i] = static_cast<char>(v >> (8 * i));
}

// A PE32 or PE32+ image of headers and one section, the container ending `padding` bytes
// before a multiple of 8, that many zeros and a 64-byte certificate table.
std::string SignedFile(bool plus, const std::vector<std::uint8_t>& container, std::uint32_t padding) {
  std::string f(0x400, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  Put(&f, 0x3C, 0x40, 4);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  const std::size_t optional = 0x58, optionalSize = plus ? 240 : 224;
  Put(&f, 0x46, 1, 2);
  Put(&f, 0x54, static_cast<std::uint32_t>(optionalSize), 2);
  Put(&f, optional, plus ? 0x20B : 0x10B, 2);
  Put(&f, optional + 60, 0x200, 4);
  Put(&f, optional + (plus ? 108 : 92), 16, 4);
  Put(&f, optional + optionalSize + 16, 0x200, 4);
  Put(&f, optional + optionalSize + 20, 0x200, 4);
  while ((f.size() + container.size() + padding) % 8 != 0) f += '\0';
  f.append(container.begin(), container.end());
  f += std::string(padding, '\0');
  Put(&f, optional + (plus ? 112 : 96) + 32, static_cast<std::uint32_t>(f.size()), 4);
  Put(&f, optional + (plus ? 112 : 96) + 36, 64, 4);
  std::string table(64, '\x5A');
  Put(&table, 0, 64, 4);
  return f + table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_containers FOLDER\n");
    return 2;
  }
  int n = 0;
  for (int codec : {0, 1, 2})  // stored, deflated, LZMA2
    for (const char* description : {"", "description\0second line"}) {
      const bool deflate = codec != 0;
      ContainerContents contents;
      contents.codec = codec == 2 ? BodyCodec::kLzma2 : deflate ? BodyCodec::kDeflate : BodyCodec::kStored;
      contents.integrityRecord = codec == 2 || n % 3 != 2;
      contents.lzma2Dictionary = kMinLzma2Dictionary;
      contents.lzma2Always = codec == 2;
      contents.firstText = deflate ? "first" : "";
      // One stored seed with the author's branding behind its feature bit.
      if (!deflate && *description != '\0') {
        contents.integrityRecord = true;
        contents.firstText = WriteBrandingBlock({"\xB1\xE1\xAC\x50", "Lab", "http://cx.example/"});
        contents.features = kFeatureBranding;
      }
      contents.description = description;
      contents.script = std::string(300, 's') + "script end";
      std::vector<std::uint8_t> container;
      std::string error;
      if (!BuildContainer(contents, &container, &error)) return 1;
      const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) return 1;
      std::fwrite(container.data(), 1, container.size(), f);
      std::fclose(f);
      for (bool plus : {false, true})
        for (std::uint32_t padding : {0u, 3u}) {
          const std::string file = SignedFile(plus, container, padding).substr(kFuzzerPrefix);
          const std::string signedPath = std::string(argv[1]) + "/seed" + std::to_string(n++);
          std::FILE* s = std::fopen(signedPath.c_str(), "wb");
          if (s == nullptr) return 1;
          std::fwrite(file.data(), 1, file.size(), s);
          std::fclose(s);
        }
    }
  return 0;
}
