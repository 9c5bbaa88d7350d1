// What the maker checks of its inputs before the long work: files it reads whole (regular
// files of a bounded size), text files (UTF-8, a byte order mark allowed), the stub (a 32-bit
// Windows GUI program without a patch), and the output (neither an input nor inside a version
// folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most bytes a description file may have: the description holds at most 1000 bytes of
// Big5, which no UTF-8 text of this size comes near.
constexpr std::uint64_t kDescriptionFileLimit = 64 * 1024;

// Why ReadWholeFile failed, for the caller to put in its own words.
struct ReadProblem {
  enum Kind { kNone, kCannotOpen, kFolder, kNotRegular, kTooLarge, kGrewPastLimit, kReadFailed };
  Kind kind = kNone;
  std::string reason;      // kCannotOpen: the system's text
  std::uint64_t size = 0;  // kTooLarge: the file's size
};

// The maker's one reader of whole files: `path` (UTF-8, as every path in the maker) must be a
// regular file (a link to one is followed) of at most `limit` bytes, told from its size before
// anything is read, and no more than that is read should it grow meanwhile. A device or a FIFO
// (/dev/zero, a pipe) would be read without end.
bool ReadWholeFile(const std::string& path, std::uint64_t limit, std::string* bytes, ReadProblem* problem);

// The maker's one folder walker: the relative path of every regular file below `folder`, '/'
// separated (UTF-8), sorted so that the same folders always give the same patch. A symbolic
// link or a special file (device, FIFO, socket) is refused, naming it: a patch carries files
// and folders, and a link would carry what it points to under another name, or be lost at the
// user's end.
bool ListRegularFiles(const std::string& folder, std::vector<std::string>* names, std::string* error);

// The path of `name` ('/' separated, relative) in `folder`.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Reads `path` whole (ReadWholeFile), with the error in words. It must be a regular file (a link to one is followed) of at most `limit`
// bytes: a device or a FIFO (/dev/zero, a pipe) would be read without end. `what` names the
// input in the error ("the description", "the body").
bool ReadInputFile(const std::string& path, const std::string& what, std::uint64_t limit,
                   std::string* bytes, std::string* error);

// Drops a UTF-8 byte order mark at the start of `text` (what Notepad writes) and checks that
// the rest is UTF-8; the error gives the first byte that is not, with its line and column.
bool TakeUtf8Text(std::string* text, std::string* error);

// "" when `path` can be the stub: a readable 32-bit x86 Windows GUI program that carries no
// patch container yet; else why not.
std::string StubProblem(const std::string& path);

// An input of the maker: a file it reads, or a folder whose files make a version.
struct MakerInput {
  std::string what;  // "the stub", "the new folder", ...
  std::string path;
  bool folder = false;
};

// "" when the output `out` is none of the inputs and in none of the input folders (where it
// would become part of the version, or overwrite a file of it); else why not.
std::string OutputClash(const std::string& out, const std::vector<MakerInput>& inputs);

// Whether the folders `a` and `b` hold the same regular files with the same bytes.
bool SameFiles(const std::string& a, const std::string& b);

// "" when the old folders and the new one make a patch: no old folder is the new one or given
// twice, and (when `nothingElse`, that is when the patch carries nothing besides these files)
// not every old folder holds the same files as the new one. An old folder that does goes into
// `warnings`.
std::string VersionFolderProblem(const std::vector<std::string>& oldFolders, const std::string& newFolder,
                                 bool nothingElse, std::vector<std::string>* warnings);
