// What administrators are given: the run-options section behind feature bit 5 and how the
// container splits the first text block, the codes of /exitcodes:msi, the help box's text
// with the program's own name, the install path of --install-path, and the programs that hold
// a file open.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/held_files.h"
#include "messages/diagnostics.h"
#include "format/branding.h"
#include "format/message_numbers.h"
#include "format/run_options.h"
#include "maker/planning/install_path.h"
#include "maker/writers/container_writer.h"
#include "platform/file_holders.h"
#include "platform/posix/posix_settings.h"
#include "platform/stand_ins.h"
#include "shell/command_line.h"
#include "shell/exit_codes.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// A section is the four letters VRUN, a byte that must be 1 and a byte holding the choice, six
// bytes in all. The writer's output is pinned byte for byte, then read back, so that writer and
// reader can't drift apart together.
TEST(RunOptionsSection, LayoutAndEveryMalformedSectionIsRefused) {
  const std::string ask = WriteRunOptionsSection({true});
  EXPECT_EQ(std::string("VRUN\x01\x01", 6), ask);
  // The length is given because the last byte is a NUL, where a string built from the bare literal
  // would end after five bytes.
  EXPECT_EQ(std::string("VRUN\x01\x00", 6), WriteRunOptionsSection({false}));
  RunOptions read;
  ASSERT_TRUE(ReadRunOptionsSection(ask, &read));
  EXPECT_TRUE(read.askFirst);
  // In turn: one byte short, one byte long, a wrong letter in the tag, 2 where the 1 belongs, the
  // choice bytes 2 and 0x81, and nothing at all. The choice byte has to be exactly 0 or 1; 0x81
  // shows that testing its lowest bit would not do.
  for (const std::string& bad : {std::string("VRUN\x01", 5), ask + "x", std::string("VRUX\x01\x01", 6),
                                 std::string("VRUN\x02\x01", 6), std::string("VRUN\x01\x02", 6),
                                 std::string("VRUN\x01\x81", 6), std::string()}) {
    // A new object each round, so that a refused section which still set the choice would show up
    // here.
    RunOptions untouched;
    EXPECT_FALSE(ReadRunOptionsSection(bad, &untouched));
    EXPECT_FALSE(untouched.askFirst);
  }
}

// Builds a container around a chosen first text and feature bits and opens it, so that the tests
// can read the outcome from the global Container.
class RunOptionsContainerTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  // The container is closed while the scratch folder still exists, since members are destroyed
  // only after TearDown.
  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }
  // The first text and the bits are independent on purpose: a test can set a bit without its
  // section, or pass a section without its bit. The result is what opening returned, 0 for
  // success.
  MessageNumber Open(const std::string& firstText, std::uint32_t features) {
    ContainerContents contents;
    contents.firstText = firstText;
    contents.description = "notes";
    contents.script = "script bytes";
    contents.features = features;
    return OpenBuiltContainer(scratch, contents);
  }
};

// The bits say what the first text must hold. With the run-options bit the section has to be its
// very end, and what stands before it has to be the branding announced by the other bit, or
// nothing. Without any bit the text is not examined, so a section in it has no effect.
TEST_F(RunOptionsContainerTest, TheSectionEndsTheFirstTextBehindItsBitAfterTheBranding) {
  const std::string brand = WriteBrandingBlock({"", "Lab", ""});
  const std::string ask = WriteRunOptionsSection({true});
  const std::uint32_t both = kFeatureBranding | kFeatureRunOptions;
  const struct {
    const char* what;
    std::string firstText;
    std::uint32_t features;
    MessageNumber result;
    bool askFirst, branded;
  } cases[] = {
      {"the section alone", ask, kFeatureRunOptions, 0, true, false},
      {"branding, then the section", brand + ask, both, 0, true, true},
      {"a section that asks nothing", WriteRunOptionsSection({false}), kFeatureRunOptions, 0, false, false},
      {"the section without its bit: read past", ask, 0, 0, false, false},
      {"branding and section with only the branding bit", brand + ask, kFeatureBranding, kMsgPatchBroken, false,
       false},
      {"the section before the branding", ask + brand, both, kMsgPatchBroken, false, false},
      {"the bit without a section", brand, both, kMsgPatchBroken, false, false},
      {"a byte before the section", "x" + ask, kFeatureRunOptions, kMsgPatchBroken, false, false},
      {"an empty first text with the bit", "", kFeatureRunOptions, kMsgPatchBroken, false, false},
      {"a damaged section", std::string("VRUN\x01\x04", 6), kFeatureRunOptions, kMsgPatchBroken, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.result, Open(c.firstText, c.features));
    // A refused container has no contents worth comparing.
    if (c.result != 0) continue;
    EXPECT_EQ(c.askFirst, Container.runOptions.askFirst);
    EXPECT_EQ(c.branded, Container.branded);
    if (c.branded) {
      EXPECT_EQ("Lab", Container.branding.vendor);
    }
    // The script follows the first text and the description "notes", which is 5 bytes. For the
    // section alone that is 6 + 5 = 11, so splitting the text must not shift the script.
    EXPECT_EQ(c.firstText.size() + 5, Container.scriptStart);
  }
}

