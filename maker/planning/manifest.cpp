#include "maker/planning/manifest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "engine/script_reader.h"
#include "format/script_layout.h"
#include "maker/planning/branding_input.h"
#include "maker/planning/input_files.h"
#include "maker/planning/install_path.h"
#include "maker/planning/script_text.h"
#include "maker/planning/windows_names.h"
#include "platform/byte_order.h"
#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/tool_platform.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Thrown inside this file only: the JSON path and what was wrong there.
struct SchemaError {
  std::string path;
  std::string message;
};

[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw SchemaError{path, message};
}

std::string Member(const std::string& path, const std::string& key) {
  bool plain = !key.empty() && !std::isdigit(static_cast<unsigned char>(key[0]));
  for (char c : key) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (plain) return path.empty() ? key : path + "." + key;
  return path + "[" + json(key).dump() + "]";
}

std::string Element(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

const char* TypeOf(const json& value) {
  switch (value.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "true or false";
    case json::value_t::null: return "null";
    default: return "a number";
  }
}

void Expect(bool ok, const json& value, const std::string& path, const std::string& expected) {
  if (!ok) Fail(path, std::string("expected ") + expected + ", got " + TypeOf(value));
}

// An object whose keys must all be among `known`.
const json& Object(const json& value, const std::string& path, std::initializer_list<const char*> known) {
  Expect(value.is_object(), value, path, "an object");
  for (const auto& item : value.items()) {
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return item.key() == k; })) {
      std::string list;
      for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
      Fail(Member(path, item.key()), "unknown key; expected one of " + list);
    }
  }
  return value;
}

const json* Find(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string String(const json& value, const std::string& path) {
  Expect(value.is_string(), value, path, "a string");
  return value.get<std::string>();
}

bool Bool(const json& value, const std::string& path) {
  Expect(value.is_boolean(), value, path, "true or false");
  return value.get<bool>();
}

std::uint64_t Unsigned(const json& value, const std::string& path, std::uint64_t max) {
  Expect(value.is_number(), value, path, "a whole number from 0 to " + std::to_string(max));
  const bool integer = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!integer || value.get<std::uint64_t>() > max)
    Fail(path, "expected a whole number from 0 to " + std::to_string(max) + ", got " + value.dump());
  return value.get<std::uint64_t>();
}

// A text in Big5, or the failure naming the first character that Big5 cannot hold.
std::string Big5Text(const std::string& utf8, const std::string& path) {
  std::string big5;
  std::size_t bad = 0;
  if (!ScriptTextOf(utf8, &big5, &bad)) {
    std::size_t end = bad + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    std::size_t character = 1;
    for (std::size_t i = 0; i < bad; ++i) character += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    Fail(path, "\"" + utf8.substr(bad, end - bad) + "\" cannot be written in Big5, the patch program's code page "
                   "(character " + std::to_string(character) + ")");
  }
  return big5;
}

// A text for the script: Big5, at most 255 bytes, optionally non-empty.
std::string ScriptText(const json& value, const std::string& path, bool mayBeEmpty = true) {
  const std::string utf8 = String(value, path);
  if (!mayBeEmpty && utf8.empty()) Fail(path, "must not be empty");
  const std::string big5 = Big5Text(utf8, path);
  if (big5.size() > kMaxScriptStringLength)
    Fail(path, "is " + std::to_string(big5.size()) + " bytes in Big5; at most 255 fit");
  return big5;
}

std::string Folder(const json& value, const std::string& path, const std::string& base) {
  const std::string text = String(value, path);
  if (text.empty()) Fail(path, "expected a folder path, got an empty string");
  const fs::path p = NativePath(text);
  return p.is_absolute() ? text : Utf8Path((NativePath(base) / p).lexically_normal());
}

std::uint32_t RootKey(const json& value, const std::string& path) {
  const std::string name = String(value, path);
  for (const RegistryRootName& k : kRegistryRootNames)
    if (name == k.name || name == k.shortName) return k.handle;
  std::string list;
  for (const RegistryRootName& k : kRegistryRootNames)
    list += std::string(list.empty() ? "" : ", ") + k.name + " (" + k.shortName + ")";
  Fail(path, "unknown root key " + value.dump() + "; expected one of " + list);
}

