// Patch manifests: the complete example of docs/manifest.md read into the plan, the schema errors with the
// JSON path they name, and manifests built into scripts that the engine's reader takes back
// (location kinds, flags, windows, whole files, registry block bytes) and that the apply run
// carries out on an install whose window bytes differ from the maker's.
#include <filesystem>
#include <map>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/script_reader.h"
#include "format/crc.h"
#include "maker/encoder/version_encoder.h"
#include "maker/planning/manifest.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The JSON block of the "Manifest" section of docs/manifest.md.
std::string DocumentedExample() {
  // The example is read from the document itself, so an edit there that no longer parses, or that
  // changes a value, fails the test below. An empty result means that the section or its code
  // block was not found.
  const std::string readme = ReadFile(VELUMOR_MANIFEST_DOC);
  const std::size_t section = readme.find("\n## Manifest\n");
  if (section == std::string::npos) return "";
  const std::size_t start = readme.find("```json\n", section);
  // The 8 is the length of "```json\n". If the opening fence is missing, npos + 8 wraps round to
  // 7, which is a harmless place to search from; the check that follows catches both failures.
  const std::size_t end = readme.find("\n```", start + 8);
  if (start == std::string::npos || end == std::string::npos) return "";
  return readme.substr(start + 8, end - start - 8);
}

void ExpectWindow(const CrcWindow& w, std::uint32_t start, std::uint32_t length) {
  EXPECT_EQ(start, w.start);
  EXPECT_EQ(length, w.length);
}

// "/base" is only put in front of the relative folder names, and none of the folders has to exist,
// because parsing makes the plan without reading the trees.
TEST(Manifest, DocumentedExampleBecomesThePlan) {
  const std::string text = DocumentedExample();
  ASSERT_FALSE(text.empty()) << "no JSON example in the Manifest section of docs/manifest.md";
  Manifest m;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, "/base", &m, &error)) << error;

  EXPECT_TRUE(m.hasDescription);
  EXPECT_EQ("Acme Viewer 2.0\n修正列印的問題", m.descriptionUtf8);
  ASSERT_EQ(3u, m.plan.groups.size());

  const PatchGroup& g0 = m.plan.groups[0];
  EXPECT_EQ(kGivenFolder, g0.location.kind);
  EXPECT_EQ("BACKUP-2.0", g0.backupFolderName);
  EXPECT_EQ((std::vector<std::string>{"/base/viewer-1.0", "/base/viewer-1.1"}), g0.oldFolders);
  EXPECT_EQ("/base/viewer-2.0", g0.newFolder);
  // The files are keyed by their name with backslashes, whichever slash the manifest used, so a
  // lookup with '/' would throw here.
  ASSERT_EQ(6u, g0.files.size());
  const FileSettings& exe = g0.files.at("viewer.exe");
  EXPECT_TRUE(exe.hasWindows);
  ExpectWindow(exe.newWindow, 4096, 32);
  ASSERT_EQ(2u, exe.oldWindows.size());
  ExpectWindow(exe.oldWindows[0], 4096, 32);
  ExpectWindow(exe.oldWindows[1], 4096, 32);
  const FileSettings& licence = g0.files.at("licence.dat");
  ExpectWindow(licence.newWindow, 0, 16);
  ASSERT_EQ(2u, licence.oldWindows.size());
  ExpectWindow(licence.oldWindows[0], 0, 16);
  // A length of 0 is how the plan holds a version without a window. The list still has one entry
  // for each old folder, in the folders' order.
  ExpectWindow(licence.oldWindows[1], 0, 0);
  const FileSettings& scanner = g0.files.at("plugins\\scanner.dll");  // '/' taken for '\'
  EXPECT_TRUE(scanner.optional && scanner.quiet && !scanner.whole && !scanner.hasWindows);
  EXPECT_TRUE(g0.files.at("help\\manual.chm").whole);
  EXPECT_TRUE(g0.files.at("viewer.ini").leaveOut);
  const FileSettings& library = g0.files.at("viewer.dll");
  // One name for each old folder. The empty one stands for a folder in which the file is patched
  // from its own name, and fromAt keeps the JSON path of each entry in the form that error
  // messages use.
  EXPECT_EQ((std::vector<std::string>{"lib\\viewer32.dll", ""}), library.from);
  EXPECT_EQ((std::vector<std::string>{"groups[0].files[\"viewer.dll\"].from[0]",
                                      "groups[0].files[\"viewer.dll\"].from[1]"}),
            library.fromAt);

  ASSERT_EQ(1u, g0.registryBlocks.size());
  const RegistryBlockRecord& block = g0.registryBlocks[0];
  // 0x80000002 is HKEY_LOCAL_MACHINE and 0x80000001, further down, HKEY_CURRENT_USER: the
  // condition and the key that is written may lie under different roots.
  EXPECT_EQ(0x80000002u, block.rootKey);
  EXPECT_EQ("Software\\Acme\\Viewer", block.subKey);
  EXPECT_EQ("InstallPath", block.valueName);
  // The data are the bytes the registry stores. Strings include their terminator, so "2.0" takes 4
  // bytes, and a multi-string has one more at its end: 4 + 5 + 1 = 10 for png and jpeg. Numbers
  // have the low byte first: f9 07 is 0x07f9, or 2041. The lengths are given explicitly because a
  // std::string made from the bare literal would end at the first zero byte.
  const std::vector<RegistryOperation> expected = {
      SetValue("Version", 1, std::string("2.0\0", 4)),
      SetValue("Build", 4, FromHex("f9 07 00 00")),
      SetValue("Cache", 2, std::string("%TEMP%\\Viewer\0", 14)),
      SetValue("Key", 3, FromHex("01 02 a0 ff")),
      SetValue("Formats", 7, std::string("png\0jpeg\0\0", 10)),
      SetValue("Stamp", 11, FromHex("00 68 e5 cf 8b 01 00 00")),
      SetValue("", 0, ""),
  };
  // The extra operation is the one that opens the key. It comes first, because the values after it
  // name no key of their own; the loop therefore compares with i + 1.
  ASSERT_EQ(expected.size() + 1, block.operations.size());
  EXPECT_EQ(kOpOpenKey, block.operations[0].code);
  EXPECT_EQ(0x80000001u, block.operations[0].rootKey);
  EXPECT_EQ("Software\\Acme\\Viewer", block.operations[0].subKey);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("value " + expected[i].valueName);
    const RegistryOperation& op = block.operations[i + 1];
    EXPECT_EQ(kOpSetValue, op.code);
    EXPECT_EQ(expected[i].valueName, op.valueName);
    EXPECT_EQ(expected[i].valueType, op.valueType);
    EXPECT_EQ(expected[i].data, op.data);
  }

  const PatchGroup& g1 = m.plan.groups[1];
  EXPECT_EQ(kRegistryPath, g1.location.kind);
  EXPECT_EQ(0x80000002u, g1.location.rootKey);
  EXPECT_EQ("Software\\Acme\\Shared", g1.location.subKey);
  EXPECT_EQ("Folder", g1.location.valueName);
  EXPECT_EQ("BACKUP", g1.backupFolderName);  // the top level's
  EXPECT_EQ(std::vector<std::string>{"/base/shared-1.0"}, g1.oldFolders);

  const PatchGroup& g2 = m.plan.groups[2];
  EXPECT_EQ(kSystemFolder, g2.location.kind);
  EXPECT_TRUE(g2.oldFolders.empty());
  EXPECT_EQ("/base/system-2.0", g2.newFolder);
  EXPECT_EQ("ACME-BACKUP", g2.backupFolderName);
}

