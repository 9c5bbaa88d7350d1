// The registry of the posix layer: a REGEDIT4 text file that must read like a regedit export,
// keep every type and byte of what was written, never create a key, and never be left half
// written.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "test_support.h"

namespace {

// The values Windows uses for its predefined roots. 0x80000004 is skipped because the store has no
// such root, and a test below checks that it is refused.
constexpr std::uint32_t kClassesRoot = 0x80000000u;
constexpr std::uint32_t kCurrentUser = 0x80000001u;
constexpr std::uint32_t kLocalMachine = 0x80000002u;
constexpr std::uint32_t kUsers = 0x80000003u;
constexpr std::uint32_t kCurrentConfig = 0x80000005u;

// The type decides how a value is spelled in the file. Text, binary and DWORD have their own
// forms; the others are written as hex(n) with the type in hexadecimal, so type 11 becomes hex(b).
constexpr std::uint32_t kRegNone = 0, kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3,
                        kRegDword = 4, kRegMultiSz = 7, kRegQword = 11;

// For data that holds NULs or must not end in one: the given size alone decides the length.
std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }
// The array size N counts the closing NUL, which is part of a stored string: Bytes("u") is two
// bytes. So Bytes("") is one NUL byte while a plain "" is no data at all, and the tables below
// depend on that difference.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {  // a literal with its terminating NUL
  return std::string(text, N);
}

// Expects text with bare LF line ends; a CR already present would be doubled.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Points the process-wide store path at a file in a scratch folder. The file does not exist until
// a test writes it, and tests look at it both through the registry calls and as plain text,
// because the exact spelling counts as much as the values.
class RegistryStore : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  // Declared after scratch because its initializer uses it.
  const std::string store = scratch / "registry.reg";
  std::vector<RegistryKey> opened;

  void SetUp() override {
    FaultFreeTest::SetUp();
    SetRegistryStorePath(store);
  }
  void TearDown() override {
    // Handles are entries in a table that outlives the test, so they are given back here even when
    // an assertion ended the test early.
    for (RegistryKey key : opened) CloseRegistryKey(key);
    SetRegistryStorePath("");
    FaultFreeTest::TearDown();
  }

  // Remembers the handle for TearDown. A test that closes a handle itself must call
  // OpenRegistryKey directly: freed numbers are used again, and a second close could hit another
  // key.
  RegistryKey Open(std::uint32_t root, const char* subKey, std::uint32_t access = kKeyRead) {
    RegistryKey key = OpenRegistryKey(root, subKey, access);
    if (key != 0) opened.push_back(key);
    return key;
  }

  // The value's type and bytes, read with a buffer far larger than any of them.
  bool Query(RegistryKey key, const char* name, std::uint32_t* type, std::string* data) {
    // Must stay above 1001 bytes, the longest value read through it.
    char buffer[1024];
    // Goes in as the room in the buffer and comes back as the length. The odd type set next would
    // show up in a comparison if a successful query left the type alone.
    std::uint32_t size = sizeof buffer;
    *type = 0xDEADu;
    if (!QueryRegistryValue(key, name, type, buffer, &size)) return false;
    data->assign(buffer, size);
    return true;
  }

  // Shows whether a write left a temporary file behind. The iterator gives no fixed order, so
  // compare the result only with a list of one name.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

// A hand-written store with every form that regedit writes and a few that people type.
const char kHandWritten[] =
    "REGEDIT4\n"
    "\n"
    "; exported for the tests\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Acme\\App]\n"
    "@=\"default text\"\n"
    "\"InstallPath\"=\"C:\\\\Program Files\\\\Acme\\\\\"\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\n"
    "\"Count\"=dword:0000002a\n"
    "\"Order\"=dword:12345678\n"
    "\"Blob\"=hex:de,ad,BE,ef\n"
    "\"Multi\"=hex(7):61,00,62,00,00\n"
    "\"Expand\"=hex(2):25,41,25,00\n"
    "\"Long\"=hex:00,01,02,03,\\\n"
    "  04,05,\\\n"
    "\t06\n"
    "\"Empty\"=hex:\n"
    "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"None\"=hex(0):ff\n"
    "\"Empty text\"=\"\"\n"
    "\"\xB3\x5C\"=\"\xB3\x5C\xA5\x5C\"\n"
    "\"\xA4\x61\"=\"a second byte that looks like a letter\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\\xB3\x5C\\Sub]\n"
    "\n"
    "  ; an indented comment\n"
    "[hklm\\SOFTWARE\\acme\\Other]\n"
    "\"x\"=\"from the short root name\"\n"
    "\n"
    "[HKCU\\Software\\Acme]\n"
    "\"User\"=\"u\"\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\.htm]\n"
    "@=\"htmlfile\"\n"
    "\n"
    "[HKU\\.DEFAULT]\n"
    "[HKCC\\System]\n";