const json& Required(const json& object, const char* key, const std::string& path,
                     const std::string& why) {
  const json* value = Find(object, key);
  if (value == nullptr) Fail(path, std::string("\"") + key + "\" is missing: " + why);
  return *value;
}

CrcWindow Window(const json& value, const std::string& path) {
  const json& w = Object(value, path, {"start", "length"});
  CrcWindow window;
  window.start = static_cast<std::uint32_t>(
      Unsigned(Required(w, "start", path, "a window has a start and a length"), Member(path, "start"), 0xFFFFFFFFu));
  window.length = static_cast<std::uint32_t>(
      Unsigned(Required(w, "length", path, "a window has a start and a length"), Member(path, "length"), 0xFFFFFFFFu));
  if (std::uint64_t{window.start} + window.length > 0xFFFFFFFFull)
    Fail(path, "the window ends beyond 4 GiB, past any file a patch can hold");
  return window;
}

// One old file's name for "from": relative to the old folder, '/' or '\' separated.
std::string FromName(const json& value, const std::string& path) {
  std::string name = String(value, path);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name.empty() || name.back() == '\\' || !IsSafeRelativeName(name))
    Fail(path, "expected a file name relative to the old folder, with no component of only dots and blanks");
  return name;
}

// "from": one name for every old folder, or an array of one name (or null) per old folder.
void From(const json& value, const std::string& path, std::size_t oldFolders, FileSettings* s) {
  if (value.is_string()) {
    if (oldFolders == 0) Fail(path, "the group has no old folder to patch from");
    s->from.assign(oldFolders, FromName(value, path));
    s->fromAt.assign(oldFolders, path);
    return;
  }
  Expect(value.is_array(), value, path, "a file name, or an array with one name (or null) per old folder");
  if (value.size() != oldFolders)
    Fail(path, "has " + std::to_string(value.size()) + " entries for " + std::to_string(oldFolders) +
                   " old folders; give one per old folder, null for none");
  for (std::size_t i = 0; i < value.size(); ++i) {
    s->from.push_back(value[i].is_null() ? std::string() : FromName(value[i], Element(path, i)));
    s->fromAt.push_back(Element(path, i));
  }
}

FileSettings Settings(const json& value, const std::string& path, std::size_t oldFolders) {
  const json& f =
      Object(value, path, {"optional", "quiet", "whole", "leaveOut", "window", "newWindow", "oldWindows", "from"});
  FileSettings s;
  if (const json* v = Find(f, "optional")) s.optional = Bool(*v, Member(path, "optional"));
  if (const json* v = Find(f, "quiet")) s.quiet = Bool(*v, Member(path, "quiet"));
  if (const json* v = Find(f, "whole")) s.whole = Bool(*v, Member(path, "whole"));
  if (const json* v = Find(f, "leaveOut")) s.leaveOut = Bool(*v, Member(path, "leaveOut"));
  const json* window = Find(f, "window");
  const json* newWindow = Find(f, "newWindow");
  const json* oldWindows = Find(f, "oldWindows");
  if (window != nullptr && (newWindow != nullptr || oldWindows != nullptr))
    Fail(path, "give either \"window\" or \"newWindow\" and \"oldWindows\"");
  s.hasWindows = window != nullptr || newWindow != nullptr || oldWindows != nullptr;
  if (window != nullptr) {
    s.newWindow = Window(*window, Member(path, "window"));
    s.oldWindows.assign(oldFolders, s.newWindow);
  }
  if (newWindow != nullptr) s.newWindow = Window(*newWindow, Member(path, "newWindow"));
  if (oldWindows != nullptr) {
    const std::string at = Member(path, "oldWindows");
    Expect(oldWindows->is_array(), *oldWindows, at, "an array with one window (or null) per old folder");
    if (oldWindows->size() != oldFolders)
      Fail(at, "has " + std::to_string(oldWindows->size()) + " entries for " +
                   std::to_string(oldFolders) + " old folders; give one per old folder, null for none");
    for (std::size_t i = 0; i < oldWindows->size(); ++i)
      if (!(*oldWindows)[i].is_null()) s.oldWindows.push_back(Window((*oldWindows)[i], Element(at, i)));
      else s.oldWindows.push_back(CrcWindow());
  } else if (s.hasWindows && window == nullptr) {
    s.oldWindows.assign(oldFolders, CrcWindow());
  }
  if (const json* from = Find(f, "from")) {
    if (s.whole || s.leaveOut)
      Fail(Member(path, "from"), std::string("a file ") + (s.whole ? "shipped whole" : "that is left out") +
                                     " is patched from no old file");
    From(*from, Member(path, "from"), oldFolders, &s);
  }
  if (s.leaveOut && (s.optional || s.quiet || s.whole || s.hasWindows))
    Fail(path, "a file that is left out takes no other setting");
  if (s.whole && (s.optional || s.quiet || s.hasWindows))
    Fail(path, "a file shipped whole is never looked for, so it takes no optional, quiet or window");
  if (s.quiet && !s.optional) Fail(Member(path, "quiet"), "only an optional file can be quiet");
  return s;
}

