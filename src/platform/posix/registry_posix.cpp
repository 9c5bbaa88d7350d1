// The registry on Linux: one text file in the REGEDIT4 format that regedit exports, so that a
// test or a user prepares and inspects it with an editor. It is read again at every call (it
// is small, and may be edited between calls) and written back whole after every change,
// through a temporary file in the same folder and a rename, so that a reader never sees half
// a store and a failed write leaves the old one in place.
//
// Text is kept as bytes in the ANSI code page (Big5), never converted. A two-byte character
// stays whole wherever it appears: its second byte may be 0x5C, which then neither separates
// key names nor escapes anything inside quotes, just as in a file regedit wrote on such a
// system. Names compare case-insensitively in ASCII only, like the system does.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/platform.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/fault_check.h"
#include "platform/posix/posix_settings.h"

namespace {

// The access bits that the system checks on every value call.
constexpr std::uint32_t kQueryValueAccess = 0x0001;  // KEY_QUERY_VALUE
constexpr std::uint32_t kSetValueAccess = 0x0002;    // KEY_SET_VALUE

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

struct RootName {
  std::uint32_t handle;
  const char* name;
  const char* shortName;
};

const RootName kRoots[] = {
    {0x80000000u, "HKEY_CLASSES_ROOT", "HKCR"},
    {0x80000001u, "HKEY_CURRENT_USER", "HKCU"},
    {0x80000002u, "HKEY_LOCAL_MACHINE", "HKLM"},
    {0x80000003u, "HKEY_USERS", "HKU"},
    {0x80000005u, "HKEY_CURRENT_CONFIG", "HKCC"},
};
constexpr int kRootCount = static_cast<int>(sizeof kRoots / sizeof kRoots[0]);

std::string& StorePathSetting() {
  static std::string path;
  return path;
}
std::string& WindowsFolderSetting() {
  static std::string path;
  return path;
}
std::string& SystemFolderSetting() {
  static std::string path;
  return path;
}

bool IsTrail(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}
// Whether a two-byte character starts at `i`.
bool PairAt(const std::string& text, std::size_t i) {
  return i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i])) &&
         IsTrail(static_cast<unsigned char>(text[i + 1]));
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A second byte in the ASCII letter range belongs to its character and is not folded.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (PairAt(a, i)) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

bool SameAsciiWord(const std::string& text, const char* word) {
  return SameName(text, std::string(word));
}

// Splits "a\b\c" at the backslashes that are characters of their own. Empty names are
// refused; a single trailing backslash is tolerated as the system does.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  if (path.empty()) return true;
  std::string part;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (PairAt(path, i)) {
      part.append(path, i, 2);
      ++i;
    } else if (path[i] == '\\') {
      if (part.empty()) return false;
      parts->push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  if (!part.empty()) parts->push_back(part);
  return !parts->empty();
}

int RootIndexOfHandle(std::uint32_t handle) {
  for (int i = 0; i < kRootCount; ++i)
    if (kRoots[i].handle == handle) return i;
  return -1;
}

int RootIndexOfName(const std::string& name) {
  for (int i = 0; i < kRootCount; ++i)
    if (SameAsciiWord(name, kRoots[i].name) || SameAsciiWord(name, kRoots[i].shortName))
      return i;
  return -1;
}

struct Value {
  std::string name;  // empty: the key's default value
  std::uint32_t type;
  std::string data;
};

struct Section {
  int root;
  std::vector<std::string> path;  // the key's names below the root, as the file spells them
  std::vector<Value> values;
};

struct Store {
  std::vector<Section> sections;
};

bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b,
              std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!SameName(a[i], b[i])) return false;
  return true;
}

Section* FindSection(Store* store, int root, const std::vector<std::string>& path) {
  for (Section& s : store->sections)
    if (s.root == root && s.path.size() == path.size() && SamePath(s.path, path, path.size()))
      return &s;
  return nullptr;
}

// The first section at or below the key, or -1. A key exists when one does: parents of a
// section exist implicitly, and the root always does.
int FirstSectionAtOrBelow(const Store& store, int root, const std::vector<std::string>& path) {
  for (std::size_t i = 0; i < store.sections.size(); ++i) {
    const Section& s = store.sections[i];
    if (s.root == root && s.path.size() >= path.size() && SamePath(s.path, path, path.size()))
      return static_cast<int>(i);
  }
  return -1;
}

bool KeyExists(const Store& store, int root, const std::vector<std::string>& path) {
  return path.empty() || FirstSectionAtOrBelow(store, root, path) >= 0;
}