// Names that the patch program uses on the target machine become Big5, whereas the description
// stays UTF-8 in the Manifest. Relative folders are resolved against the manifest's own folder and
// their ".." is worked out; an absolute path is kept.
TEST(Manifest, TextsAreBig5AndDescriptionFilesRelativeToTheManifest) {
  ScratchFolder scratch;
  WriteFile(scratch / "notes/readme.txt", "第一行\n許功蓋\n");
  WriteFile(scratch / "app.json", R"({
    "descriptionFile": "notes/readme.txt",
    "groups": [{"new": "../elsewhere/new", "old": ["/abs/old"], "backup": "備份",
                "location": {"kind": "registry", "root": "HKEY_CURRENT_USER",
                             "key": "Software\\許功蓋", "value": ""}}]})");
  Manifest m;
  std::string error;
  ASSERT_TRUE(ReadManifest(scratch / "app.json", &m, &error)) << error;
  EXPECT_EQ("第一行\n許功蓋\n", m.descriptionUtf8);
  EXPECT_EQ(scratch / "notes/readme.txt", m.descriptionSource);
  const PatchGroup& g = m.plan.groups.at(0);
  EXPECT_EQ((fs::path(scratch.path()).parent_path() / "elsewhere/new").string(), g.newFolder);
  EXPECT_EQ("/abs/old", g.oldFolders.at(0));
  // Compared as bytes, since this source file is UTF-8 and a literal 備份 would have other bytes
  // than the stored name.
  EXPECT_EQ(FromHex("b3 c6 a5 f7"), g.backupFolderName);
  EXPECT_EQ(0x80000001u, g.location.rootKey);
  // 許 is b3 5c: its trail byte is the backslash's, kept as it is.
  EXPECT_EQ("Software\\" + FromHex("b3 5c a5 5c bb 5c"), g.location.subKey);
  EXPECT_EQ("", g.location.valueName);
}

TEST(Manifest, BrandingKeysAreCheckedAndStoredAsThePatchCarriesThem) {
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(ParseManifest(R"({"caption": "晨星更新", "vendor": "晨星 Lab", "url": "https://cx.example/",
                               "groups": [{"new": "n"}]})", "/base", &manifest, &error)) << error;
  EXPECT_TRUE(manifest.hasBranding);
  EXPECT_EQ("\xB1\xE1\xAC\x50\xA7\xF3\xB7\x73", manifest.branding.caption);
  EXPECT_EQ("\xB1\xE1\xAC\x50 Lab", manifest.branding.vendor);
  EXPECT_EQ("https://cx.example/", manifest.branding.url);
  // The same Manifest is parsed into again on purpose: the caption of the first text must not
  // survive into the second, nor hasBranding into the third.
  ASSERT_TRUE(ParseManifest(R"({"url": "https://cx.example/", "groups": [{"new": "n"}]})", "/base", &manifest, &error));
  EXPECT_TRUE(manifest.hasBranding);
  EXPECT_EQ("", manifest.branding.caption) << "a missing key keeps the program's own text";
  ASSERT_TRUE(ParseManifest(R"({"groups": [{"new": "n"}]})", "/base", &manifest, &error));
  EXPECT_FALSE(manifest.hasBranding);
}

// The word and the object with only a kind mean the same, and a group that names no location is
// one whose folder is given at run time.
TEST(Manifest, LocationsAsWordsOrObjects) {
  Manifest m;
  std::string error;
  ASSERT_TRUE(ParseManifest(R"({"groups": [{"new": "n", "location": "windows"}, {"new": "n", "location": {"kind": "windows"}},
                                          {"new": "n", "location": {"kind": "system"}}, {"new": "n", "location": {"kind": "given"}},
                                          {"new": "n"}]})",
                            "/base", &m, &error))
      << error;
  std::vector<int> kinds;
  for (const PatchGroup& g : m.plan.groups) kinds.push_back(g.location.kind);
  EXPECT_EQ((std::vector<int>{kWindowsFolder, kWindowsFolder, kSystemFolder, kGivenFolder, kGivenFolder}), kinds);
}

// One faulty manifest and a piece of the message it must produce. Many pieces begin with the JSON
// path; some leave out its beginning where another case already covers it.
struct SchemaErrorCase {
  const char* what;
  std::string json;
  const char* expected;  // a fragment of the error
};

