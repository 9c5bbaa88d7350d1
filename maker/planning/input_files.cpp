#include "maker/planning/input_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "container/container.h"
#include "format/container_layout.h"
#include "maker/writers/pe_resources.h"
#include "platform/tool_platform.h"

namespace fs = std::filesystem;

bool ReadWholeFile(const std::string& path, std::uint64_t limit, std::string* bytes, ReadProblem* problem) {
  *problem = ReadProblem{};
  const fs::path native = NativePath(path);
  std::error_code ec;
  const fs::file_status status = fs::status(native, ec);
  if (ec || !fs::exists(status)) {
    problem->kind = ReadProblem::kCannotOpen;
    problem->reason = ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    return false;
  }
  if (fs::is_directory(status)) {
    problem->kind = ReadProblem::kFolder;
    return false;
  }
  if (!fs::is_regular_file(status)) {
    problem->kind = ReadProblem::kNotRegular;
    return false;
  }
  // Told from the size before anything is read: such a file need not fit in memory.
  const std::uintmax_t size = fs::file_size(native, ec);
  if (!ec && size > limit) {
    problem->kind = ReadProblem::kTooLarge;
    problem->size = size;
    return false;
  }
  std::ifstream in(native, std::ios::binary);
  if (!in) {
    problem->kind = ReadProblem::kCannotOpen;
    problem->reason = std::strerror(errno);
    return false;
  }
  // At most one byte past the limit, should the file grow while it is read.
  bytes->clear();
  if (!ec && size <= limit) bytes->reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  while (in && bytes->size() <= limit) {
    in.read(buffer, sizeof buffer);
    bytes->append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    problem->kind = ReadProblem::kReadFailed;
    return false;
  }
  if (bytes->size() > limit) {
    problem->kind = ReadProblem::kGrewPastLimit;
    return false;
  }
  return true;
}

bool ReadInputFile(const std::string& path, const std::string& what, std::uint64_t limit,
                   std::string* bytes, std::string* error) {
  ReadProblem problem;
  if (ReadWholeFile(path, limit, bytes, &problem)) return true;
  switch (problem.kind) {
    case ReadProblem::kCannotOpen:
      *error = "cannot read " + what + " " + path + ": " + problem.reason;
      break;
    case ReadProblem::kFolder:
      *error = what + " " + path + " is a folder, not a file";
      break;
    case ReadProblem::kNotRegular:
      *error = what + " " + path + " is not a regular file (a device, a pipe or a socket)";
      break;
    case ReadProblem::kTooLarge:
      *error = what + " " + path + " is " + std::to_string(problem.size) + " bytes; it may be at most " +
               std::to_string(limit);
      break;
    case ReadProblem::kGrewPastLimit:
      *error = what + " " + path + " is more than " + std::to_string(limit) + " bytes";
      break;
    default:
      *error = "cannot read " + what + " " + path;
      break;
  }
  return false;
}

namespace {

// Below `folder`, whose relative name is `prefix` ("" or ending in '/').
bool WalkFolder(const fs::path& folder, const std::string& prefix, std::vector<std::string>* names,
                std::string* error, std::string* reason) {
  std::vector<ToolFolderEntry> entries;
  if (!ListToolFolder(folder, &entries, reason)) return false;
  for (const ToolFolderEntry& entry : entries) {
    const fs::path path = folder / entry.name;
    const std::string name = prefix + Utf8Path(entry.name);
    switch (entry.kind) {
      case ToolFolderEntry::kFolder:
        if (!WalkFolder(path, name + "/", names, error, reason)) return false;
        break;
      case ToolFolderEntry::kFile:
        names->push_back(name);
        break;
      case ToolFolderEntry::kLink:
        *error = Utf8Path(path) + " is a symbolic link; a patch carries files and folders only: put what it points to in its place";
        return false;
      default:
        *error = Utf8Path(path) + " is not a regular file (a device, a FIFO or a socket); a patch carries files and folders only";
        return false;
    }
  }
  return true;
}

}  // namespace

bool ListRegularFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  const fs::path root = NativePath(folder);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = fs::exists(root, ec) ? folder + " is not a folder" : "the folder " + folder + " does not exist";
    return false;
  }
  std::string reason;
  if (!WalkFolder(root, "", names, error, &reason)) {
    if (!reason.empty()) *error = "cannot read the folder " + folder + ": " + reason;
    return false;
  }
  std::sort(names->begin(), names->end());
  return true;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  // Windows separators throughout: a "\\?\" path takes no "/".
  return Utf8Path((NativePath(folder) / NativePath(name)).make_preferred());
}