// Hexadecimal bytes; blanks between them are allowed.
std::string HexBytes(const json& value, const std::string& path) {
  const std::string text = String(value, path);
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      Fail(path, "expected hexadecimal bytes such as \"01 a0 ff\", found '" + std::string(1, c) + "'");
    digits += c;
  }
  if (digits.size() % 2 != 0) Fail(path, "expected hexadecimal bytes, got an odd count of digits");
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

struct ValueType {
  const char* name;
  std::uint32_t code;
};
const ValueType kValueTypes[] = {{"REG_SZ", 1},        {"REG_EXPAND_SZ", 2}, {"REG_BINARY", 3},
                                 {"REG_DWORD", 4},     {"REG_MULTI_SZ", 7},  {"REG_QWORD", 11}};

// Any Big5 text as value data: no length limit but the operation's own.
std::string DataText(const json& value, const std::string& path) {
  return Big5Text(String(value, path), path);
}

RegistryOperation SetValue(const json& value, const std::string& path) {
  const json& v = Object(value, path, {"name", "type", "data"});
  RegistryOperation op;
  op.code = kOpSetValue;
  op.valueName = ScriptText(Required(v, "name", path, "the value's name (\"\" for the default value)"),
                            Member(path, "name"));
  const json& type = Required(v, "type", path, "the value's type");
  const json& data = Required(v, "data", path, "the value's data");
  const std::string typeAt = Member(path, "type"), dataAt = Member(path, "data");
  if (type.is_number()) {
    op.valueType = static_cast<std::uint32_t>(Unsigned(type, typeAt, 0xFFFFFFFFu));
    op.data = HexBytes(data, dataAt);
  } else {
    const std::string name = String(type, typeAt);
    const ValueType* known = nullptr;
    for (const ValueType& t : kValueTypes)
      if (name == t.name) known = &t;
    if (known == nullptr) {
      std::string list;
      for (const ValueType& t : kValueTypes) list += std::string(list.empty() ? "" : ", ") + t.name;
      Fail(typeAt, "unknown type " + type.dump() + "; expected one of " + list + " or a type number");
    }
    op.valueType = known->code;
    switch (known->code) {
      case 1:
      case 2:
        op.data = DataText(data, dataAt) + '\0';
        break;
      case 3:
        op.data = HexBytes(data, dataAt);
        break;
      case 4:
        PutLe32(&op.data, static_cast<std::uint32_t>(Unsigned(data, dataAt, 0xFFFFFFFFu)));
        break;
      case 11:
        PutLe64(&op.data, Unsigned(data, dataAt, ~std::uint64_t{0}));
        break;
      default: {  // REG_MULTI_SZ: each text and its NUL, then the closing NUL
        Expect(data.is_array(), data, dataAt, "an array of strings");
        for (std::size_t i = 0; i < data.size(); ++i) {
          const std::string text = DataText(data[i], Element(dataAt, i));
          if (text.empty()) Fail(Element(dataAt, i), "an empty string would end the list early");
          op.data += text + '\0';
        }
        op.data += '\0';
      }
    }
  }
  if (op.data.size() > kMaxSetValueData)
    Fail(dataAt, "is " + std::to_string(op.data.size()) + " bytes; a value carries at most " +
                     std::to_string(kMaxSetValueData));
  return op;
}