Value* FindValue(Section* section, const std::string& name) {
  for (Value& v : section->values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

void PutValue(Section* section, const std::string& name, std::uint32_t type,
              const std::string& data) {
  if (Value* existing = FindValue(section, name)) {
    existing->type = type;  // the name keeps the spelling it has
    existing->data = data;
  } else {
    section->values.push_back(Value{name, type, data});
  }
}

// ---- Reading ----------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimRight(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (IsBlank(text[end - 1]) || text[end - 1] == '\r')) --end;
  return text.substr(0, end);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the hex number of 1 to 8 digits at `*pos`.
bool ParseHexNumber(const std::string& text, std::size_t* pos, std::uint32_t* value) {
  std::size_t digits = 0;
  *value = 0;
  while (*pos < text.size() && HexDigit(text[*pos]) >= 0) {
    if (++digits > 8) return false;
    *value = (*value << 4) | static_cast<std::uint32_t>(HexDigit(text[*pos]));
    ++*pos;
  }
  return digits > 0;
}

// A quoted string starting at `*pos` (on the opening quote); `\` escapes the next byte.
bool ParseQuoted(const std::string& line, std::size_t* pos, std::string* out) {
  out->clear();
  std::size_t i = *pos + 1;
  while (i < line.size()) {
    if (PairAt(line, i)) {
      out->append(line, i, 2);
      i += 2;
    } else if (line[i] == '\\') {
      if (i + 1 >= line.size()) return false;
      *out += line[i + 1];
      i += 2;
    } else if (line[i] == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += line[i++];
    }
  }
  return false;
}

// "01,02,ff", possibly empty; blanks around the bytes are allowed.
bool ParseHexList(const std::string& text, std::string* out) {
  out->clear();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  if (i == text.size()) return true;
  for (;;) {
    skipBlanks();
    int hi = i < text.size() ? HexDigit(text[i]) : -1;
    if (hi < 0) return false;
    ++i;
    int byte = hi;
    if (i < text.size() && HexDigit(text[i]) >= 0) byte = hi * 16 + HexDigit(text[i++]);
    *out += static_cast<char>(byte);
    skipBlanks();
    if (i == text.size()) return true;
    if (text[i++] != ',') return false;
  }
}

bool ParseData(const std::string& text, std::uint32_t* type, std::string* data) {
  std::size_t pos = 0;
  if (!text.empty() && text[0] == '"') {
    if (!ParseQuoted(text, &pos, data)) return false;
    if (pos != text.size()) return false;
    *type = kRegSz;
    *data += '\0';
    return true;
  }
  if (text.size() >= 6 && SameAsciiWord(text.substr(0, 6), "dword:")) {
    pos = 6;
    std::uint32_t value;
    if (!ParseHexNumber(text, &pos, &value) || pos != text.size()) return false;
    *type = kRegDword;
    data->clear();
    PutLe32(data, value);
    return true;
  }
  if (text.size() >= 4 && SameAsciiWord(text.substr(0, 4), "hex:")) {
    *type = kRegBinary;
    return ParseHexList(text.substr(4), data);
  }
  if (text.size() >= 4 && SameAsciiWord(text.substr(0, 4), "hex(")) {
    pos = 4;
    if (!ParseHexNumber(text, &pos, type)) return false;
    if (text.compare(pos, 2, "):") != 0) return false;
    return ParseHexList(text.substr(pos + 2), data);
  }
  return false;
}

bool ParseSectionLine(const std::string& line, Section* section) {
  if (line.size() < 2 || line.back() != ']') return false;
  std::vector<std::string> parts;
  if (!SplitKeyPath(line.substr(1, line.size() - 2), &parts) || parts.empty()) return false;
  section->root = RootIndexOfName(parts[0]);
  if (section->root < 0) return false;
  section->path.assign(parts.begin() + 1, parts.end());
  section->values.clear();
  return true;
}

// Parses the whole text; false when any line is not understood, so that a store this code
// cannot read is never written back with lines missing.
bool ParseStore(const std::string& text, Store* store) {
  store->sections.clear();
  if (text.empty()) return true;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(TrimRight(text.substr(start, end - start)));
    start = end + 1;
  }
  if (lines[0] != "REGEDIT4") return false;
  Section* current = nullptr;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::string line = lines[n];
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == ';') continue;
    line.erase(0, first);
    if (line[0] == '[') {
      Section section;
      if (!ParseSectionLine(line, &section)) return false;
      current = FindSection(store, section.root, section.path);  // a repeated key merges
      if (current == nullptr) {
        store->sections.push_back(section);
        current = &store->sections.back();
      }
      continue;
    }
    if (current == nullptr) return false;
    std::string name;
    std::size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] != '"' || !ParseQuoted(line, &pos, &name)) {
      return false;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] != '=') return false;
    ++pos;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    std::string data = line.substr(pos);
    // Long hex lists go on over several lines, each but the last ending in a backslash.
    if (!data.empty() && (data[0] == 'h' || data[0] == 'H')) {
      while (!data.empty() && data.back() == '\\' && n + 1 < lines.size()) {
        data.pop_back();
        const std::string& next = lines[++n];
        std::size_t skip = 0;
        while (skip < next.size() && IsBlank(next[skip])) ++skip;
        data.append(next, skip, std::string::npos);
      }
    }
    std::uint32_t type;
    std::string bytes;
    if (!ParseData(data, &type, &bytes)) return false;
    PutValue(current, name, type, bytes);
  }
  return true;
}

