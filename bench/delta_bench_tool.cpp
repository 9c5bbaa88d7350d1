// The delta benchmark's helper: generates the old and new files, encodes our delta into five
// stream files, and applies them with the engine's interpreter through the platform layer.
//
//   delta_bench_tool generate SEED SIZE EDITS OLD NEW   binary-like old file of SIZE bytes, and
//                                                         the new one with EDITS small edits
//   delta_bench_tool series SEED SIZE LIST OLD NEW      old file of SIZE bytes: the files LIST
//                                                         names (one a line) joined end to end;
//                                                         the new one with a small change every
//                                                         few KiB and moved blocks
//   delta_bench_tool encode OLD NEW DIR                  DIR/header and the five DIR/stream-N
//   delta_bench_tool apply OLD DIR OUT                   rebuilds OUT (must not exist)
//   delta_bench_tool moves COUNT DIR plain|durable       the commit's two moves of COUNT files
//                                                         (target to backup, staged to target)
//                                                         in DIR (made anew), by rename or by
//                                                         MoveFileTo; prints their time in ms
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/delta.h"
#include "maker/encoder/delta_encoder.h"
#include "platform/platform.h"

namespace {

// Replaces whatever the string held. An empty file gives an empty string and true; false means the
// file did not open or the stream went bad while reading.
bool ReadAll(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Replaces an existing file. If the open fails, the stream is already in a failed state, so the
// write does nothing and the result is false.
bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// Segments like those of a program file: code-like bytes with repeated addresses, text,
// tables of small numbers, zero padding and incompressible resources.
std::string Generate(std::mt19937_64& rng, std::size_t size) {
  // The entry count must stay equal to the 12 in the text case below, which picks a word by
  // remainder.
  static const char* const words[] = {"file", "open",    "patch", "version", "window", "error",
                                      "the",  "program", "data",  "value",   "system", "path"};
  // A pool of 64 values from 0x00400000 to 0x004FFFFF; drawing from so few makes the same
  // four-byte sequences recur across code segments.
  std::uint32_t addresses[64];
  for (std::uint32_t& a : addresses) a = 0x00400000u + static_cast<std::uint32_t>(rng() % 0x100000);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    // Segments run from 1024 to 66559 bytes, and the last is cut short at the requested size.
    const std::size_t length = 1024 + rng() % (64 * 1024);
    const std::size_t end = std::min(size, s.size() + length);
    switch (rng() % 5) {
      case 0:  // code: opcodes and little-endian addresses
        while (s.size() < end) {
          s += static_cast<char>(0x80 + rng() % 16);
          const std::uint32_t a = addresses[rng() % 64];
          // Lowest byte first: 0x00412345 is written as 45 23 41 00.
          for (int i = 0; i < 4; ++i) s += static_cast<char>(a >> (8 * i));
        }
        break;
      case 1:
        while (s.size() < end) s += std::string(words[rng() % 12]) + ' ';
        break;
      case 2:
        while (s.size() < end) s += static_cast<char>(rng() % 8);
        break;
      case 3:
        s.append(end - s.size(), '\0');
        break;
      default:
        while (s.size() < end) s += static_cast<char>(rng());
    }
    // The code and text cases add several bytes at a time and can pass the end: a five-byte opcode
    // and address started one byte before it overshoots by four. Cutting here keeps each segment,
    // and so the whole file, at its exact size.
    s.resize(end);
  }
  return s;
}

// Replacements, insertions and deletions of a few bytes at random places.
std::string Edit(std::mt19937_64& rng, const std::string& old, std::size_t edits) {
  std::vector<std::size_t> at(edits);
  // The end of the file is a valid position too, and the + 1 keeps the divisor from being zero
  // when the old file is empty.
  for (std::size_t& a : at) a = rng() % (old.size() + 1);
  // Ascending order lets the loop below build the new file in one forward pass over the old one.
  std::sort(at.begin(), at.end());
  std::string s;
  s.reserve(old.size() + edits * 16);
  std::size_t from = 0;
  for (std::size_t a : at) {
    // Drops an edit that falls inside bytes already replaced or deleted, so fewer edits than asked
    // for may be made. After a deletion of 10 bytes at 100, an edit at 105 is skipped but one at
    // 110 still applies.
    if (a < from) continue;
    s.append(old, from, a - from);
    from = a;
    const std::size_t n = 1 + rng() % 16;
    switch (rng() % 3) {
      case 0:  // replace
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
        // All n new bytes are written even near the end, where fewer old ones remain: with 100 old
        // bytes, replacing 5 at 98 makes the file 3 bytes longer.
        from = std::min(old.size(), from + n);
        break;
      case 1:  // insert
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
        break;
      default:  // delete
        from = std::min(old.size(), from + n);
    }
  }
  s.append(old, from, std::string::npos);
  return s;
}

std::string StreamPath(const std::string& dir, int s) {
  return dir + "/stream-" + std::to_string(s);
}

int Generate(int argc, char** argv) {
  if (argc != 7) return 2;
  // One generator serves both calls, so the edits depend on the draws made for the old file; the
  // same seed, size and edit count give the same pair.
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  const std::string old = Generate(rng, std::strtoull(argv[3], nullptr, 10));
  const std::string now = Edit(rng, old, std::strtoull(argv[4], nullptr, 10));
  return WriteAll(argv[5], old) && WriteAll(argv[6], now) ? 0 : 1;
}

// The files `list` names, one a line, joined end to end up to `size` bytes (from the first
// again if they run out).
bool JoinFiles(const std::string& list, std::size_t size, std::string* joined) {
  std::string names;
  if (!ReadAll(list, &names)) return false;
  std::vector<std::string> files;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = std::min(names.find('\n', at), names.size());
    if (end > at) files.push_back(names.substr(at, end - at));
    at = end + 1;
  }
  joined->clear();
  joined->reserve(size);
  for (std::size_t k = 0; joined->size() < size && !files.empty(); ++k) {
    std::string bytes;
    if (!ReadAll(files[k % files.size()], &bytes)) return false;
    joined->append(bytes, 0, std::min(bytes.size(), size - joined->size()));
  }
  return joined->size() == size;
}