RegistryBlockRecord Block(const json& value, const std::string& path) {
  const json& b = Object(value, path, {"condition", "keys"});
  RegistryBlockRecord block;
  const std::string conditionAt = Member(path, "condition");
  const json& c = Object(Required(b, "condition", path, "the value that must exist before anything is written"),
                         conditionAt, {"root", "key", "value"});
  block.rootKey = RootKey(Required(c, "root", conditionAt, "the condition's root key"), Member(conditionAt, "root"));
  block.subKey = ScriptText(Required(c, "key", conditionAt, "the condition's key"), Member(conditionAt, "key"));
  block.valueName = ScriptText(Required(c, "value", conditionAt, "the value that must exist"),
                               Member(conditionAt, "value"), false);
  if (const json* keys = Find(b, "keys")) {
    const std::string keysAt = Member(path, "keys");
    Expect(keys->is_array(), *keys, keysAt, "an array of keys");
    for (std::size_t k = 0; k < keys->size(); ++k) {
      const std::string keyAt = Element(keysAt, k);
      const json& key = Object((*keys)[k], keyAt, {"root", "key", "values"});
      RegistryOperation open;
      open.code = kOpOpenKey;
      open.rootKey = RootKey(Required(key, "root", keyAt, "the key's root key"), Member(keyAt, "root"));
      open.subKey = ScriptText(Required(key, "key", keyAt, "the key below the root"), Member(keyAt, "key"));
      block.operations.push_back(open);
      if (const json* values = Find(key, "values")) {
        const std::string valuesAt = Member(keyAt, "values");
        Expect(values->is_array(), *values, valuesAt, "an array of values");
        for (std::size_t i = 0; i < values->size(); ++i)
          block.operations.push_back(SetValue((*values)[i], Element(valuesAt, i)));
      }
    }
  }
  return block;
}

ScriptLocation Location(const json& value, const std::string& path) {
  ScriptLocation location;
  const char* const kKinds = "\"given\", \"registry\", \"windows\" or \"system\"";
  std::string kind;
  const json* object = nullptr;
  if (value.is_string()) {
    kind = value.get<std::string>();
    if (kind == "registry") Fail(path, "a registry location is an object with kind, root, key and value");
  } else {
    Expect(value.is_object(), value, path,
           "\"given\", \"windows\", \"system\" or an object with kind, root, key and value");
    object = &Object(value, path, {"kind", "root", "key", "value"});
    kind = String(Required(*object, "kind", path, std::string("one of ") + kKinds), Member(path, "kind"));
  }
  const std::string kindAt = object != nullptr ? Member(path, "kind") : path;
  if (kind == "given") location.kind = kGivenFolder;
  else if (kind == "registry") location.kind = kRegistryPath;
  else if (kind == "windows") location.kind = kWindowsFolder;
  else if (kind == "system") location.kind = kSystemFolder;
  else Fail(kindAt, "unknown location " + json(kind).dump() + "; expected " + kKinds);
  if (object == nullptr) return location;
  if (location.kind != kRegistryPath) {
    for (const char* key : {"root", "key", "value"})
      if (Find(*object, key) != nullptr) Fail(Member(path, key), "only a registry location has " + std::string(key));
    return location;
  }
  location.rootKey = RootKey(Required(*object, "root", path, "the registry location's root key"), Member(path, "root"));
  location.subKey = ScriptText(Required(*object, "key", path, "the key that holds the folder"), Member(path, "key"));
  location.valueName = ScriptText(Required(*object, "value", path, "the value that holds the folder (\"\" for the default value)"),
                                  Member(path, "value"));
  return location;
}

