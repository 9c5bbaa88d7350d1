// The names Windows takes, as the planning applies them to folders and manifests alike. A
// name goes into the script in Big5 (the patch program's ANSI code page), at most 255 bytes
// of it; Windows refuses some characters and device names and drops a dot or blank at the end
// of a component; and it matches names without regard to letter case (FoldedPath of the Big5
// form), so that two names differing only in case are one file to it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Why Windows cannot hold a relative name (Big5, '\' or '/' separated), or "" when it can: in any
// component, one of the characters < > : " | ? * or a control character (0x00 to 0x1F), a
// device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with an extension, in any
// letter case), or a dot or blank at its end. A problem in one component of several names it.
std::string WindowsNameProblem(const std::string& big5);

// A UTF-8 name as the script carries it: Big5 of at most 255 bytes that Windows holds and the
// applier accepts. Otherwise false with `error` starting with `what` ("the file name") and the
// name, and saying why: a character Big5 cannot hold is named with its code point and its
// position (counted in characters from 1).
bool ScriptNameOf(const std::string& utf8, const std::string& what, std::string* big5, std::string* error);

// The backup folder name of the folder command (UTF-8) as the script carries it: Big5 of at
// most 255 bytes, relative to the target folder, with no component of only dots and blanks
// and not in a work folder of the applier. False with `error` saying why not.
bool BackupFolderNameOf(const std::string& utf8, std::string* big5, std::string* error);

// Where the components of a Big5 name ('\' separated) end: after each folder on the way and
// at the end of the whole name ("a\b\c" gives 1, 3 and 5). A 0x5C that ends a two-byte
// character is no separator.
std::vector<std::size_t> ComponentEnds(const std::string& big5);

// The key Windows finds a UTF-8 name under (FoldedPath of its Big5 form); "" when Big5
// cannot hold it.
std::string WindowsKeyOf(const std::string& utf8);

// Names as Windows tells them apart: spellings under one key are one name to it.
class SpellingsByKey {
 public:
  // Takes `spelling` for `key`. False when another spelling took that key before; `earlier`
  // is then that one. The same spelling again is taken.
  bool Take(const std::string& key, const std::string& spelling, std::string* earlier);

 private:
  std::map<std::string, std::string> spellings_;
};