// A manifest of one group with a.dll's settings, two old folders and one registry value.
std::string WithFile(const std::string& settings) {
  // The settings go in as raw JSON, so a case can break their types too. The group has two old
  // folders, which makes an array with one entry the wrong length for oldWindows and from.
  return R"({"groups": [{"new": "n", "old": ["o1", "o2"], "files": {"a.dll": )" + settings + "}}]}";
}
std::string WithValue(const std::string& value) {
  // The value sits four arrays deep, in groups, registry, keys and values, and the closing text
  // ends each array and its object in turn. A case that breaks only the value therefore leaves the
  // rest valid.
  return R"({"groups": [{"new": "n", "registry": [{"condition": {"root": "HKLM", "key": "k", "value": "v"},
             "keys": [{"root": "HKCU", "key": "k", "values": [)" + value + "]}]}]}]}";
}
std::string WithGroupKey(const std::string& member) {
  return R"({"groups": [{"new": "n", )" + member + "}]}";
}
std::string Groups(int count) {
  // Only the count matters: 0 and 21 lie just outside the permitted 1 to 20.
  std::string groups;
  for (int i = 0; i < count; ++i) groups += std::string(i ? "," : "") + R"({"new": "n"})";
  return R"({"groups": [)" + groups + "]}";
}
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Manifest, SchemaErrorsNameTheJsonPathAndWhatWasExpected) {
  // The numbers sit right at the limits. A window at 4294967295 of length 2 ends at 4294967297,
  // past 4 GiB; nine Chinese characters are 18 bytes where 17 fit; 128 times 許 is 256 bytes where
  // 255 fit; 1002 bytes of data exceed 1001 by one. For the text cut short, the 12 characters put
  // its end at column 13. A bare word is reported one column after its first letter, where it
  // stops matching a JSON literal.
  const SchemaErrorCase cases[] = {
      {"syntax", R"({"groups": [)", "not valid JSON"},
      // Text that is not JSON: line, column, the element being read and what was expected,
      // in words rather than the reader's own names for them.
      {"cut short", "{\"groups\": [", "not valid JSON at line 1, column 13 (in groups[0]): expected a value (a string, a number, an object, an array, true, false or null), found the end of the text"},
      {"no comma", "{\"groups\": [{\"old\": [\"o\"]\n  \"new\": \"n\"}]}",
       "not valid JSON at line 2, column 7 (in groups[0].old): expected ',' or '}', found a string in double quotes"},
      {"a bare word", "{\"groups\": [{\"new\": n}]}", "not valid JSON at line 1, column 22 (in groups[0].new): invalid literal"},
      {"key twice, where", WithGroupKey(R"("new": "m")"), "the key \"new\" appears twice in one object (in groups[0])"},
      {"version text of an unknown key", R"({"versionInfo": {"Version": "1"}, "groups": [{"new": "n"}]})",
       "versionInfo.Version: unknown version information key \"Version\": it is CompanyName, ProductName"},
      {"version text of the wrong type", R"({"versionInfo": {"CompanyName": 1}, "groups": [{"new": "n"}]})",
       "versionInfo.CompanyName: expected a string, got a number"},
      {"version texts not an object", R"({"versionInfo": [], "groups": [{"new": "n"}]})",
       "versionInfo: expected an object of texts by their keys, got an array"},
      {"not an object", "[1]", "(top level): expected an object, got an array"},
      {"no groups", "{}", "(top level): \"groups\" is missing"},
      {"groups not an array", R"({"groups": {}})", "groups: expected an array of location groups, got an object"},
      {"no group", Groups(0), "groups: 0 groups; a patch has 1 to 20"},
      {"21 groups", Groups(21), "groups: 21 groups; a patch has 1 to 20"},
      {"unknown top-level key", R"({"groups": [{"new": "n"}], "extra": 1})",
       "extra: unknown key; expected one of description, descriptionFile, backup, groups, caption, vendor, url"},
      {"caption Big5 cannot hold", R"({"caption": "Café", "groups": [{"new": "n"}]})",
       "caption: holds \"é\", which Big5, the patch program's code page, cannot hold"},
      {"vendor line too wide", R"({"vendor": "一二三四五六七八九", "groups": [{"new": "n"}]})",
       "vendor: is 18 bytes in Big5; the window has room for 17 (a Chinese character takes 2)"},
      {"caption of the wrong type", R"({"caption": 1, "groups": [{"new": "n"}]})", "caption: expected a string, got a number"},
      {"address that would change the browser's command", R"({"url": "http://a.example/\" calc", "groups": [{"new": "n"}]})",
       "url: is not an http:// or https:// address"},
      {"group without new folder", R"({"groups": [{"new": "n"}, {"old": ["o"]}]})",
       "groups[1]: \"new\" is missing: every group needs its new folder"},
      {"new folder of the wrong type", R"({"groups": [{"new": 5}]})", "groups[0].new: expected a string, got a number"},
      {"old folders not an array", WithGroupKey(R"("old": "o")"), "groups[0].old: expected an array of folders"},
      {"old folder empty", WithGroupKey(R"("old": ["o", ""])"), "groups[0].old[1]: expected a folder path"},
      {"unknown group key", WithGroupKey(R"("olds": [])"), "groups[0].olds: unknown key"},
      {"unknown file key", WithFile(R"({"optinal": true})"),
       "groups[0].files[\"a.dll\"].optinal: unknown key; expected one of optional, quiet"},
      {"flag not a boolean", WithFile(R"({"optional": 1})"),
       "groups[0].files[\"a.dll\"].optional: expected true or false, got a number"},
      {"negative window start", WithFile(R"({"window": {"start": -1, "length": 4}})"),
       "groups[0].files[\"a.dll\"].window.start: expected a whole number from 0 to 4294967295, got -1"},
      {"window start beyond 32 bits", WithFile(R"({"window": {"start": 4294967296, "length": 4}})"),
       "window.start: expected a whole number from 0 to 4294967295, got 4294967296"},
      {"fractional window length", WithFile(R"({"window": {"start": 0, "length": 1.5}})"),
       "window.length: expected a whole number from 0 to 4294967295, got 1.5"},
      {"window without length", WithFile(R"({"window": {"start": 0}})"), "window: \"length\" is missing"},
      {"window past 4 GiB", WithFile(R"({"window": {"start": 4294967295, "length": 2}})"), "window: the window ends beyond 4 GiB"},
      {"window and newWindow", WithFile(R"({"window": {"start": 0, "length": 1}, "newWindow": {"start": 0, "length": 1}})"),
       "groups[0].files[\"a.dll\"]: give either \"window\" or \"newWindow\" and \"oldWindows\""},
      {"old windows not one per folder", WithFile(R"({"oldWindows": [null]})"),
       "groups[0].files[\"a.dll\"].oldWindows: has 1 entries for 2 old folders"},
      {"old window of the wrong type", WithFile(R"({"oldWindows": [null, 7]})"),
       "groups[0].files[\"a.dll\"].oldWindows[1]: expected an object, got a number"},
      {"quiet without optional", WithFile(R"({"quiet": true})"), "files[\"a.dll\"].quiet: only an optional file can be quiet"},
      {"whole with a window", WithFile(R"({"whole": true, "window": {"start": 0, "length": 1}})"),
       "files[\"a.dll\"]: a file shipped whole is never looked for"},
      {"from with whole", WithFile(R"({"from": "b.dll", "whole": true})"),
       "files[\"a.dll\"].from: a file shipped whole is patched from no old file"},
      {"from with leaveOut", WithFile(R"({"leaveOut": true, "from": "b.dll"})"),
       "files[\"a.dll\"].from: a file that is left out is patched from no old file"},
      {"from not one per folder", WithFile(R"({"from": ["b.dll"]})"),
       "groups[0].files[\"a.dll\"].from: has 1 entries for 2 old folders"},
      {"from of the wrong type", WithFile(R"({"from": 3})"),
       "files[\"a.dll\"].from: expected a file name, or an array with one name (or null) per old folder, got a number"},
      {"from outside the old folder", WithFile(R"({"from": [null, "../b.dll"]})"),
       "files[\"a.dll\"].from[1]: expected a file name relative to the old folder"},
      {"left out with a setting", WithFile(R"({"leaveOut": true, "optional": true})"),
       "files[\"a.dll\"]: a file that is left out takes no other setting"},
      {"file name outside the folder", WithGroupKey(R"("files": {"../a.dll": {}})"),
       "groups[0].files[\"../a.dll\"]: expected a file name relative to the group's folders"},
      {"file named twice", WithGroupKey(R"("files": {"lib/a.dll": {}, "lib\\a.dll": {}})"), "the file is named twice"},
      {"key twice", WithGroupKey(R"("files": {"a.dll": {"optional": true}, "b.dll": {}, "a.dll": {}})"),
       "the key \"a.dll\" appears twice in one object"},
      {"empty backup name", WithGroupKey(R"("backup": "")"), "groups[0].backup: must not be empty"},
      {"empty default backup name", R"({"backup": "", "groups": [{"new": "n"}]})", "backup: must not be empty"},
      {"absolute backup folder", WithGroupKey(R"("backup": "C:\\old")"),
       "groups[0].backup: expected a folder name relative to the target folder"},
      // Windows reads these as the target folder itself, or as the applier's work folder.
      {"backup folder \".\"", WithGroupKey(R"("backup": ".")"),
       "groups[0].backup: expected a folder name relative to the target folder"},
      {"default backup folder of dots and blanks", R"({"backup": "old\\. ", "groups": [{"new": "n"}]})",
       "backup: expected a folder name relative to the target folder"},
      {"backup folder in a work folder", WithGroupKey(R"("backup": "patch3.tmp/old")"),
       "groups[0].backup: expected a folder name relative to the target folder"},
      {"file in a work folder", WithGroupKey(R"("files": {"PATCH0.TMP/a.dll": {}})"),
       "groups[0].files[\"PATCH0.TMP/a.dll\"]: expected a file name relative to the group's folders"},
      {"file name of dots", WithGroupKey(R"("files": {"lib/...": {}})"),
       "groups[0].files[\"lib/...\"]: expected a file name relative to the group's folders"},
      {"backup name of 256 Big5 bytes", WithGroupKey("\"backup\": \"" + Repeat("許", 128) + "\""),
       "groups[0].backup: is 256 bytes in Big5; at most 255 fit"},
      {"unknown location", WithGroupKey(R"("location": "desktop")"),
       "groups[0].location: unknown location \"desktop\"; expected \"given\", \"registry\", \"windows\" or \"system\""},
      {"location of the wrong type", WithGroupKey(R"("location": 1)"),
       "groups[0].location: expected \"given\", \"windows\", \"system\" or an object with kind, root, key and value, got a number"},
      {"registry location as a word", WithGroupKey(R"("location": "registry")"), "groups[0].location: a registry location is an object"},
      {"registry location without key", WithGroupKey(R"("location": {"kind": "registry", "root": "HKLM", "value": "v"})"),
       "groups[0].location: \"key\" is missing"},
      {"unknown root key", WithGroupKey(R"("location": {"kind": "registry", "root": "HKEY_LOCAL", "key": "k", "value": "v"})"),
       "groups[0].location.root: unknown root key \"HKEY_LOCAL\"; expected one of HKEY_CLASSES_ROOT (HKCR)"},
      {"registry fields on the System folder", WithGroupKey(R"("location": {"kind": "system", "root": "HKLM"})"),
       "groups[0].location.root: only a registry location has root"},
      {"location key not in Big5", WithGroupKey(R"("location": {"kind": "registry", "root": "HKLM", "key": "App 😀", "value": ""})"),
       "groups[0].location.key: \"😀\" cannot be written in Big5, the patch program's code page (character 5)"},
      // Names Windows cannot hold, or takes for one.
      {"file name of a device", WithGroupKey(R"("files": {"lib/Aux.txt": {}})"),
       "groups[0].files[\"lib/Aux.txt\"]: the file name \"lib\\Aux.txt\" cannot go into a patch: \"Aux.txt\": AUX is a "
       "device name on Windows"},
      {"file name with a colon", WithGroupKey(R"("files": {"ab:c.dll": {}})"),
       "groups[0].files[\"ab:c.dll\"]: the file name \"ab:c.dll\" cannot go into a patch: Windows does not allow the character \":\""},
      {"file name not in Big5", WithGroupKey(R"("files": {"lib/x😀.dll": {}})"),
       "the file name \"lib\\x😀.dll\" holds a character that Big5 cannot hold: \"😀\" (U+1F600) at character 6"},
      {"two spellings of one file", WithGroupKey(R"("files": {"lib/A.dll": {}, "LIB/a.DLL": {}})"),
       "groups[0].files[\"lib/A.dll\"]: the file is named twice: \"LIB\\a.DLL\" and \"lib\\A.dll\" differ only in letter case"},
      {"backup folder of a device", WithGroupKey(R"("backup": "old/nul")"),
       "groups[0].backup: the backup folder name cannot go into a patch: \"nul\": NUL is a device name on Windows"},
      {"backup folder ending in a blank", R"({"backup": "old ", "groups": [{"new": "n"}]})",
       "backup: the backup folder name cannot go into a patch: it ends in a blank"},
      {"condition value empty",
       WithGroupKey(R"("registry": [{"condition": {"root": "HKLM", "key": "k", "value": ""}}])"),
       "groups[0].registry[0].condition.value: must not be empty"},
      {"condition without root", WithGroupKey(R"("registry": [{"condition": {"key": "k", "value": "v"}}])"),
       "groups[0].registry[0].condition: \"root\" is missing"},
      {"unknown value type", WithValue(R"({"name": "n", "type": "REG_FOO", "data": ""})"),
       "groups[0].registry[0].keys[0].values[0].type: unknown type \"REG_FOO\"; expected one of REG_SZ"},
      {"DWORD beyond 32 bits", WithValue(R"({"name": "n", "type": "REG_DWORD", "data": 4294967296})"),
       "values[0].data: expected a whole number from 0 to 4294967295, got 4294967296"},
      {"string data of the wrong type", WithValue(R"({"name": "n", "type": "REG_SZ", "data": 5})"),
       "values[0].data: expected a string, got a number"},
      {"string data not in Big5", WithValue(R"({"name": "n", "type": "REG_SZ", "data": "snow ☃ man"})"),
       "values[0].data: \"☃\" cannot be written in Big5"},
      {"value name over 255 bytes", WithValue("{\"name\": \"" + Repeat("v", 256) + R"(", "type": "REG_SZ", "data": ""})"),
       "values[0].name: is 256 bytes in Big5; at most 255 fit"},
      {"bad hex digit", WithValue(R"({"name": "n", "type": "REG_BINARY", "data": "01 0g"})"),
       "values[0].data: expected hexadecimal bytes such as \"01 a0 ff\", found 'g'"},
      {"odd hex digits", WithValue(R"({"name": "n", "type": 3, "data": "012"})"), "values[0].data: expected hexadecimal bytes, got an odd count"},
      {"value data over 1001 bytes", WithValue(R"({"name": "n", "type": "REG_BINARY", "data": ")" + Repeat("00", 1002) + "\"}"),
       "values[0].data: is 1002 bytes; a value carries at most 1001"},
      {"multi-string with an empty one", WithValue(R"({"name": "n", "type": "REG_MULTI_SZ", "data": ["a", ""]})"),
       "values[0].data[1]: an empty string would end the list early"},
      {"value without data", WithValue(R"({"name": "n", "type": "REG_SZ"})"), "values[0]: \"data\" is missing"},
      {"description twice", R"({"description": "a", "descriptionFile": "b", "groups": [{"new": "n"}]})",
       "descriptionFile: give either \"description\" or \"descriptionFile\""},
      {"description file missing", R"({"descriptionFile": "no-such-notes.txt", "groups": [{"new": "n"}]})",
       "descriptionFile: cannot read the description /base/no-such-notes.txt"},
  };
  for (const SchemaErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m;
    std::string error;
    EXPECT_FALSE(ParseManifest(c.json, "/base", &m, &error));
    EXPECT_NE(std::string::npos, error.find(c.expected)) << "error: " << error;
    // A refused manifest must not leave a half-read plan behind. `m` is new in each case, so any
    // group found here came from the refused text.
    EXPECT_TRUE(m.plan.groups.empty());
  }
}