// Several results share one code, and one number can have two: the flag for a lock that was waited
// out decides between 1618 and 1603.
TEST(MsiExitCodes, EveryResultHasTheCodeTheDocumentsGive) {
  const struct {
    int code;
    bool lockWaitedOut;
    int msi;
  } cases[] = {
      {0, false, 0},
      {kMsgRestartPending, false, 3010},
      {kResultRestartAccepted, false, 1641},
      {kMsgStoppedByUser, false, 1602},
      {kMsgApplyDeclined, false, 1602},
      {kResultFolderLockBusy, true, 1618},
      {kMsgReplacementInUse, false, 1603},  // the same number without the lock: a file in use
      {kMsgPatchBroken, false, 1620},
      {kMsgCrcMismatch, false, 1620},
      {kExitStartupFailure, false, 1620},
      {kMsgRequiredFileFailed, false, 1642},
      {kMsgInstallPathNotFound, false, 1642},
      {kExitLogFileFailure, false, 1622},
      {kMsgDiskFull, false, 1603},
      {kMsgTemporaryDiskFull, false, 1603},
      {kMsgStructureError, false, 1603},
      {kMsgRegistryAccessFailed, false, 1603},
      {kMsgSourceUnreadable, false, 1603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.msi, MsiExitCode(c.code, c.lockWaitedOut));
  }
}

// The name is what follows the last separator, and a slash, a backslash and a drive's colon all
// count: "D:/x/y.exe" gives "y.exe", "C:update.exe" gives "update.exe". The search has to step
// over double-byte characters whole.
TEST(HelpBoxText, NamesTheProgramByItsOwnFileNameAndEverySwitch) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Downloads\\Acme-Update.exe", "Acme-Update.exe"},
      {"Acme-Update.exe", "Acme-Update.exe"},
      {"D:/x/y.exe", "y.exe"},
      // 功 is A5 5C: its trail byte is no separator.
      {"C:\\\xA5\x5C.exe", "\xA5\x5C.exe"},
      {"C:update.exe", "update.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string text = HelpBoxText(c.path);
    // Cutting at the first " | " leaves the heading, the name and the first switch. Comparing that
    // piece whole catches any part of the folder left before the name.
    EXPECT_EQ(std::string("\xA5\xCE\xAA\x6B : ") + c.name + " [/quiet", text.substr(0, text.find(" | ")));
  }
  const std::string text = HelpBoxText("a.exe");
  for (const char* sw : {"/quiet", "/passive", "/norestart", "/forcerestart", "/log", "/check", "/exitcodes:msi",
                         "/closeapps", "/?"})
    EXPECT_NE(std::string::npos, text.find(std::string("\r\n") + sw + " ")) << sw << " has no line of its own";
  // Looked for with a space on both sides, because it doesn't begin a line as the switches above
  // do.
  EXPECT_NE(std::string::npos, text.find(" /help ")) << "/help is on the line of /?";
}