// A release of a large program: every 2 to 8 KiB a change of 1 to 16 bytes (replaced,
// inserted or deleted, a third each), and every 1 to 4 MiB a block of 16 to 256 KiB moved
// 1 to 8 MiB further on.
std::string SeriesEdit(std::mt19937_64& rng, const std::string& old) {
  std::string s;
  s.reserve(old.size() + old.size() / 1024);
  for (std::size_t from = 0; from < old.size();) {
    const std::size_t keep = std::min(old.size() - from, 2048 + rng() % 6144);
    s.append(old, from, keep);
    from += keep;
    const std::size_t n = 1 + rng() % 16;
    switch (rng() % 3) {
      case 0:
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
        from = std::min(old.size(), from + n);
        break;
      case 1:
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
        break;
      default:
        from = std::min(old.size(), from + n);
    }
  }
  for (std::size_t at = 0;;) {
    at += (1 << 20) + rng() % (3 << 20);
    const std::size_t length = (16 << 10) + rng() % (240 << 10);
    const std::size_t to = at + length + (1 << 20) + rng() % (7 << 20);
    if (to > s.size()) break;
    // [at, at + length) goes to just before `to`: the bytes between move up.
    std::rotate(s.begin() + static_cast<std::ptrdiff_t>(at),
                s.begin() + static_cast<std::ptrdiff_t>(at + length),
                s.begin() + static_cast<std::ptrdiff_t>(to));
    at = to;
  }
  return s;
}

int Series(int argc, char** argv) {
  if (argc != 7) return 2;
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  std::string old;
  if (!JoinFiles(argv[4], std::strtoull(argv[3], nullptr, 10), &old)) {
    std::fprintf(stderr, "delta_bench_tool: the files of %s are unreadable or too few\n", argv[4]);
    return 1;
  }
  const std::string now = SeriesEdit(rng, old);
  return WriteAll(argv[5], old) && WriteAll(argv[6], now) ? 0 : 1;
}

int Encode(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string old, now, error;
  if (!ReadAll(argv[2], &old) || !ReadAll(argv[3], &now)) return 1;
  EncodedDelta delta;
  if (!EncodeDelta(old, now, &delta, &error)) {
    std::fprintf(stderr, "delta_bench_tool: %s\n", error.c_str());
    return 1;
  }
  const std::string dir = argv[4];
  const DeltaStreams& s = delta.streams;
  // The position here becomes the number in the stream's file name, so it must match the order of
  // the lengths table in Apply.
  const std::string* streams[kStreamCount] = {&s.numberStream, &s.bitsA, &s.bitsB, &s.runStream,
                                              &s.literalStream};
  for (int i = 0; i < kStreamCount; ++i)
    if (!WriteAll(StreamPath(dir, i), *streams[i])) return 1;
  const DeltaChoices& c = delta.choices;
  // Apply scans these five numbers in this same order. Stream lengths are left out because Apply
  // takes them from the file sizes.
  const std::string header = std::to_string(c.oldSize) + " " + std::to_string(c.expectedSize) +
                             " " + std::to_string(c.literalPeriod) + " " +
                             std::to_string(c.deltaFlags) + " " + std::to_string(c.runChunk) + "\n";
  return WriteAll(dir + "/header", header) ? 0 : 1;
}

