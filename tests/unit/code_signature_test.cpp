// Signed program files: the container ends before the certificate table that a code signature
// appends (less the zero padding the signing tool put before it), and every file without a
// usable table is read from its very end as before. The files are minimal PE images built
// here, with containers from the maker's writer.
#include <cstring>

#include "container/code_signature.h"
#include "container/container.h"
#include "maker/writers/container_writer.h"
#include "test_support.h"

namespace {

constexpr std::uint32_t kPeOffset = 0x40;
constexpr std::uint32_t kCoff = kPeOffset + 4;
constexpr std::uint32_t kOptional = kCoff + 20;
constexpr std::uint32_t kHeadersSize = 0x200;  // SizeOfHeaders; the one section follows
constexpr std::uint32_t kSectionSize = 0x200;

// What the minimal image looks like: a DOS header pointing at the PE headers, one section of
// code-like bytes, and optionally a COFF symbol table or bytes the headers do not describe.
struct Pe {
  bool plus = false;               // PE32+ instead of PE32
  std::uint32_t rvaCount = 16;     // NumberOfRvaAndSizes
  std::uint16_t optionalSize = 0;  // SizeOfOptionalHeader; 0: the form's usual size
  std::uint16_t sections = 1;
  std::uint32_t symbolBytes = 0;   // a symbol and string table of zeros after the section
  std::string undescribed;         // bytes after everything the headers describe
};

Pe Plus() {
  Pe pe;
  pe.plus = true;
  return pe;
}

void Put16(std::string* f, std::size_t at, std::uint16_t v) { WriteLe16(reinterpret_cast<std::uint8_t*>(&(*f)[at]), v); }
void Put32(std::string* f, std::size_t at, std::uint32_t v) { WriteLe32(reinterpret_cast<std::uint8_t*>(&(*f)[at]), v); }

std::size_t SecurityEntryAt(const Pe& pe) { return kOptional + (pe.plus ? 112 : 96) + 4 * 8; }

std::string Image(const Pe& pe) {
  std::string f(kHeadersSize, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  Put32(&f, 0x3C, kPeOffset);
  std::memcpy(&f[kPeOffset], "PE\0\0", 4);
  const std::uint16_t optionalSize = pe.optionalSize != 0 ? pe.optionalSize : (pe.plus ? 240 : 224);
  Put16(&f, kCoff, pe.plus ? 0x8664 : 0x14C);
  Put16(&f, kCoff + 2, pe.sections);
  Put16(&f, kCoff + 16, optionalSize);
  Put16(&f, kOptional, pe.plus ? 0x20B : 0x10B);
  Put32(&f, kOptional + 60, kHeadersSize);
  Put32(&f, kOptional + (pe.plus ? 108 : 92), pe.rvaCount);
  const std::size_t section = kOptional + optionalSize;
  std::memcpy(&f[section], ".text", 5);
  Put32(&f, section + 16, kSectionSize);
  Put32(&f, section + 20, kHeadersSize);
  f += Pattern(kSectionSize, 11);
  if (pe.symbolBytes > 0) {
    const std::uint32_t symbols = pe.symbolBytes / 18;
    Put32(&f, kCoff + 8, static_cast<std::uint32_t>(f.size()));
    Put32(&f, kCoff + 12, symbols);
    f += std::string(symbols * 18, '\0');
    std::string strings(4 + 100, '\0');
    Put32(&strings, 0, static_cast<std::uint32_t>(strings.size()));
    f += strings;
  }
  return f + pe.undescribed;
}

void SetSecurityEntry(std::string* file, const Pe& pe, std::uint32_t offset, std::uint32_t size) {
  Put32(file, SecurityEntryAt(pe), offset);
  Put32(file, SecurityEntryAt(pe) + 4, size);
}

// A certificate table: one WIN_CERTIFICATE (length, revision 2.0, PKCS#7) and its bytes.
std::string Table(std::uint32_t size) {
  std::string t = Pattern(size, 12);
  if (size >= 8) {
    Put32(&t, 0, size);
    Put16(&t, 4, 0x0200);
    Put16(&t, 6, 0x0002);
  }
  return t;
}

// The image, zero bytes up to where the container must start so that it ends `padding`
// bytes before a multiple of 8, the container, `padding` zero bytes and a certificate table
// that the security entry points at: what a signing tool makes of an image with the
// container appended.
std::string Signed(const Pe& pe, const std::string& container, std::uint32_t padding) {
  std::string f = Image(pe);
  while ((f.size() + container.size() + padding) % 8 != 0) f += '\0';
  f += container + std::string(padding, '\0');
  SetSecurityEntry(&f, pe, static_cast<std::uint32_t>(f.size()), 1024);
  return f + Table(1024);
}

std::string ContainerOf(const std::string& script, bool deflate, std::uint32_t trailerReserved = 0,
                        bool integrityRecord = true) {
  ContainerContents contents;
  contents.script = script;
  contents.codec = deflate ? BodyCodec::kDeflate : BodyCodec::kStored;
  contents.trailerReserved = trailerReserved;
  contents.integrityRecord = integrityRecord;
  std::vector<std::uint8_t> container;
  std::string error;
  EXPECT_TRUE(BuildContainer(contents, &container, &error)) << error;
  return std::string(container.begin(), container.end());
}

class CodeSignatureTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;

  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  void UseProgramFile(const std::string& bytes) {
    const std::string path = scratch / "Patchname.exe";
    WriteFile(path, bytes);
    std::strcpy(ProgramPath, path.c_str());
  }

  std::string Extracted() {
    const std::uint32_t length = FileLength(Container.workingFile);
    std::string bytes(length, '\0');
    SeekFromStart(Container.workingFile, 0);
    if (length > 0) {
      EXPECT_TRUE(ReadBlock(Container.workingFile, &bytes[0], length));
    }
    return bytes;
  }
};

// Reading the trailer too few bytes before the table takes trailing zeros of the container
// (its trailerReserved of 0) for padding and gives D / 256, a header inside the real body;
// too many gives D * 256, a header inside the program's own bytes. Both must lose.
TEST_F(CodeSignatureTest, SignedFilesOpenAtTheContainerBeforeTheTable) {
  struct Case {
    std::string what;
    Pe pe;
    std::string script;
    bool deflate;
    std::uint32_t trailerReserved;
    std::uint32_t padding;
  };
  const std::string large = Pattern(40000, 1);  // D > 22016, so that D / 256 fits too
  const std::string tiny = "tiny";              // D < 200, so that D * 256 fits too
  Pe withSymbols;
  withSymbols.symbolBytes = 40000;
  Pe withTail;
  withTail.undescribed = std::string(65536, '\xFF');
  std::vector<Case> cases = {
      {"PE32, no padding, small body", Pe{}, "the script", true, 0, 0},
      {"PE32, no padding, large body", Pe{}, large, true, 0, 0},
      {"PE32+, 3 bytes of padding", Plus(), large, true, 0, 3},
      {"stored body, 5 bytes of padding", Pe{}, large, false, 0, 5},
      {"stored body, 1 byte of padding", Pe{}, std::string(30000, '\0'), false, 0, 1},
      {"trailerReserved not 0, 2 bytes of padding", Pe{}, large, true, 0xDEADBEEF, 2},
      // As the unstripped velumor.exe: its symbol table (zeros, which read as an empty stored
      // container) ends the program, after the sections.
      {"no padding, tiny body, a symbol table after the sections", withSymbols, tiny, true, 0, 0},
      // Bytes the headers do not describe: the header that D * 256 points at lies among them,
      // and reads as no container.
      {"no padding, tiny body, 64 KiB the headers do not describe", withTail, tiny, true, 0, 0},
  };
  for (std::uint32_t padding = 1; padding <= 7; ++padding)
    cases.push_back({"PE32, " + std::to_string(padding) + " bytes of padding, trailerReserved 0",
                     Pe{}, large, true, 0, padding});
  // Each case with our integrity record, which names the end, and without it, where the
  // reading of the candidates decides.
  for (bool record : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (record ? ", with the integrity record" : ", without the record"));
      const std::string file =
          Signed(c.pe, ContainerOf(c.script, c.deflate, c.trailerReserved, record), c.padding);
      UseProgramFile(file);
      ASSERT_EQ(0, OpenPatchContainer());
      EXPECT_TRUE(Extracted() == c.script);
      EXPECT_EQ(record, Container.bodyChecked);
      EXPECT_EQ(CertificateTable::AtEnd, ProgramContainerEnd.table);
      EXPECT_EQ(c.padding, ProgramContainerEnd.padding);
      EXPECT_EQ(file.size() - 1024 - c.padding, ProgramContainerEnd.end);
      ClosePatchContainer();
    }
}