// False when there is no registry: no store path, a store that cannot be read, or one that
// is not understood. A store file that does not exist is an empty registry.
bool LoadStore(Store* store) {
  store->sections.clear();
  const std::string& path = StorePathSetting();
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ParseStore(text, store);
}

// ---- Writing ----------------------------------------------------------------------------

// Texts and names go between quotes unless a byte would end the line, or a lead byte stands
// alone before a quote: the escaped quote would then read back as a character ending in 0x5C.
bool FitsInQuotes(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (PairAt(text, i)) {
      ++i;
      continue;
    }
    const char c = text[i];
    if (c == '\0' || c == '\n' || c == '\r') return false;
    if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size() && text[i + 1] == '"')
      return false;
  }
  return true;
}

void AppendQuoted(const std::string& text, std::string* out) {
  *out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (PairAt(text, i)) {
      out->append(text, i, 2);
      ++i;
      continue;
    }
    if (text[i] == '\\' || text[i] == '"') *out += '\\';
    *out += text[i];
  }
  *out += '"';
}

// regedit keeps its lines within 80 columns, going on after ",\" with two blanks.
void AppendHexList(const std::string& data, std::size_t column, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(data[i]);
    *out += kDigits[byte >> 4];
    *out += kDigits[byte & 0x0F];
    column += 2;
    if (i + 1 == data.size()) break;
    *out += ',';
    ++column;
    if (column + 3 > 79) {
      *out += "\\\n  ";
      column = 2;
    }
  }
}

void AppendValue(const Value& value, std::string* out) {
  const std::size_t lineStart = out->size();
  if (value.name.empty())
    *out += '@';
  else
    AppendQuoted(value.name, out);
  *out += '=';
  const std::string& d = value.data;
  if (value.type == kRegSz && !d.empty() && d.back() == '\0' &&
      FitsInQuotes(d.substr(0, d.size() - 1))) {
    AppendQuoted(d.substr(0, d.size() - 1), out);
  } else if (value.type == kRegDword && d.size() == 4) {
    char text[16];
    snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(ReadLe32(d, 0)));
    *out += text;
  } else {
    char prefix[24];
    if (value.type == kRegBinary)
      snprintf(prefix, sizeof prefix, "hex:");
    else
      snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    *out += prefix;
    AppendHexList(d, out->size() - lineStart, out);
  }
  *out += '\n';
}

std::string FormatStore(const Store& store) {
  std::string out = "REGEDIT4\n\n";
  for (const Section& s : store.sections) {
    out += '[';
    out += kRoots[s.root].name;
    for (const std::string& part : s.path) {
      out += '\\';
      out += part;
    }
    out += "]\n";
    for (const Value& v : s.values) AppendValue(v, &out);
    out += '\n';
  }
  return out;
}

// The store is either the old text or the new one, never a mixture, and stays the old one
// when anything fails.
bool SaveStore(const Store& store) { return SaveTextAtomically(StorePathSetting(), FormatStore(store)); }

// ---- Handles ----------------------------------------------------------------------------

struct OpenKey {
  bool used;
  int root;
  std::vector<std::string> path;
  std::uint32_t access;
};

std::vector<OpenKey>& OpenKeys() {
  static std::vector<OpenKey> keys;
  return keys;
}

// Handle n is entry n - 1, so 0 never names a key.
OpenKey* LookUp(RegistryKey key) {
  std::vector<OpenKey>& keys = OpenKeys();
  if (key == 0 || key > keys.size() || !keys[key - 1].used) return nullptr;
  return &keys[key - 1];
}

}  // namespace

void SetRegistryStorePath(const std::string& path) { StorePathSetting() = path; }
const std::string& RegistryStorePath() { return StorePathSetting(); }
void SetWindowsFolderPath(const std::string& path) { WindowsFolderSetting() = path; }
void SetSystemFolderPath(const std::string& path) { SystemFolderSetting() = path; }
std::string WindowsFolderPath() { return WindowsFolderSetting(); }
std::string SystemFolderPath() { return SystemFolderSetting(); }