// ---- Manifests built into scripts ----------------------------------------------------------

std::uint32_t CrcWithout(const std::string& bytes, std::uint32_t start, std::uint32_t length) {
  // The bytes before and after the window are joined and run through the CRC as one piece, so the
  // window's contents have no influence. With length 0 nothing is cut out and the result covers
  // the whole file. A window that ends past the bytes makes the second substr throw.
  const std::string outside = bytes.substr(0, start) + bytes.substr(start + length);
  return CrcUpdate(kCrcRegisterStart, outside.data(), outside.size());
}

std::string Le32Bytes(std::uint32_t v) {
  std::string out;
  AppendU32(&out, v);
  return out;
}

// Overwrites in place, so the length stays the same as long as the new bytes fit: "USER-X" over
// "SERIAL-0" leaves "USER-X-0".
std::string WithBytesAt(std::string s, std::size_t at, const std::string& bytes) {
  return s.replace(at, bytes.size(), bytes);
}

// Three versions of a small install in which the files differ in their history, and a second pair
// of folders for another group. Build() turns a manifest into a script; the tests then either read
// that script back record by record or apply it to a folder. The log goes to the recorder.
class ManifestBuild : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  Tree v1, v2, v3;

  void SetUp() override {
    FaultFreeTest::SetUp();
    // app.exe has a serial number at 1000..1007 that differs from one install to the next;
    // the maker's copies all have the same one, which a delta would gladly copy.
    const std::string app = Pattern(40000, 11);
    // Each file stands for one outcome against v3: app.exe is patched within windows, opt.dll is
    // missing from v2, whole.dat is shipped whole on request, gone.txt becomes obsolete, keep.ini
    // differs but is left out, and same.txt needs no record.
    v1 = {{"app.exe", WithBytesAt(app, 1000, "SERIAL-0")},
          {"opt.dll", Pattern(3000, 12)},
          {"whole.dat", Pattern(2000, 13)},
          {"gone.txt", "only the first version has it"},
          {"keep.ini", "user settings 1"},
          {"same.txt", "never changes"}};
    v2 = v1;
    // The serial number is written again after the edit, so that the window holds the same bytes
    // in all three versions whatever Edited changed.
    v2["app.exe"] = WithBytesAt(Edited(app, 3001, 5), 1000, "SERIAL-0");
    v2.erase("opt.dll");
    v2["whole.dat"] = Edited(v1["whole.dat"], 97, 1);
    // Missing from v1 and not optional, so no delta would serve a v1 install; this is the file
    // that has to be shipped whole without being asked for.
    v2["partial.dll"] = Pattern(2500, 14);
    v3 = v2;
    v3["app.exe"] = WithBytesAt(Edited(v2["app.exe"], 2003, 9), 1000, "SERIAL-0");
    v3["opt.dll"] = Edited(v1["opt.dll"], 50, 2);
    v3["whole.dat"] = Edited(v2["whole.dat"], 89, 3);
    v3["partial.dll"] = Edited(v2["partial.dll"], 70, 4);
    v3["added.txt"] = "new in the third version";
    v3["keep.ini"] = "user settings 3";
    v3.erase("gone.txt");
    WriteTree(scratch / "v1", v1);
    WriteTree(scratch / "v2", v2);
    WriteTree(scratch / "v3", v3);
    WriteTree(scratch / "s1", {{"lib.dll", Pattern(5000, 15)}});
    WriteTree(scratch / "s2", {{"lib.dll", Edited(Pattern(5000, 15), 300, 1)}});
  }

  void TearDown() override {
    ClosePatchContainer();
    ResetEngineState();
    FaultFreeTest::TearDown();
  }

  // The plan of `json` (relative to the scratch folder) built into a script.
  bool Build(const std::string& json, std::string* script, std::vector<FolderPatchEntry>* entries,
             std::string* error) {
    // Folder names in the manifest are relative to the scratch folder. A false result may come
    // from the parser or from the builder, and `error` has the text of whichever failed.
    Manifest m;
    if (!ParseManifest(json, scratch.path(), &m, error)) return false;
    // The manifest says nothing about an encoder, so the plan has to be given one before it is
    // built.
    m.plan.encoder = EncodeVersionDelta;
    return BuildFolderPatch(m.plan, script, entries, error);
  }

  // A bare member without the braces round it, for splicing into a group. The two old windows have
  // different lengths, 8 and 6, so a mix-up between the versions would show in the records and
  // their CRCs.
  static constexpr const char* kGroup0Files = R"("files": {
        "app.exe": {"newWindow": {"start": 1000, "length": 8},
                    "oldWindows": [{"start": 1000, "length": 8}, {"start": 1000, "length": 6}]},
        "opt.dll": {"optional": true, "quiet": true},
        "whole.dat": {"whole": true},
        "keep.ini": {"leaveOut": true}})";
};