int Apply(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string dir = argv[3];
  std::string text;
  if (!ReadAll(dir + "/header", &text)) return 1;
  unsigned long oldSize, expected, period, flags, chunk;
  if (std::sscanf(text.c_str(), "%lu %lu %lu %lu %lu", &oldSize, &expected, &period, &flags,
                  &chunk) != 5)
    return 1;
  VersionHeader h;
  h.oldSize = static_cast<std::uint32_t>(oldSize);
  h.literalPeriod = static_cast<std::uint16_t>(period);
  h.deltaFlags = static_cast<std::uint8_t>(flags);
  h.runChunk = static_cast<std::uint8_t>(chunk);
  DeltaFiles files;
  files.input = OpenFileRead(argv[2]);
  files.output = CreateNewFile(argv[4]);
  // Points at the header's length fields in stream order, so that the loop can fill each one by
  // index.
  std::uint32_t* lengths[kStreamCount] = {&h.numberLength, &h.bitsALength, &h.bitsBLength,
                                          &h.runLength, &h.literalLength};
  bool opened = files.input != 0 && files.output != 0;
  // Goes on after a failed open, so that every stream handle is set before the closing loop reads
  // it.
  for (int i = 0; i < kStreamCount; ++i) {
    files.streams[i] = OpenFileRead(StreamPath(dir, i).c_str());
    opened = opened && files.streams[i] != 0;
    if (files.streams[i] != 0) *lengths[i] = FileLength(files.streams[i]);
  }
  // Stays 1 when a file did not open, which skips the interpreter yet still ends in the failure
  // message and exit code 1.
  MessageNumber result = 1;
  if (opened) result = ApplyDelta(h, static_cast<std::uint32_t>(expected), files);
  CloseFile(files.input);
  CloseFile(files.output);
  for (FileHandle f : files.streams) CloseFile(f);
  if (result != 0) std::fprintf(stderr, "delta_bench_tool: the delta ended with %d\n", result);
  return result == 0 ? 0 : 1;
}

int Moves(int argc, char** argv) {
  if (argc != 5) return 2;
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  const std::string dir = argv[3], how = argv[4];
  if (how != "plain" && how != "durable") return 2;
  for (const char* sub : {"", "/target", "/backup", "/staged"})
    if (mkdir((dir + sub).c_str(), 0777) != 0) return 1;
  const std::string contents(4096, 'x');
  for (unsigned long i = 0; i < count; ++i) {
    const std::string name = "/f" + std::to_string(i) + ".dll";
    if (!WriteAll(dir + "/target" + name, contents) || !WriteAll(dir + "/staged" + name, contents)) return 1;
  }
  const auto move = [&how](const std::string& from, const std::string& to) {
    return how == "plain" ? std::rename(from.c_str(), to.c_str()) == 0 : MoveFileTo(from.c_str(), to.c_str());
  };
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long i = 0; i < count; ++i) {
    const std::string name = "/f" + std::to_string(i) + ".dll";
    if (!move(dir + "/target" + name, dir + "/backup" + name) || !move(dir + "/staged" + name, dir + "/target" + name))
      return 1;
  }
  const auto end = std::chrono::steady_clock::now();
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int rc = 2;
  if (command == "generate")
    rc = Generate(argc, argv);
  else if (command == "series")
    rc = Series(argc, argv);
  else if (command == "encode")
    rc = Encode(argc, argv);
  else if (command == "apply")
    rc = Apply(argc, argv);
  else if (command == "moves")
    rc = Moves(argc, argv);
  if (rc == 2)
    std::fprintf(stderr,
                 "usage: delta_bench_tool generate SEED SIZE EDITS OLD NEW\n"
                 "       delta_bench_tool series SEED SIZE LIST OLD NEW\n"
                 "       delta_bench_tool encode OLD NEW DIR\n"
                 "       delta_bench_tool apply OLD DIR OUT\n"
                 "       delta_bench_tool moves COUNT DIR plain|durable\n");
  return rc;
}
