// Writes seed inputs for the encoder fuzzer: edits of every kind, pointers moved through a
// whole stretch, single bytes changed every few dozen, repeats of the new file, and the same
// with an exclusion window; two of them again as wide deltas.
#include <cstdio>
#include <string>

namespace {

struct Input {
  std::string bytes;
  Input& Head(bool window, unsigned start = 0, unsigned length = 0, bool wide = false) {
    bytes += static_cast<char>((window ? 1 : 0) | (wide ? 2 : 0));
    for (unsigned v : {start, length}) {
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8);
    }
    return *this;
  }
  Input& Op(int op, int n, std::string operands = {}) {
    bytes += static_cast<char>(op);
    bytes += static_cast<char>(n);
    bytes += operands;
    return *this;
  }
};

bool Save(const std::string& folder, int n, const Input& input) {
  const std::string path = folder + "/encoding" + std::to_string(n);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(input.bytes.data(), 1, input.bytes.size(), f);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  Input edits;
  edits.Head(false).Op(0, 250).Op(1, 5, "hello").Op(0, 200).Op(2, 30).Op(0, 255).Op(3, 60, "\x10\x02");
  edits.Op(0, 255).Op(4, 40, "\x03").Op(0, 255);
  Input pointers;
  pointers.Head(false);
  for (int i = 0; i < 60; ++i) pointers.Op(0, 12 + i % 20).Op(4, 1, "\x40");
  Input dense;
  dense.Head(false);
  for (int i = 0; i < 80; ++i) dense.Op(0, 3 + i % 5).Op(4, 1 + i % 4, "\x11");
  Input repeats;
  repeats.Head(false).Op(1, 40, std::string(40, 'x')).Op(5, 200, "\x07").Op(0, 255).Op(5, 255, "\xF0");
  Input window;
  window.Head(true, 1200, 300).Op(0, 255).Op(0, 255).Op(0, 255).Op(0, 255).Op(0, 255).Op(0, 255);
  window.Op(3, 200, std::string("\xC0\x04", 2)).Op(4, 100, "\x01").Op(0, 255);
  // The same commands after a head that asks for a wide delta.
  Input wideEdits;
  wideEdits.Head(false, 0, 0, true);
  wideEdits.bytes += edits.bytes.substr(5);
  Input wideWindow;
  wideWindow.Head(true, 1200, 300, true);
  wideWindow.bytes += window.bytes.substr(5);
  int n = 0;
  for (const Input* input : {&edits, &pointers, &dense, &repeats, &window, &wideEdits, &wideWindow})
    if (!Save(folder, n++, *input)) return 1;
  return 0;
}