namespace {

// Length of the UTF-8 sequence at `p` (of `left` bytes), 0 when it is none: no overlong forms,
// no surrogates, nothing past U+10FFFF.
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t min, cp;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = c & 0x07;
  else return 0;
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool TakeUtf8Text(std::string* text, std::string* error) {
  if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
  const auto* p = reinterpret_cast<const unsigned char*>(text->data());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < text->size();) {
    const std::size_t n = Utf8Length(p + i, text->size() - i);
    if (n == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", p[i]);
      *error = std::string("is not UTF-8: byte ") + hex + " at line " + std::to_string(line) +
               ", column " + std::to_string(column) + " (save the file as UTF-8)";
      return false;
    }
    if (p[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += n;
  }
  return true;
}

namespace {

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

std::string StubProblem(const std::string& path) {
  std::string head;
  std::string error;
  std::error_code ec;
  if (!fs::exists(NativePath(path), ec)) return "cannot read the stub " + path + ": it does not exist";
  if (!fs::is_regular_file(NativePath(path), ec)) return "cannot read the stub " + path + ": it is not a file";
  {
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in) return "cannot read the stub " + path + ": " + std::strerror(errno);
    head.resize(4096);
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  const std::string intro = "the stub " + path + " is not velumor.exe: ";
  if (head.size() < 64 || head.compare(0, 2, "MZ") != 0) return intro + "it is no Windows program";
  const std::uint32_t pe = ReadLe32(Bytes(head) + 0x3C);
  // PE signature, file header (20 bytes), then the optional header up to its subsystem field.
  if (pe > head.size() || head.size() - pe < 24 + 70 || head.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    return intro + "it is no Windows program";
  const std::uint16_t machine = ReadLe16(Bytes(head) + pe + 4);
  const std::uint16_t magic = ReadLe16(Bytes(head) + pe + 24);
  if (machine != 0x14C || magic != 0x10B) return intro + "it is no 32-bit x86 Windows program";
  const std::uint16_t subsystem = ReadLe16(Bytes(head) + pe + 24 + 68);
  if (subsystem != 2)
    return intro + "it is a " + (subsystem == 3 ? std::string("console") : "subsystem " + std::to_string(subsystem)) +
           " program, and the patch program is a Windows GUI one";
  // The applier's own reader: a stub that opens as a patch already carries one.
  std::string enginePath;
  if (!EnginePathOf(NativePath(path), &enginePath))
    return "the stub's path " + path + " has characters that the system's code page cannot hold; copy the stub elsewhere";
  if (enginePath.size() >= kPathCapacity) return "the stub's path " + path + " is too long";
  std::strcpy(ProgramPath, enginePath.c_str());
  // A signed stub whose certificate table follows its last section has no room for a patch
  // (the reader would take the section's last bytes for a container's): a plain one, whose
  // signature the copy goes without (maker/writers/execution_level.h says so).
  {
    std::string bytes, reason;
    ReadProblem problem;
    bool removed = false;
    if (ReadWholeFile(path, 0xFFFFFFFFu, &bytes, &problem) && RemoveSignature(&bytes, &removed, &reason) && removed)
      return "";
  }
  const MessageNumber r = OpenPatchContainer();
  ClosePatchContainer();
  if (r == kMsgCannotOpenPatchProgram) return "cannot read the stub " + path;
  if (r != kMsgNotAPatchProgram)
    return "the stub " + path + " already carries a patch; give the plain velumor.exe";
  return "";
}

namespace {

// The path as the system reaches it, for comparing: links and "." and ".." resolved as far as
// the path exists.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(NativePath(path), ec), ec);
  return ec ? fs::absolute(NativePath(path)) : p;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::string OutputClash(const std::string& out, const std::vector<MakerInput>& inputs) {
  const fs::path target = Resolved(out);
  for (const MakerInput& input : inputs) {
    if (input.path.empty()) continue;
    std::error_code ec;
    const fs::path source = Resolved(input.path);
    if (target == source || fs::equivalent(NativePath(out), NativePath(input.path), ec))
      return "the output " + out + " is " + input.what + "; name another file";
    if (input.folder && Inside(target, source))
      return "the output " + out + " is inside " + input.what + " " + input.path +
             ", where it would become part of that version; write it elsewhere";
  }
  return "";
}

namespace {

// The sizes are compared by the caller; a file that changes meanwhile still ends the loop
// with unequal reads.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(NativePath(a), std::ios::binary), y(NativePath(b), std::ios::binary);
  char bx[65536], by[65536];
  while (x && y) {
    x.read(bx, sizeof bx);
    y.read(by, sizeof by);
    if (x.gcount() != y.gcount() || std::memcmp(bx, by, static_cast<std::size_t>(x.gcount())) != 0) return false;
  }
  return !x.bad() && !y.bad() && x.eof() && y.eof();
}

}  // namespace

bool SameFiles(const std::string& a, const std::string& b) {
  std::vector<std::string> left, right;
  std::string unlisted;
  if (!ListRegularFiles(a, &left, &unlisted) || !ListRegularFiles(b, &right, &unlisted) || left != right) return false;
  // Sizes first, which a new version nearly always changes somewhere, then the bytes.
  for (const std::string& name : left) {
    std::error_code ec, ed;
    if (fs::file_size(NativePath(PathInFolder(a, name)), ec) != fs::file_size(NativePath(PathInFolder(b, name)), ed) ||
        ec || ed)
      return false;
  }
  for (const std::string& name : left)
    if (!SameBytes(PathInFolder(a, name), PathInFolder(b, name))) return false;
  return true;
}

std::string VersionFolderProblem(const std::vector<std::string>& oldFolders, const std::string& newFolder,
                                 bool nothingElse, std::vector<std::string>* warnings) {
  std::error_code ec;
  for (std::size_t i = 0; i < oldFolders.size(); ++i) {
    if (fs::equivalent(NativePath(oldFolders[i]), NativePath(newFolder), ec))
      return "the old folder " + oldFolders[i] + " is the new folder: there is nothing to patch";
    for (std::size_t j = 0; j < i; ++j)
      if (fs::equivalent(NativePath(oldFolders[i]), NativePath(oldFolders[j]), ec))
        return "the old folder " + oldFolders[i] + " is given twice (also as " + oldFolders[j] + ")";
  }
  std::vector<std::string> same;
  for (const std::string& old : oldFolders)
    if (SameFiles(old, newFolder)) same.push_back(old);
  if (nothingElse && !oldFolders.empty() && same.size() == oldFolders.size())
    return oldFolders.size() == 1
               ? "the old folder " + oldFolders[0] + " holds the same files as the new folder " + newFolder +
                     ": there is nothing to patch"
               : "every old folder holds the same files as the new folder " + newFolder + ": there is nothing to patch";
  for (const std::string& old : same)
    warnings->push_back("the old folder " + old + " already holds the new version; the patch leaves such an installation as it is");
  return "";
}