// Key and value names match in any case. dword:12345678 is a number and comes back lowest byte
// first as 78 56 34 12, and "Long" joins three lines, indented by spaces or a tab, into seven
// bytes.
TEST_F(RegistryStore, ReadsEveryValueFormWithItsTypeAndBytes) {
  struct Case {
    std::uint32_t root;
    const char* key;
    const char* name;
    std::uint32_t type;
    std::string data;
  };
  // In the Big5 entries the second byte 0x5C is half of a character and not a backslash. The
  // reader must step over both bytes together; otherwise it would take 5C as an escape and drop
  // it, or miss the closing quote.
  const Case cases[] = {
      {kLocalMachine, "Software\\Acme\\App", "", kRegSz, Bytes("default text")},
      {kLocalMachine, "Software\\Acme\\App", "InstallPath", kRegSz,
       Bytes("C:\\Program Files\\Acme\\")},
      {kLocalMachine, "SOFTWARE\\ACME\\APP", "installpath", kRegSz,
       Bytes("C:\\Program Files\\Acme\\")},
      {kLocalMachine, "Software\\Acme\\App", "Quoted", kRegSz, Bytes("say \"hi\"")},
      {kLocalMachine, "Software\\Acme\\App", "Count", kRegDword, Bytes("\x2a\0\0\0", 4)},
      {kLocalMachine, "Software\\Acme\\App", "Order", kRegDword, Bytes("\x78\x56\x34\x12", 4)},
      {kLocalMachine, "Software\\Acme\\App", "Blob", kRegBinary, Bytes("\xde\xad\xbe\xef", 4)},
      {kLocalMachine, "Software\\Acme\\App", "Multi", kRegMultiSz, Bytes("a\0b\0\0", 5)},
      {kLocalMachine, "Software\\Acme\\App", "Expand", kRegExpandSz, Bytes("%A%")},
      {kLocalMachine, "Software\\Acme\\App", "Long", kRegBinary,
       Bytes("\x00\x01\x02\x03\x04\x05\x06", 7)},
      {kLocalMachine, "Software\\Acme\\App", "Empty", kRegBinary, ""},
      {kLocalMachine, "Software\\Acme\\App", "Qword", kRegQword, Bytes("\x01\0\0\0\0\0\0\0", 8)},
      {kLocalMachine, "Software\\Acme\\App", "None", kRegNone, "\xff"},
      {kLocalMachine, "Software\\Acme\\App", "Empty text", kRegSz, Bytes("")},
      {kLocalMachine, "Software\\Acme\\App", "\xB3\x5C", kRegSz, Bytes("\xB3\x5C\xA5\x5C")},
      {kLocalMachine, "Software\\Acme\\Other", "X", kRegSz, Bytes("from the short root name")},
      {kCurrentUser, "Software\\Acme", "User", kRegSz, Bytes("u")},
      {kClassesRoot, ".htm", "", kRegSz, Bytes("htmlfile")},
  };
  // regedit on Windows writes CRLF; an editor on Linux writes LF.
  for (const std::string& text : {std::string(kHandWritten), WithCrLf(kHandWritten)}) {
    WriteFile(store, text);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + " / " + c.name + (text.find('\r') != std::string::npos ? " (CRLF)" : ""));
      // These handles stay open until TearDown, so a full pass over both texts holds 36 at once.
      RegistryKey key = Open(c.root, c.key);
      ASSERT_NE(0u, key);
      std::uint32_t type;
      std::string data;
      ASSERT_TRUE(Query(key, c.name, &type, &data));
      EXPECT_EQ(c.type, type);
      EXPECT_EQ(c.data, data);
    }
  }
}

