// Built like velumor.exe (without exceptions, with its library_failures.cpp): each case asks
// the C++ library for something it cannot give and must not come back. "none" asks for
// nothing and shows that the probe itself gets to its end.
//
//   library_failure_probe CASE     CASE: none, new, string-length, string-range, vector-length
//
// Prints "start CASE", and "survived CASE" when the library returned; exits 0 then, 2 for
// an unknown case. What the case ends in is the test's to see.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* name = argv[1];
  std::printf("start %s\n", name);
  std::fflush(stdout);
  // Sizes from the command line's length, so that nothing is decided at compile time.
  const std::size_t huge = static_cast<std::size_t>(-1) - std::strlen(name);
  std::string text(name);
  std::vector<char> bytes(2, 'x');
  if (std::strcmp(name, "none") == 0) {
    text.reserve(64);
    bytes.resize(64);
  } else if (std::strcmp(name, "new") == 0) {
    void* block = ::operator new(huge / 2);
    std::printf("got %p\n", block);
  } else if (std::strcmp(name, "string-length") == 0) {
    text.reserve(huge);
  } else if (std::strcmp(name, "string-range") == 0) {
    std::printf("char %d\n", text.at(text.size() + 1));
  } else if (std::strcmp(name, "vector-length") == 0) {
    bytes.resize(huge / 2);
  } else {
    return 2;
  }
  std::printf("survived %s\n", name);
  return 0;
}
