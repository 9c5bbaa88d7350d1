// Writes seed inputs for the container fuzzer: valid container tails, stored and deflated,
// with and without text blocks and the integrity record, so that the fuzzer starts from the
// interesting layouts.
#include <cstdio>
#include <string>

#include "maker/container_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_containers FOLDER\n");
    return 2;
  }
  int n = 0;
  for (bool deflate : {false, true})
    for (const char* description : {"", "description\0second line"}) {
      ContainerContents contents;
      contents.deflate = deflate;
      contents.integrityRecord = n % 3 != 2;
      contents.firstText = deflate ? "first" : "";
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
    }
  return 0;
}