TEST_F(RegistryStore, KeysExistWithASectionOrBelowOne) {
  WriteFile(store, kHandWritten);
  struct Case {
    std::uint32_t root;
    const char* key;
    bool exists;
  };
  // One backslash at the end is accepted, but one at the start or a doubled one is not. Names
  // compare by whole parts, so "Ap" does not find "App", and by whole characters, so the lone byte
  // B3 does not find a name that starts with it.
  const Case cases[] = {
      {kLocalMachine, "Software\\Acme\\App", true},
      {kLocalMachine, "software\\acme", true},  // only implicitly, as a parent
      {kLocalMachine, "Software", true},
      {kLocalMachine, "", true},                // the root itself
      {kLocalMachine, "Software\\Acme\\App\\", true},
      {kLocalMachine, "Software\\Acme\\Ap", false},
      {kLocalMachine, "Software\\Acme\\App\\Deeper", false},
      {kLocalMachine, "Software\\\xB3\x5C", true},  // 許 ends in 0x5C
      {kLocalMachine, "Software\\\xB3\x5C\\sub", true},
      {kLocalMachine, "Software\\\xB3", false},
      {kLocalMachine, "\\Software", false},
      {kLocalMachine, "Software\\\\Acme", false},
      {kCurrentUser, "Software\\Acme\\App", false},  // another root
      {kUsers, ".DEFAULT", true},
      {kCurrentConfig, "system", true},
      {0x80000004u, "", false},  // not a root this registry has
      {0x80000006u, "", false},
      {0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " below " + std::to_string(c.root));
    EXPECT_EQ(c.exists, Open(c.root, c.key) != 0);
  }

  // No section names this key exactly; it exists only because App and Other lie below it.
  RegistryKey parent = Open(kLocalMachine, "Software\\Acme");
  std::uint32_t type;
  std::string data;
  EXPECT_FALSE(Query(parent, "", &type, &data)) << "an implicit key has no values";
  RegistryKey app = Open(kLocalMachine, "Software\\Acme\\App");
  EXPECT_FALSE(Query(app, "Missing", &type, &data));
  EXPECT_FALSE(Query(app, "Install", &type, &data)) << "no prefix matches";
  // 0x61 and 0x41 are "a" and "A" as single bytes, but here they are second bytes of two different
  // Big5 characters. Ignoring case byte by byte would make the two names equal.
  EXPECT_TRUE(Query(app, "\xA4\x61", &type, &data));
  EXPECT_FALSE(Query(app, "\xA4\x41", &type, &data)) << "another character, not another case";
}

// A store that cannot be read in full is no registry at all: it is never written back with
// lines missing.
TEST_F(RegistryStore, AStoreThatIsNotUnderstoodIsNoRegistry) {
  // Each text has one flaw, and the rest of it would be read. The line "v"=- is how a .reg file
  // asks for a value to be deleted, which has no meaning in a store that only holds what exists.
  // The hex value that ends in a backslash lacks the line it announces.
  const char* const bodies[] = {
      "[HKEY_LOCAL_MACHINE\\Software]\n",  // no header
      "REGEDIT4\n\n\"v\"=\"before any key\"\n",
      "REGEDIT4\n\n[HKEY_DYN_DATA\\Software]\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\n",
      "REGEDIT4\n\n[]\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=\"unterminated\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=hex:0g\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=hex:01,,02\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=hex:01,\\\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=dword:123456789\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=dword:\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=-\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=\"x\" trailing\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\nv=\"unquoted name\"\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    WriteFile(store, body);
    // Even the root is refused, and even where the flaw comes after a good key line: the file is
    // taken as a whole or not at all.
    EXPECT_EQ(0u, Open(kLocalMachine, "Software", kKeyAllAccess));
    EXPECT_EQ(0u, Open(kLocalMachine, ""));
  }

  // Opened while the store was good, then broken by an edit: nothing is read or written.
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=\"1\"\n");
  RegistryKey key = Open(kLocalMachine, "Software", kKeyAllAccess);
  ASSERT_NE(0u, key);
  const std::string broken = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=oops\n";
  WriteFile(store, broken);
  std::uint32_t type;
  std::string data;
  // The handle does not keep the old contents. Both calls read the file again and stop at the bad
  // line.
  EXPECT_FALSE(Query(key, "v", &type, &data));
  EXPECT_FALSE(SetRegistryValue(key, "w", kRegSz, "2", 2));
  // Writing back only what was understood would have lost the "oops" line.
  EXPECT_EQ(broken, ReadFile(store));
}