std::string BackupName(const json& value, const std::string& path) {
  const std::string name = ScriptText(value, path, false);
  if (!IsSafeBackupFolderName(name))
    Fail(path, "expected a folder name relative to the target folder, with no drive, no component "
               "of only dots and blanks (\".\", \"..\", \"...\") and not in a work folder PATCH<n>.TMP");
  const std::string problem = WindowsNameProblem(name);
  if (!problem.empty()) Fail(path, "the backup folder name cannot go into a patch: " + problem);
  return name;
}

PatchGroup Group(const json& value, const std::string& path, const std::string& base,
                 const std::string& defaultBackup) {
  const json& g = Object(value, path, {"location", "installPath", "old", "new", "backup", "files", "registry"});
  PatchGroup group;
  group.backupFolderName = defaultBackup;
  if (const json* location = Find(g, "location")) group.location = Location(*location, Member(path, "location"));
  if (const json* installPath = Find(g, "installPath")) {
    const std::string at = Member(path, "installPath");
    if (Find(g, "location") != nullptr) Fail(at, "give either \"location\" or \"installPath\"");
    std::string error;
    if (!InstallPathLocation(String(*installPath, at), &group.location, &error)) Fail(at, error);
  }
  group.newFolder = Folder(Required(g, "new", path, "every group needs its new folder"), Member(path, "new"), base);
  if (const json* old = Find(g, "old")) {
    const std::string at = Member(path, "old");
    Expect(old->is_array(), *old, at, "an array of folders, oldest first");
    for (std::size_t i = 0; i < old->size(); ++i) group.oldFolders.push_back(Folder((*old)[i], Element(at, i), base));
  }
  if (const json* backup = Find(g, "backup")) group.backupFolderName = BackupName(*backup, Member(path, "backup"));
  if (const json* files = Find(g, "files")) {
    const std::string at = Member(path, "files");
    Expect(files->is_object(), *files, at, "an object of file names and their settings");
    SpellingsByKey keys;  // the names as Windows compares them
    for (const auto& item : files->items()) {
      const std::string fileAt = Member(at, item.key());
      std::string name = item.key();
      std::replace(name.begin(), name.end(), '/', '\\');
      if (name.empty() || name.back() == '\\' || !IsSafeRelativeName(name))
        Fail(fileAt, "expected a file name relative to the group's folders, with no component of "
                     "only dots and blanks and not in a work folder PATCH<n>.TMP");
      std::string big5, error;
      if (!ScriptNameOf(name, "the file name", &big5, &error)) Fail(fileAt, error);
      std::string earlier;
      const bool taken = keys.Take(FoldedPath(big5), name, &earlier);
      if (group.files.count(name) != 0) Fail(fileAt, "the file is named twice");
      if (!taken)
        Fail(fileAt, "the file is named twice: \"" + earlier + "\" and \"" + name +
                         "\" differ only in letter case, and Windows takes them for one file");
      group.files[name] = Settings(item.value(), fileAt, group.oldFolders.size());
    }
  }
  if (const json* registry = Find(g, "registry")) {
    const std::string at = Member(path, "registry");
    Expect(registry->is_array(), *registry, at, "an array of registry blocks");
    for (std::size_t i = 0; i < registry->size(); ++i) group.registryBlocks.push_back(Block((*registry)[i], Element(at, i)));
  }
  return group;
}

// The vendor's version texts and icon for the patch's file.
void Identity(const json& m, const std::string& base, StubIdentity* identity) {
  if (const json* texts = Find(m, "versionInfo")) {
    Expect(texts->is_object(), *texts, "versionInfo", "an object of texts by their keys");
    for (const auto& item : texts->items()) {
      const std::string at = Member("versionInfo", item.key());
      const std::string why = AddVersionText(item.key(), String(item.value(), at), identity);
      if (!why.empty()) Fail(at, why);
    }
  }
  if (const json* icon = Find(m, "icon")) identity->iconPath = Folder(*icon, "icon", base);
}