// The reader keeps only its current record, so each one is copied here before the next is read.
struct ReadGroup {
  std::string backup;
  std::vector<ScriptRecord> records;  // up to, not including, EndOfGroup
};

TEST_F(ManifestBuild, TwoGroupsReadBackWithTheEngineReader) {
  const std::string json = std::string(R"({"groups": [
      {"old": ["v1", "v2"], "new": "v3", )") + kGroup0Files + R"(,
       "registry": [{"condition": {"root": "HKLM", "key": "Software\\Acme", "value": "Path"},
                     "keys": [{"root": "HKCU", "key": "Software\\Acme",
                               "values": [{"name": "N", "type": "REG_SZ", "data": "許"},
                                          {"name": "C", "type": "REG_DWORD", "data": 258}]}]}]},
      {"location": {"kind": "registry", "root": "HKLM", "key": "Software\\Acme", "value": "Path"},
       "old": ["s1"], "new": "s2", "backup": "OLD"}]})";
  std::string script, error;
  std::vector<FolderPatchEntry> entries;
  ASSERT_TRUE(Build(json, &script, &entries, &error)) << error;

  LoadScript(scratch, script);
  // The script opens with all the locations, one after the other, and only then come the groups'
  // contents. kMoreLocations is set on each location but the last, and a registry location carries
  // its root, key and value name after the flags. The reads must keep this order, as nothing in
  // the script can be found by searching.
  std::uint8_t kind = 0, flags = 0;
  std::uint32_t rootKey = 0;
  std::string subKey, valueName;
  ASSERT_TRUE(ReadU8(&kind) && ReadU8(&flags));
  EXPECT_EQ(kGivenFolder, kind);
  EXPECT_EQ(kMoreLocations, flags);
  ASSERT_TRUE(ReadU8(&kind) && ReadU8(&flags) && ReadU32(&rootKey) && ReadScriptString(&subKey) &&
              ReadScriptString(&valueName));
  EXPECT_EQ(kRegistryPath, kind);
  EXPECT_EQ(0, flags);
  EXPECT_EQ(0x80000002u, rootKey);
  EXPECT_EQ("Software\\Acme", subKey);
  EXPECT_EQ("Path", valueName);
  ReadGroup groups[2];
  for (ReadGroup& g : groups) {
    ASSERT_TRUE(ReadScriptString(&g.backup));
    // The loop also ends when ReadRecord fails. The assertion after it tells the two apart: only a
    // group that was read to its end leaves an EndOfGroup as the current record.
    for (RecordKind k = RecordKind::kEndOfGroup; ReadRecord(&k) && k != RecordKind::kEndOfGroup;) g.records.push_back(CurrentRecord);
    ASSERT_EQ(RecordKind::kEndOfGroup, CurrentRecord.kind);
  }
  // Nothing may be left over: the reader has to stand at the last byte that the builder wrote.
  EXPECT_EQ(FileLength(Container.workingFile), FilePosition(Container.workingFile));

  // Sorted names, then the obsolete file, then the block; keep.ini left out, same.txt unchanged.
  EXPECT_EQ("BACKUP", groups[0].backup);
  // The number in front is the record's kind as stored: 1 a patched file, 2 a file shipped whole,
  // 3 an obsolete file, 5 a registry block, which has no file name.
  std::vector<std::string> names;
  for (const ScriptRecord& r : groups[0].records) names.push_back(std::to_string(KindByte(r.kind)) + " " + r.fileName);
  EXPECT_EQ((std::vector<std::string>{"2 added.txt", "1 app.exe", "1 opt.dll", "2 partial.dll",
                                      "2 whole.dat", "3 gone.txt", "5 "}),
            names);
  ASSERT_EQ(7u, groups[0].records.size());

  const ScriptRecord& app = groups[0].records[1];
  EXPECT_FALSE(app.optional || app.quiet);
  EXPECT_EQ(1000u, app.newWindowStart);
  EXPECT_EQ(8u, app.newWindowLength);
  // The CRC leaves out the version's own window, so an install with another serial number is still
  // recognised. Each old version is checked with its own window, 8 bytes for v1 and 6 for v2.
  EXPECT_EQ(CrcWithout(v3["app.exe"], 1000, 8), app.newCrc);
  ASSERT_EQ(2, app.versionCount);
  EXPECT_EQ(1000u, app.versions[0].windowStart);
  EXPECT_EQ(8u, app.versions[0].windowLength);
  EXPECT_EQ(CrcWithout(v1["app.exe"], 1000, 8), app.versions[0].header.oldCrc);
  EXPECT_EQ(6u, app.versions[1].windowLength);
  EXPECT_EQ(CrcWithout(v2["app.exe"], 1000, 6), app.versions[1].header.oldCrc);

  // opt.dll: v2 lacks it, but it is optional, so it is patched from v1's copy alone.
  const ScriptRecord& opt = groups[0].records[2];
  EXPECT_TRUE(opt.optional && opt.quiet);
  EXPECT_EQ(0u, opt.newWindowLength);
  ASSERT_EQ(1, opt.versionCount);
  EXPECT_EQ(0u, opt.versions[0].windowLength);
  EXPECT_EQ(CrcWithout(v1["opt.dll"], 0, 0), opt.versions[0].header.oldCrc);

  // partial.dll is not optional and v1 lacks it; whole.dat is whole by request.
  for (std::size_t i : {3u, 4u}) {
    const ScriptRecord& r = groups[0].records[i];
    EXPECT_EQ(v3[r.fileName], WorkingFileBytes(r.dataOffset, r.dataLength)) << r.fileName;
  }

  // The prefix is the length of the text: 8 + 1 + 4 = 13, or 0x0d.
  const std::string key = "\x0d" "Software\\Acme";
  // The condition comes first, then the operations, with numbers low byte first. Each value has
  // its name with a length byte, a type of four bytes, the length of the data and the data. "N" is
  // type 1 with 3 bytes, the two of 許 and a terminator. "C" is type 4 with 4 bytes, and 02 01 00
  // 00 is 1 * 256 + 2 = 258, the number in the manifest.
  const std::string block = FromHex("02 00 00 80") + key + "\x04" "Path" + FromHex("00 00 00 00 00") +
                            FromHex("01 01 00 00 80") + key +
                            FromHex("02 01") + "N" + FromHex("01 00 00 00 03 00 00 00 b3 5c 00") +
                            FromHex("02 01") + "C" + FromHex("04 00 00 00 04 00 00 00 02 01 00 00") +
                            FromHex("00");
  const ScriptRecord& r = groups[0].records[6];
  // The record's data offset points behind the block's length, which takes the four bytes just
  // before it.
  EXPECT_EQ(Le32Bytes(static_cast<std::uint32_t>(block.size())), WorkingFileBytes(r.dataOffset - 4, 4));
  EXPECT_EQ(block, WorkingFileBytes(r.dataOffset, static_cast<std::uint32_t>(block.size())));

  EXPECT_EQ("OLD", groups[1].backup);
  ASSERT_EQ(1u, groups[1].records.size());
  EXPECT_EQ(RecordKind::kPatchedFile, groups[1].records[0].kind);
  EXPECT_EQ("lib.dll", groups[1].records[0].fileName);

  // Seven records of the first group and one of the second. Entries count their groups from 0, and
  // the markers at a group's end have no entry.
  ASSERT_EQ(8u, entries.size());
  EXPECT_EQ(1, entries.back().group);
  EXPECT_EQ(RecordKind::kRegistryBlock, entries[6].kind);
}