// With no path set, not even a root opens. A path to a missing file is an empty registry, and
// asking for full access does not create the file.
TEST_F(RegistryStore, NoStoreMeansNoKeysAndAMissingFileMeansAnEmptyOne) {
  SetRegistryStorePath("");
  EXPECT_EQ(0u, Open(kLocalMachine, ""));
  EXPECT_EQ(0u, Open(kLocalMachine, "Software"));

  SetRegistryStorePath(store);  // the file does not exist
  EXPECT_EQ(0u, Open(kLocalMachine, "Software", kKeyAllAccess));
  EXPECT_FALSE(PathExists(store)) << "opening never creates anything";
}

// The length and the type are reported even when the data does not fit, so a caller can ask first
// and come back with enough room. The sizes lie on both sides of the limit: 6 fails, 7 fits
// exactly.
TEST_F(RegistryStore, ABufferTooSmallFailsButReportsTheLength) {
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"Path\"=\"C:\\\\App\"\n");
  RegistryKey key = Open(kLocalMachine, "Software\\Acme");
  ASSERT_NE(0u, key);
  // "C:\App" and its NUL are 7 bytes.
  for (std::uint32_t given : {0u, 1u, 6u, 7u, 8u}) {
    SCOPED_TRACE(given);
    char buffer[16];
    // The filler shows whether a failed call copied a part of the data.
    std::memset(buffer, 'z', sizeof buffer);
    std::uint32_t type = 0, size = given;
    const bool fits = given >= 7;
    EXPECT_EQ(fits, QueryRegistryValue(key, "Path", &type, buffer, &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(kRegSz, type);
    if (fits) {
      EXPECT_EQ(Bytes("C:\\App"), std::string(buffer, 7));
    } else {
      // For a size of 0 both strings are empty, and the checks on length and type carry the case.
      EXPECT_EQ(std::string(given, 'z'), std::string(buffer, given)) << "nothing is copied";
    }
  }
}

// Values written through one handle must give exactly the expected text and then read back with
// the same type and bytes. The short root name and the missing blank line at the end of the
// starting text also show what a write makes uniform.
TEST_F(RegistryStore, WrittenValuesReadLikeARegeditExportAndKeepEveryByte) {
  WriteFile(store,
            "REGEDIT4\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Acme]\n"
            "\"Keep\"=\"old\"\n"
            "\"Other\"=dword:00000001\n"
            "\n"
            "[HKCU\\Software\\Acme]\n"
            "\"User\"=\"u\"\n");
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string data;
    const char* line;  // as it stands in the file; none where an earlier line is replaced
  };
  // The readable form is used only if it reads back as the same bytes. Text must end in exactly
  // one NUL and hold no line break, and a DWORD must have four bytes. Otherwise the value falls
  // back to hex with its type, so "abc" without a NUL becomes hex(1):61,62,63 and a DWORD of two
  // bytes hex(4):01,02.
  const Case cases[] = {
      {"KEEP", kRegSz, Bytes("new"), nullptr},  // replaces "Keep" where it is
      {"Path", kRegSz, Bytes("C:\\App\\main.exe"), "\"Path\"=\"C:\\\\App\\\\main.exe\""},
      {"Count", kRegDword, Bytes("\x2a\0\0\0", 4), "\"Count\"=dword:0000002a"},
      {"Order", kRegDword, Bytes("\x78\x56\x34\xF2", 4), "\"Order\"=dword:f2345678"},
      {"Blob", kRegBinary, Bytes("\x00\xff\x10", 3), "\"Blob\"=hex:00,ff,10"},
      {"Multi", kRegMultiSz, Bytes("a\0b\0\0", 5), "\"Multi\"=hex(7):61,00,62,00,00"},
      {"Expand", kRegExpandSz, Bytes("%WINDIR%"),
       "\"Expand\"=hex(2):25,57,49,4e,44,49,52,25,00"},
      {"NoNul", kRegSz, "abc", "\"NoNul\"=hex(1):61,62,63"},
      {"TwoNuls", kRegSz, Bytes("a\0b\0", 4), "\"TwoNuls\"=hex(1):61,00,62,00"},
      {"Break", kRegSz, Bytes("a\nb"), "\"Break\"=hex(1):61,0a,62,00"},
      {"EmptyBinary", kRegBinary, "", "\"EmptyBinary\"=hex:"},
      {"EmptyText", kRegSz, "", "\"EmptyText\"=hex(1):"},
      {"EmptyString", kRegSz, Bytes(""), "\"EmptyString\"=\"\""},
      {"ShortDword", kRegDword, "\x01\x02", "\"ShortDword\"=hex(4):01,02"},
      {"Qword", kRegQword, Bytes("\x01\0\0\0\0\0\0\x80", 8),
       "\"Qword\"=hex(b):01,00,00,00,00,00,00,80"},
      {"None", kRegNone, "", "\"None\"=hex(0):"},
      {"Custom", 0x12345u, "\x07", "\"Custom\"=hex(12345):07"},
      // 許功蓋 end in 0x5C: those bytes stay as they are; the real backslash and quote are
      // escaped.
      {"Big5", kRegSz, Bytes("\xB3\x5C\xA5\x5C\xBB\x5C\\\"\xA4\xA4"),
       "\"Big5\"=\"\xB3\x5C\xA5\x5C\xBB\x5C\\\\\\\"\xA4\xA4\""},
      // A lead byte alone before a quote would read back as a two-byte character.
      {"LoneLead", kRegSz, Bytes("\xA4\""), "\"LoneLead\"=hex(1):a4,22,00"},
      {"\xB3\x5C", kRegSz, Bytes("x"), "\"\xB3\x5C\"=\"x\""},
      {"with \"quote\" and \\", kRegSz, Bytes("y"), "\"with \\\"quote\\\" and \\\\\"=\"y\""},
      {"", kRegSz, Bytes("default"), "@=\"default\""},
  };
  RegistryKey key = Open(kLocalMachine, "Software\\Acme", kKeyAllAccess);
  ASSERT_NE(0u, key);
  // New values go to the end of the section in the order they are written, so the table order is
  // also the order of the lines in the file.
  for (const Case& c : cases)
    ASSERT_TRUE(SetRegistryValue(key, c.name, c.type, c.data.data(),
                                 static_cast<std::uint32_t>(c.data.size())))
        << c.name;

  // "KEEP" replaced the value in its old place, and the name keeps the spelling it had in the
  // file.
  std::string expected =
      "REGEDIT4\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Acme]\n"
      "\"Keep\"=\"new\"\n"
      "\"Other\"=dword:00000001\n";
  for (const Case& c : cases)
    if (c.line != nullptr) expected += std::string(c.line) + "\n";
  // The write spells out HKCU in full and ends the last key with a blank line too, even though
  // that key was not touched.
  expected +=
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Acme]\n"
      "\"User\"=\"u\"\n"
      "\n";
  EXPECT_EQ(expected, ReadFile(store));

  // A second pass after all the writes, so it also shows that no later write damaged an earlier
  // value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t type;
    std::string data;
    ASSERT_TRUE(Query(key, c.name, &type, &data));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.data, data);
  }
}