void Parse(const json& root, const std::string& base, Manifest* manifest) {
  const json& m =
      Object(root, "", {"description", "descriptionFile", "backup", "groups", "caption", "vendor", "url",
                        "versionInfo", "icon", "language", "askFirst"});
  Identity(m, base, &manifest->identity);
  if (const json* askFirst = Find(m, "askFirst")) {
    Expect(askFirst->is_boolean(), *askFirst, "askFirst", "true or false");
    manifest->askFirst = askFirst->get<bool>();
  }
  const struct {
    const char* key;
    BrandingField field;
    std::string Branding::*carried;
  } brandingKeys[] = {{"caption", BrandingField::Caption, &Branding::caption},
                      {"vendor", BrandingField::Vendor, &Branding::vendor},
                      {"url", BrandingField::Url, &Branding::url}};
  for (const auto& [key, field, carried] : brandingKeys) {
    const json* value = Find(m, key);
    if (value == nullptr) continue;
    const std::string why = BrandingFieldFromUtf8(field, String(*value, key), &(manifest->branding.*carried));
    if (!why.empty()) Fail(key, why);
    manifest->hasBranding = true;
  }
  if (const json* language = Find(m, "language")) {
    manifest->language = String(*language, "language");
    const std::string why = LanguageProblem(manifest->language);
    if (!why.empty()) Fail("language", why);
  }
  const json* description = Find(m, "description");
  const json* descriptionFile = Find(m, "descriptionFile");
  if (description != nullptr && descriptionFile != nullptr)
    Fail("descriptionFile", "give either \"description\" or \"descriptionFile\"");
  if (description != nullptr) {
    manifest->hasDescription = true;
    manifest->descriptionUtf8 = String(*description, "description");
    manifest->descriptionSource = "description";
  }
  if (descriptionFile != nullptr) {
    const std::string path = Folder(*descriptionFile, "descriptionFile", base);
    std::string error;
    if (!ReadInputFile(path, "the description", kDescriptionFileLimit, &manifest->descriptionUtf8, &error))
      Fail("descriptionFile", error);
    manifest->hasDescription = true;
    manifest->descriptionSource = path;
  }
  std::string defaultBackup = "BACKUP";
  if (const json* backup = Find(m, "backup")) defaultBackup = BackupName(*backup, "backup");
  const json& groups = Required(m, "groups", "(top level)", "a manifest lists its location groups");
  Expect(groups.is_array(), groups, "groups", "an array of location groups");
  if (groups.empty() || groups.size() > kMaxLocationGroups)
    Fail("groups", std::to_string(groups.size()) + " groups; a patch has 1 to 20");
  for (std::size_t i = 0; i < groups.size(); ++i)
    manifest->plan.groups.push_back(Group(groups[i], Element("groups", i), base, defaultBackup));
}

}  // namespace

namespace {

// Where the reader is in the document: the path of the element being read, kept from the
// parser's events (a key names the member that follows; an array counts its elements).
struct ReadingPath {
  struct Frame {
    bool array = false;
    std::string key;
    std::size_t elements = 0;
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  std::string duplicate, duplicateAt;