// The text is split at its last colon, so "HKCU\Software\C:\Path:Dir" has the key
// "Software\C:\Path" and the value "Dir". An empty value name is accepted. A missing or unknown
// root, a missing colon, an empty key and a key ending in a backslash are refused.
TEST(InstallPath, RegistryLocationsFromTheirText) {
  const struct {
    const char* text;
    bool ok;
    std::uint32_t root;
    const char* key;
    const char* value;
  } cases[] = {
      {"HKLM\\Software\\Acme\\App:InstallDir", true, 0x80000002u, "Software\\Acme\\App", "InstallDir"},
      {"HKEY_LOCAL_MACHINE\\Software\\Acme:Home", true, 0x80000002u, "Software\\Acme", "Home"},
      {"hkcu\\Software\\Acme:", true, 0x80000001u, "Software\\Acme", ""},
      {"HKCU\\Software\\C:\\Path:Dir", true, 0x80000001u, "Software\\C:\\Path", "Dir"},
      {"Software\\Acme:Dir", false, 0, "", ""},
      {"HKLM\\Software\\Acme", false, 0, "", ""},
      {"HKLM:Dir", false, 0, "", ""},
      {"HKXX\\Software:Dir", false, 0, "", ""},
      {"HKLM\\:Dir", false, 0, "", ""},
      {"HKLM\\Software\\:Dir", false, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptLocation location;
    std::string error;
    ASSERT_EQ(c.ok, InstallPathLocation(c.text, &location, &error)) << error;
    if (!c.ok) {
      // The refusal has to show the user the form that is expected.
      EXPECT_NE(std::string::npos, error.find("ROOT\\KEY:VALUE")) << error;
      continue;
    }
    EXPECT_EQ(kRegistryPath, location.kind);
    EXPECT_EQ(c.root, location.rootKey);
    EXPECT_EQ(c.key, location.subKey);
    EXPECT_EQ(c.value, location.valueName);
  }
}

// The child is replaced twice, by the shell and then by "sleep", but keeps its process id and
// descriptor 3. That is why the id from fork can be compared with the holder's.
TEST(ProgramsHolding, AProcessWithTheFileOpenIsNamed) {
  ScratchFolder scratch;
  const std::string path = scratch / "held.dll";
  const std::string other = scratch / "free.dll";
  WriteFile(path, "held");
  WriteFile(other, "free");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The holder: the file open on a descriptor, then the program "sleep" in its place.
    execl("/bin/sh", "sh", "-c", "exec 3<\"$0\"; exec sleep 30", path.c_str(), nullptr);
    // Reached only if the shell could not be started. It ends the child at once, so that the copy
    // of the test program doesn't go on running tests.
    _exit(127);
  }
  // Until the shell has become "sleep", a bounded time.
  std::vector<FileHolder> holders;
  // At most 250 looks 20 ms apart, about 5 seconds. The name is checked too, since the file may
  // already be open while the process is still the shell.
  for (int i = 0; i < 250 && (holders.empty() || holders[0].name != "sleep"); ++i) {
    usleep(20000);
    holders = ProgramsHolding({path});
  }
  // The child is ended before the checks, because a failing ASSERT leaves the test at once.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(1u, holders.size());
  EXPECT_EQ(static_cast<std::uint32_t>(child), holders[0].processId);
  EXPECT_EQ("sleep", holders[0].name);
  EXPECT_TRUE(ProgramsHolding({other}).empty());
  EXPECT_TRUE(ProgramsHolding({scratch / "absent.dll"}).empty());
}

// A process that holds `path` open under the name "sleep", once the system names it.
pid_t StartHolder(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", "exec 3<\"$0\"; exec sleep 30", path.c_str(), nullptr);
    _exit(127);
  }
  // The same bound of about 5 seconds. The child is returned even if it was never seen, and the
  // caller's own checks then tell.
  for (int i = 0; i < 250; ++i) {
    const std::vector<FileHolder> holders = ProgramsHolding({path});
    if (!holders.empty() && holders[0].name == "sleep") break;
    usleep(20000);
  }
  return child;
}