TEST_F(RegistryStore, LongHexDataGoesOnOverLinesOfAtMostEightyColumns) {
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n");
  std::string data;
  // The cast keeps the low eight bits, so the data starts 00, 07, 0e, 15. Since 7 is odd, the
  // first 256 steps give each byte value once.
  for (int i = 0; i < 1001; ++i) data += static_cast<char>(i * 7);
  RegistryKey key = Open(kLocalMachine, "Software\\Acme", kKeyAllAccess);
  ASSERT_TRUE(SetRegistryValue(key, "Blob", kRegBinary, data.data(), 1001));

  const std::string text = ReadFile(store);
  // At two digits and a comma each, 1001 bytes take 3002 characters, which is at least 38 lines of
  // 80. With the header, the two blank lines and the key that makes 42, above the 40 asked for
  // below.
  std::vector<std::string> lines;
  // The store ends in a newline, so the last piece is a whole line and the loop stops exactly at
  // the end of the text.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Header, blank, key, then the value's lines, then the blank line that ends the key.
  ASSERT_GT(lines.size(), 40u) << "1001 bytes take many lines";
  EXPECT_EQ(0u, lines[3].find("\"Blob\"=hex:00,07,0e,15,")) << lines[3];
  // Starts at the value's first line and leaves out the closing blank one. The limit of 80
  // includes the comma and the backslash at the end.
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_LE(lines[i].size(), 80u);
    if (i > 3) {
      EXPECT_EQ("  ", lines[i].substr(0, 2));
    }
    // The closing blank line has the index size - 1, so the value's last line is at size - 2. That
    // line alone must end without a comma and backslash, or the reader would take the next line as
    // more data.
    const bool last = i + 2 == lines.size();
    EXPECT_EQ(!last, lines[i].size() >= 2 && lines[i].substr(lines[i].size() - 2) == ",\\");
  }
  EXPECT_EQ("", lines.back());

  std::uint32_t type;
  std::string back;
  ASSERT_TRUE(Query(key, "Blob", &type, &back));
  EXPECT_EQ(data, back);
}