// The tree with every name in Big5, as the user's file system holds it.
Tree InBig5(const Tree& tree) {
  // Only the names are converted; the contents stay as they are. The trees in the tests keep UTF-8
  // names for readability and pass through here just before they are written or compared.
  Tree out;
  for (const auto& [name, contents] : tree) {
    std::string big5;
    EXPECT_TRUE(Utf8ToBig5(name, &big5)) << name;
    out[big5] = contents;
  }
  return out;
}

// Names come out relative to the root with '/' between the parts, the form the trees in the tests
// use. Folders have no entry, so an empty one that a run leaves behind does not show in a
// comparison.
Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) tree[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path().string());
  return tree;
}

TEST_F(ManifestBuild, AppliedToAnInstallWithOtherBytesInItsWindowsAndNoOptionalFile) {
  // A Big5 name whose trail byte is '\\' (許 is b3 5c), and a Big5 backup folder name.
  v1["說明/許可.txt"] = "licence text, first version";
  v2["說明/許可.txt"] = v1["說明/許可.txt"];
  v3["說明/許可.txt"] = "licence text, third version";
  WriteTree(scratch / "v1", v1);
  WriteTree(scratch / "v2", v2);
  WriteTree(scratch / "v3", v3);
  const std::string json = std::string(R"({"groups": [{"old": ["v1", "v2"], "new": "v3", "backup": "舊檔案", )") +
                           kGroup0Files + "}]}";
  std::string script, error;
  std::vector<FolderPatchEntry> entries;
  ASSERT_TRUE(Build(json, &script, &entries, &error)) << error;

  for (const char* version : {"v1", "v2"}) {
    SCOPED_TRACE(version);
    // A copy, because the changes for this install must not reach v1 and v2, which the script was
    // built from and which the checks rely on.
    Tree installed = std::string(version) == "v1" ? v1 : v2;
    // Bytes in the version's window (8 bytes in v1, 6 in v2) that no folder at make time had.
    installed["app.exe"] = WithBytesAt(installed["app.exe"], 1000, std::string(version) == "v1" ? "USER-XYZ" : "USER-X");
    installed.erase("opt.dll");
    // Each version gets a folder of its own, so the second run does not meet the files and backups
    // of the first.
    const std::string target = scratch / (std::string("target-") + version);
    WriteTree(target, InBig5(installed));
    ResetEngineState();
    TargetFolder = target;
    LoadScript(scratch, script);
    const MessageNumber result = ApplyRun();
    ClosePatchContainer();
    std::string log;
    // Gathered only for the failure message, since the result number alone does not say which file
    // the run stumbled on.
    for (const std::string& line : recorder->lines) log += line + "\n";
    EXPECT_EQ(0, result) << log;

    // The outcome starts from v3 as it stands, and app.exe is not adjusted: the new file has v3's
    // serial number, and the user's own bytes survive only in the backup copy.
    Tree expected = v3;
    expected["keep.ini"] = installed["keep.ini"];  // left out
    expected.erase("opt.dll");                      // optional, and not installed
    Tree backup;
    // Only files that the run replaces or removes are backed up, as they were installed. same.txt
    // and keep.ini are not touched, and added.txt had no earlier copy. partial.dll joins them for
    // v2 alone, as v1 has none.
    for (const char* name : {"app.exe", "whole.dat", "說明/許可.txt", "gone.txt"})
      if (installed.count(name)) backup["舊檔案/" + std::string(name)] = installed[name];
    if (std::string(version) == "v2") backup["舊檔案/partial.dll"] = installed["partial.dll"];
    for (const auto& [name, contents] : backup) expected[name] = contents;
    // Beside the old versions, the run's record (it has tests of its own in undo_test.cpp).
    Tree found = ReadTree(target);
    // The erase must find the record, so this also checks that the run wrote one. Passing the name
    // through InBig5 gives it the same bytes as the backup folder on disk.
    EXPECT_EQ(1u, found.erase(InBig5({{"舊檔案/VELUMOR.U00", ""}}).begin()->first));
    EXPECT_EQ("", Differences(InBig5(expected), found));
  }
}