// Returns once the process is gone and its descriptors are closed. Call it once for each child:
// after the wait, the system may give the id to another process.
void StopHolder(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Kept outside the fixture so that the plain function below can reach it; SetUp empties it for
// each test.
std::vector<std::string> Diagnostics;
void RecordDiagnostic(const std::string& line) { Diagnostics.push_back(line); }

// /closeapps: the holders of the script's files are logged and the run waits for them, a
// bounded time, before it changes anything; then it goes on as always.
class CloseAppsTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  void SetUp() override {
    FaultFreeTest::SetUp();
    // Done before the script, the target folder and the switch are set, so that it can't undo
    // them.
    ResetEngineState();
    Diagnostics.clear();
    SetDiagnosticSink(RecordDiagnostic);
    std::filesystem::create_directories(scratch / "app");
    WriteFile(scratch / "app/a.dll", "the old a.dll");
    // The old version in the script has to equal the file written above, or the patch would not
    // fit it.
    LoadScript(scratch, SingleGroupScript(Patched("a.dll", "the old a.dll", "the new a.dll, longer")));
    TargetFolder = scratch / "app";
    CloseHoldingPrograms = true;
  }
  // These settings are global and outlive the fixture, so they are put back here even for tests
  // that never changed them.
  void TearDown() override {
    CloseHoldingPrograms = false;
    SetPausesSkipped(false);
    SetDiagnosticSink(nullptr);
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }
  // Each line keeps its own line end, so a search can't match across two log lines.
  std::string Log() const {
    std::string all;
    for (const std::string& line : recorder->lines) all += line + "\n";
    return all;
  }
};

TEST_F(CloseAppsTest, TheHolderIsNamedAndTheRunGoesOnOnceItHasClosed) {
  const pid_t holder = StartHolder(scratch / "app/a.dll");
  // The holder "closes" at the first pump after it was asked to.
  bool stopped = false;
  // ApplyRun blocks this thread, so the holder can only be closed from inside the run. The
  // callback waits for the first diagnostic, which is the request to close, and the flag keeps the
  // process from being stopped twice.
  recorder->onPump = [&] {
    if (stopped || Diagnostics.empty()) return;
    StopHolder(holder);
    stopped = true;
  };
  ASSERT_EQ(0, ApplyRun());
  // If the request never came, the holder is still running and is stopped here.
  if (!stopped) StopHolder(holder);
  EXPECT_TRUE(stopped) << "the holder was never asked to close";
  const std::string name = "sleep (process " + std::to_string(holder) + ")";
  EXPECT_NE(std::string::npos, Log().find(name)) << Log();
  EXPECT_EQ("the new a.dll, longer", ReadFile(scratch / "app/a.dll"));
  ASSERT_FALSE(Diagnostics.empty());
  EXPECT_EQ("/closeapps: asking " + name + " to close", Diagnostics[0]);
  // The wait ended because the holder closed, not because time ran out.
  for (const std::string& line : Diagnostics) EXPECT_EQ(std::string::npos, line.find("still holding")) << line;
}

TEST_F(CloseAppsTest, AHolderThatStaysIsWaitedForABoundedTime) {
  const pid_t holder = StartHolder(scratch / "app/a.dll");
  SetPausesSkipped(true);  // the wait's pauses pass at once; its bound is the number of looks
  int looks = 0;
  recorder->onPump = [&] { ++looks; };
  const MessageNumber r = ApplyRun();
  StopHolder(holder);
  EXPECT_EQ(0, r) << "Linux lets a held file be replaced: the run goes on";
  // One look for every 250 ms of the wait. It is a lower bound because pumps elsewhere in the run
  // are counted too.
  EXPECT_GE(looks, static_cast<int>(kCloseAppsWaitMilliseconds / 250));
  bool stillHolding = false;
  for (const std::string& line : Diagnostics) stillHolding = stillHolding || line.find("still holding files after the wait: sleep") != std::string::npos;
  EXPECT_TRUE(stillHolding);
}

// The holder is just as real as in the other tests, but with the switch off it is neither logged
// nor asked, and the run succeeds while the file is held.
TEST_F(CloseAppsTest, WithoutTheSwitchNothingIsAsked) {
  CloseHoldingPrograms = false;
  const pid_t holder = StartHolder(scratch / "app/a.dll");
  const MessageNumber r = ApplyRun();
  StopHolder(holder);
  EXPECT_EQ(0, r);
  EXPECT_EQ(std::string::npos, Log().find("sleep (process")) << Log();
  EXPECT_TRUE(Diagnostics.empty());
}

}  // namespace