TEST_F(RegistryStore, WritingNeverCreatesAKey) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"1\"\n\n";
  WriteFile(store, text);
  // Full access on an existing parent is not enough: a key that is not in the file does not open.
  EXPECT_EQ(0u, Open(kLocalMachine, "Software\\Acme\\New", kKeyAllAccess));

  // The key goes away between the open and the write: the write fails, nothing comes back.
  RegistryKey key = Open(kLocalMachine, "Software\\Acme", kKeyAllAccess);
  ASSERT_NE(0u, key);
  const std::string without = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n";
  WriteFile(store, without);
  // The handle is still open, but the write looks for its key in the file as it is now and does
  // not add a section for it.
  EXPECT_FALSE(SetRegistryValue(key, "v", kRegSz, "2", 2));
  EXPECT_EQ(without, ReadFile(store));

  // A store file that is missing holds no keys to write to.
  std::filesystem::remove(store);
  // Here the write may not bring the file back either.
  EXPECT_FALSE(SetRegistryValue(key, "v", kRegSz, "2", 2));
  EXPECT_FALSE(PathExists(store));
}

TEST_F(RegistryStore, AnImplicitParentGetsItsSectionBeforeItsFirstChild) {
  WriteFile(store,
            "REGEDIT4\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Acme\\App]\n\"a\"=\"1\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Acme\\Tools]\n");
  // The new section below is spelled Software\Acme, as in its child's line, and not in the
  // capitals used for this open.
  RegistryKey key = Open(kLocalMachine, "SOFTWARE\\ACME", kKeyAllAccess);
  ASSERT_NE(0u, key);
  ASSERT_TRUE(SetRegistryValue(key, "v", kRegDword, "\x05\0\0\0", 4));
  // The root gets a section of its own in the same way. It goes before the first section under
  // HKEY_LOCAL_MACHINE, which by now is the one just added for Acme, and leaves the section of the
  // other root where it is.
  RegistryKey root = Open(kLocalMachine, "", kKeyAllAccess);
  ASSERT_NE(0u, root);
  ASSERT_TRUE(SetRegistryValue(root, "r", kRegSz, "x", 2));
  EXPECT_EQ(
      "REGEDIT4\n\n"
      "[HKEY_CURRENT_USER\\Software]\n\n"
      "[HKEY_LOCAL_MACHINE]\n\"r\"=\"x\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=dword:00000005\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Acme\\App]\n\"a\"=\"1\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Acme\\Tools]\n\n",
      ReadFile(store));
}

TEST_F(RegistryStore, EveryCallSeesTheStoreAsItIsNow) {
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"1\"\n");
  RegistryKey key = Open(kLocalMachine, "Software\\Acme", kKeyAllAccess);
  ASSERT_NE(0u, key);
  // Another program changes the file while the handle is open.
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"2\"\n\"w\"=\"3\"\n");
  std::uint32_t type;
  std::string data;
  ASSERT_TRUE(Query(key, "v", &type, &data));
  EXPECT_EQ(Bytes("2"), data);
  // The write reads the file first and adds to what it finds; writing from a copy made at the open
  // would bring back "1" and lose "w".
  ASSERT_TRUE(SetRegistryValue(key, "x", kRegSz, "4", 2));
  EXPECT_EQ("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"2\"\n\"w\"=\"3\"\n"
            "\"x\"=\"4\"\n\n",
            ReadFile(store))
      << "the edit made between the calls is kept";
}