// A program that carries 64 KiB of zeros its headers do not describe, signed with padding: read
// a byte too early, the trailer gives D * 256, a "header" among those zeros that reads as an
// empty stored container and lies further back than the real one. Only the integrity record
// tells the real end.
TEST_F(CodeSignatureTest, TheIntegrityRecordSettlesWhatTheReadingCannot) {
  Pe withZeros;
  withZeros.undescribed = std::string(65536, '\0');
  for (std::uint32_t padding = 1; padding <= 7; ++padding) {
    SCOPED_TRACE(std::to_string(padding) + " bytes of padding");
    const std::string file = Signed(withZeros, ContainerOf("tiny", true), padding);
    UseProgramFile(file);
    ASSERT_EQ(0, OpenPatchContainer());
    EXPECT_TRUE(Container.bodyChecked);
    EXPECT_EQ("tiny", Extracted());
    EXPECT_EQ(padding, ProgramContainerEnd.padding);
    ClosePatchContainer();
  }
}

TEST_F(CodeSignatureTest, FilesWithoutAUsableTableAreReadFromTheirEnd) {
  const std::string script = "the script";
  const std::string container = ContainerOf(script, true);
  const Pe pe;
  const std::string image = Image(pe);
  const std::uint32_t size = static_cast<std::uint32_t>(image.size() + container.size());
  auto withEntry = [&](std::string file, std::uint32_t offset, std::uint32_t tableSize) {
    SetSecurityEntry(&file, pe, offset, tableSize);
    return file;
  };
  auto withField = [&](std::string file, std::size_t at, std::uint32_t value, int bytes) {
    bytes == 2 ? Put16(&file, at, static_cast<std::uint16_t>(value)) : Put32(&file, at, value);
    return file;
  };
  Pe fewDirectories;
  fewDirectories.rvaCount = 4;
  Pe smallOptional;
  smallOptional.optionalSize = 100;
  std::string signedStub = Image(pe);
  SetSecurityEntry(&signedStub, pe, static_cast<std::uint32_t>(signedStub.size()), 1024);
  signedStub += Table(1024);

  struct Case {
    const char* what;
    std::string file;
    CertificateTable table;
    MessageNumber result;
  } cases[] = {
      {"not a PE file", "XY" + image.substr(2) + container, CertificateTable::NotPe, 0},
      {"a PE file with a zero security entry", image + container, CertificateTable::Absent, 0},
      // The entry beyond NumberOfRvaAndSizes covers the trailer; it is not one.
      {"fewer than 5 data directories",
       withEntry(Image(fewDirectories) + container, size - 16, 16), CertificateTable::Absent, 0},
      {"a signed stub with a container appended afterwards", signedStub + container,
       CertificateTable::NotAtEnd, 0},
      {"bytes after the table", Signed(pe, container, 0) + std::string(8, '\0'),
       CertificateTable::NotAtEnd, kMsgNotAPatchProgram},
      {"the table starts past the end of the file", withEntry(image + container, size + 8, 8),
       CertificateTable::OutsideFile, 0},
      {"offset + size past 4 GiB", withEntry(image + container, size - 16, 0xFFFFFFF8u),
       CertificateTable::OutsideFile, 0},
      {"a table of 4 bytes", withEntry(image + container + "\x01\x02\x03\x04", size, 4),
       CertificateTable::TooSmall, kMsgNotAPatchProgram},
      {"the table starts inside the headers", withEntry(image + container, 0x100, size - 0x100),
       CertificateTable::InHeaders, 0},
      {"the optional header too small for the security entry",
       withEntry(Image(smallOptional) + container, size - 16, 16), CertificateTable::NotPe, 0},
      {"the file ends inside the optional header", image.substr(0, kOptional + 100),
       CertificateTable::NotPe, kMsgNotAPatchProgram},
      {"a section table past the end of the file",
       withField(withEntry(image + container, size - 16, 16), kCoff + 2, 0xFFFF, 2),
       CertificateTable::NotPe, 0},
      {"e_lfanew past the end of the file", withField(image + container, 0x3C, 0x7FFFFFF0u, 4),
       CertificateTable::NotPe, 0},
      {"an unknown optional header magic",
       withField(withEntry(image + container, size - 16, 16), kOptional, 0x107, 2),
       CertificateTable::NotPe, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseProgramFile(c.file);
    EXPECT_EQ(c.result, OpenPatchContainer());
    EXPECT_EQ(c.table, ProgramContainerEnd.table);
    if (c.result == 0) {
      EXPECT_EQ(c.file.size(), ProgramContainerEnd.end);
      EXPECT_EQ(script, Extracted());
    }
    ClosePatchContainer();
  }
}

// Every read that finds the container's end in a signed file with padding (the headers, the
// bytes before the table, the section table, the candidates' headers and bodies) that fails
// makes the container unreadable: message 16.
TEST_F(CodeSignatureTest, AFailedReadWhileLookingForTheEndGives16) {
  Pe pe;
  pe.symbolBytes = 1000;
  UseProgramFile(Signed(pe, ContainerOf(Pattern(40000, 3), true), 5));
  const FileHandle file = OpenFileRead(ProgramPath);
  ASSERT_NE(0u, file);
  ContainerEnd found;
  DisarmFaults();
  ASSERT_TRUE(FindContainerEnd(file, FileLength(file), &found));
  CloseFile(file);
  const std::uint32_t reads = FaultCallCount(FaultKind::Read);
  EXPECT_GE(reads, 7u) << "DOS header, PE headers, tail, sections, string table, two candidates";
  for (std::uint32_t n = 1; n <= reads; ++n) {
    SCOPED_TRACE(n);
    ArmFault(FaultKind::Read, n);
    EXPECT_EQ(kMsgNotAPatchProgram, OpenPatchContainer());
    EXPECT_TRUE(FaultFired(FaultKind::Read));
    ClosePatchContainer();
    DisarmFaults();
  }
  EXPECT_EQ(0, OpenPatchContainer());
  EXPECT_EQ(5u, ProgramContainerEnd.padding);
}

}  // namespace