RegistryKey OpenRegistryKey(std::uint32_t rootKey, const char* subKey, std::uint32_t access) {
  if (ShouldFail(FaultKind::RegistryOpen)) return 0;
  const int root = RootIndexOfHandle(rootKey);
  if (root < 0) return 0;
  std::vector<std::string> path;
  if (!SplitKeyPath(subKey != nullptr ? subKey : "", &path)) return 0;
  Store store;
  if (!LoadStore(&store) || !KeyExists(store, root, path)) return 0;
  std::vector<OpenKey>& keys = OpenKeys();
  std::size_t slot = 0;
  while (slot < keys.size() && keys[slot].used) ++slot;
  if (slot == keys.size()) keys.push_back(OpenKey());
  keys[slot] = OpenKey{true, root, path, access};
  return static_cast<RegistryKey>(slot + 1);
}

bool QueryRegistryValue(RegistryKey key, const char* valueName, std::uint32_t* type,
                        void* buffer, std::uint32_t* size) {
  if (ShouldFail(FaultKind::RegistryQuery)) return false;
  const OpenKey* open = LookUp(key);
  if (open == nullptr || (open->access & kQueryValueAccess) == 0) return false;
  if (buffer != nullptr && size == nullptr) return false;
  Store store;
  if (!LoadStore(&store)) return false;
  Section* section = FindSection(&store, open->root, open->path);
  // The key may have gone since it was opened; a key that exists only as a parent has no
  // values.
  if (section == nullptr) return false;
  const Value* value = FindValue(section, valueName != nullptr ? valueName : "");
  if (value == nullptr) return false;
  const std::uint32_t length = static_cast<std::uint32_t>(value->data.size());
  // Like ERROR_MORE_DATA, a value that does not fit still reports its type and length.
  const bool fits = buffer == nullptr || length <= *size;
  if (fits && length > 0 && buffer != nullptr) std::memcpy(buffer, value->data.data(), length);
  if (type != nullptr) *type = value->type;
  if (size != nullptr) *size = length;
  return fits;
}

bool SetRegistryValue(RegistryKey key, const char* valueName, std::uint32_t type,
                      const void* data, std::uint32_t size) {
  if (ShouldFail(FaultKind::RegistrySet)) return false;
  const OpenKey* open = LookUp(key);
  // A key opened for reading only refuses writes, as on the NT family.
  if (open == nullptr || (open->access & kSetValueAccess) == 0) return false;
  if (data == nullptr && size > 0) return false;
  const std::string name = valueName != nullptr ? valueName : "";
  if (!FitsInQuotes(name)) return false;  // the store could not hold such a name
  Store store;
  if (!LoadStore(&store)) return false;
  Section* section = FindSection(&store, open->root, open->path);
  if (section == nullptr) {
    const int below = FirstSectionAtOrBelow(store, open->root, open->path);
    if (below < 0 && !open->path.empty()) return false;  // the key has gone: nothing is created
    // A key that so far existed only as a parent gets its section before its first child,
    // spelled as the child spells it.
    Section created;
    created.root = open->root;
    if (below >= 0) {
      const Section& child = store.sections[static_cast<std::size_t>(below)];
      created.path.assign(child.path.begin(),
                          child.path.begin() + static_cast<std::ptrdiff_t>(open->path.size()));
      store.sections.insert(store.sections.begin() + below, created);
      section = &store.sections[static_cast<std::size_t>(below)];
    } else {
      store.sections.push_back(created);
      section = &store.sections.back();
    }
  }
  const std::string bytes = size > 0 ? std::string(static_cast<const char*>(data), size) : "";
  PutValue(section, name, type, bytes);
  return SaveStore(store);
}

bool DeleteRegistryValue(RegistryKey key, const char* valueName) {
  if (ShouldFail(FaultKind::RegistrySet)) return false;
  const OpenKey* open = LookUp(key);
  if (open == nullptr || (open->access & kSetValueAccess) == 0) return false;
  Store store;
  if (!LoadStore(&store)) return false;
  Section* section = FindSection(&store, open->root, open->path);
  const std::string name = valueName != nullptr ? valueName : "";
  if (section == nullptr || FindValue(section, name) == nullptr) return true;
  for (auto v = section->values.begin(); v != section->values.end(); ++v)
    if (SameName(v->name, name)) {
      section->values.erase(v);
      break;
    }
  return SaveStore(store);
}

void CloseRegistryKey(RegistryKey key) {
  if (OpenKey* open = LookUp(key)) {
    open->used = false;
    open->path.clear();
  }
}