TEST_F(RegistryStore, AccessDecidesWhatAHandleMayDo) {
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"1\"\n");
  const std::string before = ReadFile(store);
  RegistryKey reading = Open(kLocalMachine, "Software\\Acme", kKeyRead);
  ASSERT_NE(0u, reading);
  EXPECT_FALSE(SetRegistryValue(reading, "v", kRegSz, "2", 2)) << "KEY_READ has no KEY_SET_VALUE";
  EXPECT_EQ(before, ReadFile(store));

  // 0x20006 contains the bit 0x2 for setting values but not the bit 0x1 for querying them, so this
  // handle can write and not read.
  RegistryKey writing = Open(kLocalMachine, "Software\\Acme", 0x20006 /* KEY_WRITE */);
  ASSERT_NE(0u, writing);
  std::uint32_t type;
  std::string data;
  EXPECT_FALSE(Query(writing, "v", &type, &data)) << "KEY_WRITE has no KEY_QUERY_VALUE";
  EXPECT_TRUE(SetRegistryValue(writing, "v", kRegSz, "2", 2));
  // Two handles on one key share nothing but the file, so the reader sees the other's write at
  // once.
  ASSERT_TRUE(Query(reading, "v", &type, &data));
  EXPECT_EQ(Bytes("2"), data);
}

TEST_F(RegistryStore, HandlesAreSmallNonZeroAndFreedOnClose) {
  WriteFile(store,
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"w\"=\"2\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"1\"\n");
  // Opened without the fixture's Open, because this test closes its handles itself.
  RegistryKey a = OpenRegistryKey(kLocalMachine, "Software\\Acme", kKeyRead);
  RegistryKey b = OpenRegistryKey(kLocalMachine, "Software", kKeyRead);
  ASSERT_NE(0u, a);
  ASSERT_NE(0u, b);
  EXPECT_NE(a, b);
  std::uint32_t type;
  std::string data;
  EXPECT_TRUE(Query(a, "v", &type, &data));
  CloseRegistryKey(a);
  EXPECT_FALSE(Query(a, "v", &type, &data)) << "a closed handle names nothing";
  EXPECT_FALSE(Query(0, "v", &type, &data));
  EXPECT_FALSE(SetRegistryValue(0, "v", kRegSz, "2", 2));
  CloseRegistryKey(0);  // ignored

  RegistryKey c = OpenRegistryKey(kLocalMachine, "Software\\Acme", kKeyRead);
  // A number kept after its close can therefore come to name a different key. Callers must forget
  // a handle once they have closed it.
  EXPECT_EQ(a, c) << "the freed entry is used again";
  EXPECT_TRUE(Query(c, "v", &type, &data));
  EXPECT_TRUE(Query(b, "w", &type, &data)) << "b still names its own key";
  // "v" belongs to Software\Acme, so finding it here would mean that the reuse had mixed up the
  // two entries.
  EXPECT_FALSE(Query(b, "v", &type, &data));
  CloseRegistryKey(b);
  CloseRegistryKey(c);
}