  std::string Path() const {
    std::string path;
    for (const Frame& f : frames) {
      if (f.array) path = Element(path, f.elements);
      else if (!f.key.empty()) path = Member(path, f.key);
    }
    return path;
  }
  void ElementDone() {
    if (!frames.empty() && frames.back().array) ++frames.back().elements;
  }
  bool Event(json::parse_event_t event, const json& parsed) {
    using E = json::parse_event_t;
    if (event == E::object_start || event == E::array_start) frames.push_back({event == E::array_start, "", 0, {}});
    if (event == E::object_end || event == E::array_end) {
      if (!frames.empty()) frames.pop_back();
      ElementDone();
    }
    if (event == E::value) ElementDone();
    if (event == E::key && !frames.empty()) {
      const std::string key = parsed.get<std::string>();
      frames.back().key = key;
      if (!frames.back().keys.insert(key).second && duplicate.empty()) {
        duplicate = key;
        frames.back().key.clear();
        duplicateAt = Path();
      }
    }
    return true;
  }
};

// A token as the reader names it, in plain words.
std::string TokenWords(const std::string& token) {
  if (token == "string literal") return "a string in double quotes";
  if (token == "number literal") return "a number";
  if (token == "end of input") return "the end of the text";
  if (token == "'[', '{', or a literal") return "a value (a string, a number, an object, an array, true, false or null)";
  if (token.find("literal") != std::string::npos) return token.substr(0, token.find(' '));
  return token;
}

// The reader's parse error in plain words: where (line and column, and the element being read)
// and what was expected there, or what was wrong.
std::string ParseErrorWords(const json::parse_error& e, const std::string& text, const std::string& path) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
    if (text[i] == '\n') ++line, column = 1;
    else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  std::string what = e.what();
  std::string words;
  const std::size_t expected = what.find("; expected ");
  const std::size_t lastRead = what.find("; last read: '");
  const std::size_t dash = what.find(" - ");
  if (expected != std::string::npos) {
    std::string token = TokenWords(what.substr(expected + 11));
    // Where a closing bracket is expected, so is a comma before another member or element.
    if (token == "'}'" || token == "']'") token = "',' or " + token;
    words = "expected " + token;
    const std::size_t unexpected = what.find(" - unexpected ");
    if (unexpected != std::string::npos && unexpected < expected)
      words += ", found " + TokenWords(what.substr(unexpected + 14, expected - unexpected - 14));
  } else if (dash != std::string::npos) {
    words = what.substr(dash + 3, lastRead == std::string::npos ? std::string::npos : lastRead - dash - 3);
  } else {
    words = "the text ends too early";
  }
  if (lastRead != std::string::npos) {
    const std::size_t end = what.find('\'', lastRead + 14);
    std::string found = what.substr(lastRead + 14, end == std::string::npos ? std::string::npos : end - lastRead - 14);
    if (found.size() > 20) found = "..." + found.substr(found.size() - 20);
    if (!found.empty()) words += ", after '" + found + "'";
  }
  return "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) +
         (path.empty() ? "" : " (in " + path + ")") + ": " + words;
}

// A library error's text without the library's own name for it ("[json.exception...] ").
std::string WithoutLibraryName(const std::string& what) {
  const std::size_t close = what.find("] ");
  return what.rfind("[json.exception.", 0) == 0 && close != std::string::npos ? what.substr(close + 2) : what;
}

}  // namespace

bool ParseManifest(const std::string& jsonText, const std::string& baseFolder, Manifest* manifest,
                   std::string* error) {
  *manifest = Manifest();
  json root;
  // The library keeps the last of two equal keys; here that would drop settings unseen.
  ReadingPath reading;
  const json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
    return reading.Event(event, parsed);
  };
  try {
    root = json::parse(jsonText, callback);
  } catch (const json::parse_error& e) {
    *error = ParseErrorWords(e, jsonText, reading.Path());
    return false;
  } catch (const json::exception& e) {
    *error = "not valid JSON: " + WithoutLibraryName(e.what());
    return false;
  }
  if (!reading.duplicate.empty()) {
    *error = "the key " + json(reading.duplicate).dump() + " appears twice in one object" +
             (reading.duplicateAt.empty() ? std::string(" (at the top level)") : " (in " + reading.duplicateAt + ")");
    return false;
  }
  try {
    Parse(root, baseFolder, manifest);
  } catch (const SchemaError& e) {
    *error = (e.path.empty() ? std::string("(top level)") : e.path) + ": " + e.message;
    *manifest = Manifest();
    return false;
  } catch (const json::exception& e) {
    *error = "unexpected manifest contents: " + WithoutLibraryName(e.what());
    *manifest = Manifest();
    return false;
  }
  return true;
}

bool ReadManifest(const std::string& path, Manifest* manifest, std::string* error) {
  std::string text;
  // The reason goes with the refusal: a missing file, a folder, a device.
  if (!ReadInputFile(path, "the manifest", 0xFFFFFFFFu, &text, error)) return false;
  const std::string base = Utf8Path(NativePath(path).parent_path());
  if (!ParseManifest(text, base.empty() ? "." : base, manifest, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