// The old folder is the same in all cases, a single a.dll of 3 bytes; a case varies only the new
// tree and the settings.
struct BuildErrorCase {
  const char* what;
  Tree newTree;
  std::string settings;  // the group's "files" object
  const char* expected;
};

// These manifests are correct as texts and fail only once the folders are looked at. The numbers
// go just or clearly too far: a window at 2 of length 3 ends at 5 in a file of 4 bytes, and a
// folder name of 128 with a slash and a file name of 127 makes 256 bytes.
TEST(ManifestBuildErrors, FilesAndWindowsThatDoNotFit) {
  const BuildErrorCase cases[] = {
      {"settings for a file no folder has", {{"a.dll", "aaaa"}}, R"({"b.dll": {"optional": true}})",
       "settings are given for \"b.dll\", which neither the new folder"},
      {"new window past the end", {{"a.dll", "aaaa"}}, R"({"a.dll": {"newWindow": {"start": 2, "length": 3}}})",
       "a.dll: the exclusion window 2+3 goes past the end of the file (4 bytes)"},
      {"old window past the end", {{"a.dll", "aaaa"}}, R"({"a.dll": {"oldWindows": [{"start": 0, "length": 9}]}})",
       "a.dll: the exclusion window 0+9 goes past the end of the file (3 bytes)"},
      {"name not in Big5", {{"snow☃.txt", "x"}}, "{}", "the file name \"snow☃.txt\" holds a character that Big5 cannot hold"},
      {"name over 255 Big5 bytes", {{std::string(128, 'd') + "/" + std::string(127, 'n'), "x"}}, "{}",
       "is 256 bytes in Big5; a patch holds names of at most 255"},
      // Linux takes names that Windows reads as "." or ".." or nothing, and the work folder.
      {"file in a folder named like a work folder", {{"Patch0.tmp/b.dll", "b"}}, "{}",
       "the file name \"Patch0.tmp\\b.dll\" cannot go into a patch"},
      {"folder named of dots", {{".../b.dll", "b"}}, "{}", "the file name \"...\\b.dll\" cannot go into a patch"},
      {"file named of a dot and a blank", {{"lib/. ", "b"}}, "{}", "the file name \"lib\\. \" cannot go into a patch"},
  };
  for (const BuildErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    WriteTree(scratch / "old", {{"a.dll", "old"}});
    WriteTree(scratch / "new", c.newTree);
    Manifest m;
    std::string error, script;
    // Parsing has to succeed here; otherwise the error compared below would be the parser's and
    // not the builder's.
    ASSERT_TRUE(ParseManifest(R"({"groups": [{"old": ["old"], "new": "new", "files": )" + c.settings + "}]}",
                              scratch.path(), &m, &error))
        << error;
    m.plan.encoder = EncodeVersionDelta;
    std::vector<FolderPatchEntry> entries;
    EXPECT_FALSE(BuildFolderPatch(m.plan, &script, &entries, &error));
    EXPECT_NE(std::string::npos, error.find(c.expected)) << "error: " << error;
  }
}