TEST_F(RegistryStore, WriteBackLeavesNoTemporaryFileAndKeepsTheFileMode) {
  WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n");
  // A mode that a newly created file would hardly get by default, so a write that replaced the
  // file without copying its mode would show.
  chmod(store.c_str(), 0640);
  RegistryKey key = Open(kLocalMachine, "Software\\Acme", kKeyAllAccess);
  // The four bytes of the loop counter serve as the DWORD. Several writes in a row would also
  // expose leftovers that pile up.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SetRegistryValue(key, "v", kRegDword, &i, 4));
  EXPECT_EQ(std::vector<std::string>{"registry.reg"}, FolderEntries());
  struct stat st;
  ASSERT_EQ(0, stat(store.c_str(), &st));
  // The mask drops the file type and leaves the permission bits with setuid, setgid and sticky.
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// The store's folder refuses new files (the store itself could be written in place): the
// write fails and the store keeps its old text. Root ignores permissions, so then a child
// process does the write as "nobody".
TEST_F(RegistryStore, AStoreThatCannotBeWrittenStaysAsItWas) {
  const std::string before =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"old\"\n";
  WriteFile(store, before);
  // Returns a small number and makes no assertions, because it may run in a child process that can
  // report only an exit status. 0 is the wanted outcome: the key opens and the write is refused.
  auto attemptWrite = [&]() -> int {
    RegistryKey key = OpenRegistryKey(kLocalMachine, "Software\\Acme", kKeyAllAccess);
    if (key == 0) return 1;
    const bool written = SetRegistryValue(key, "v", kRegSz, "new", 4);
    CloseRegistryKey(key);
    return written ? 2 : 0;
  };
  if (geteuid() != 0) {
    // Without write permission on the folder no file can be created or renamed in it, while the
    // store can still be read.
    chmod(scratch.path().c_str(), 0555);
    EXPECT_EQ(0, attemptWrite());
    // Given back so that the scratch folder can be emptied and removed.
    chmod(scratch.path().c_str(), 0700);
  } else {
    // Other users may enter and read the folder but not create files in it.
    chmod(scratch.path().c_str(), 0755);
    chmod(store.c_str(), 0666);  // only the folder stands in the way
    // Only the child gives up its rights, since a process that has dropped root this way cannot
    // take it back for the remaining tests.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group has to change first: after setuid the process may no longer do it. 3 lies
      // outside the results of attemptWrite, so a failed switch is not taken for a failed write.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      // _exit ends the child at once, without the exit handlers and buffered output it inherited
      // from the test program.
      _exit(attemptWrite());
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(3, WEXITSTATUS(status)) << "could not become an unprivileged user";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the key did not open, 2: the write succeeded";
  }
  EXPECT_EQ(before, ReadFile(store));
  EXPECT_EQ(std::vector<std::string>{"registry.reg"}, FolderEntries());
}

TEST_F(RegistryStore, InjectedFaultsFailEachKindOfCallAndChangeNothing) {
  const std::string before =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n\"v\"=\"old\"\n";
  WriteFile(store, before);
  // Opened before any fault is armed, so this open is not counted.
  RegistryKey key = Open(kLocalMachine, "Software\\Acme", kKeyAllAccess);
  ASSERT_NE(0u, key);
  std::uint32_t type;
  std::string data;

  // Counting starts when the fault is armed: the first open passes, the second fails, and the
  // third passes again because the fault fires once.
  ArmFault(FaultKind::RegistryOpen, 2);
  EXPECT_NE(0u, Open(kLocalMachine, "Software\\Acme"));
  EXPECT_EQ(0u, Open(kLocalMachine, "Software\\Acme")) << "the second open fails";
  EXPECT_TRUE(FaultFired(FaultKind::RegistryOpen));
  EXPECT_NE(0u, Open(kLocalMachine, "Software\\Acme"));

  ArmFault(FaultKind::RegistryQuery, 1);
  EXPECT_FALSE(Query(key, "v", &type, &data));
  EXPECT_TRUE(FaultFired(FaultKind::RegistryQuery));
  EXPECT_TRUE(Query(key, "v", &type, &data));

  // A persistent fault refuses every write from the first on, and the refused calls are counted
  // too.
  ArmFault(FaultKind::RegistrySet, 1, /*persistent=*/true);
  EXPECT_FALSE(SetRegistryValue(key, "v", kRegSz, "new", 4));
  EXPECT_FALSE(SetRegistryValue(key, "w", kRegSz, "new", 4));
  EXPECT_EQ(2u, FaultCallCount(FaultKind::RegistrySet));
  EXPECT_EQ(before, ReadFile(store));
  EXPECT_EQ(std::vector<std::string>{"registry.reg"}, FolderEntries());
  // The persistent fault would otherwise also refuse the last write, which shows that the handle
  // and the store still work after the failures.
  DisarmFaults();
  EXPECT_TRUE(SetRegistryValue(key, "v", kRegSz, "new", 4));
}

// Does not use the fixture, so the settings are emptied by hand at the end; they belong to the
// process and would carry over into later tests.
TEST(PosixSettings, FolderPathsComeFromTheSettings) {
  SetWindowsFolderPath("C:\\WINDOWS");
  SetSystemFolderPath("C:\\WINDOWS\\SYSTEM32");
  EXPECT_EQ("C:\\WINDOWS", WindowsFolderPath());
  EXPECT_EQ("C:\\WINDOWS\\SYSTEM32", SystemFolderPath());
  SetRegistryStorePath("/tmp/some.reg");
  EXPECT_EQ("/tmp/some.reg", RegistryStorePath());
  SetWindowsFolderPath("");
  SetSystemFolderPath("");
  SetRegistryStorePath("");
}

}  // namespace