// Whatever builds the plan, the maker writes no backup folder name that the applier refuses.
TEST(ManifestBuildErrors, BackupFolderNamesTheApplierRefuses) {
  ScratchFolder scratch;
  WriteTree(scratch / "old", {{"a.dll", "old"}});
  WriteTree(scratch / "new", {{"a.dll", "new"}});
  // The options are filled in directly, without a manifest, so the parser's own checks of the name
  // are not involved. "sub\..\." leads back to the target folder itself, and "patch3.tmp\old"
  // shows that a work folder's name counts in any letter case and as a parent folder too.
  for (const char* backup : {"", ".", "sub\\..\\.", "...", "PATCH0.TMP", "patch3.tmp\\old"}) {
    SCOPED_TRACE(backup);
    FolderPatchOptions options;
    options.oldFolders = {scratch / "old"};
    options.newFolder = scratch / "new";
    options.backupFolderName = backup;
    options.encoder = EncodeVersionDelta;
    std::string script, error;
    std::vector<FolderPatchEntry> entries;
    EXPECT_FALSE(BuildFolderPatch(options, &script, &entries, &error));
    EXPECT_NE(std::string::npos, error.find("the backup folder name \"" + std::string(backup) + "\" cannot go into a patch"))
        << "error: " << error;
  }
}

}  // namespace
