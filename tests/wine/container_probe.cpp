// Win32 test helper: opens the patch container appended to its own program file, exactly as
// velumor.exe does at start-up, and prints what it found:
//
//   result N            OpenPatchContainer's message number; the lines below only for 0
//   L1 N / L2 N         the header's text block lengths
//   description HEX     the prepared description text (up to its terminator)
//   scriptStart N
//   script HEX          the working file from scriptStart to its end
//
// With --hold [PATH] it opens the container of PATH (default: its own file), prints the
// result and "ready", and sleeps with both files open until it is killed (60 s at most).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "container/container.h"
#include "state/process_state.h"

namespace {

void PrintHex(const char* label, const std::uint8_t* bytes, std::uint32_t count) {
  std::printf("%s ", label);
  for (std::uint32_t i = 0; i < count; ++i) std::printf("%02x", bytes[i]);
  std::printf("\n");
}

// Reads the working file from scriptStart to its end in chunks, so any script size works.
bool PrintScript() {
  const std::uint32_t length = FileLength(Container.workingFile);
  if (length == kFailedPosition || length < Container.scriptStart) return false;
  if (SeekFromStart(Container.workingFile, Container.scriptStart) != Container.scriptStart)
    return false;
  std::printf("script ");
  std::uint8_t buffer[1024];
  for (std::uint32_t left = length - Container.scriptStart; left > 0;) {
    const std::uint32_t n = left < sizeof buffer ? left : sizeof buffer;
    if (!ReadBlock(Container.workingFile, buffer, n)) return false;
    for (std::uint32_t i = 0; i < n; ++i) std::printf("%02x", buffer[i]);
    left -= n;
  }
  std::printf("\n");
  return true;
}

int Report() {
  const MessageNumber result = OpenPatchContainer();
  std::printf("result %d\n", result);
  if (result == 0) {
    std::printf("L1 %u\n", ReadLe16(Container.containerHeader + kFirstTextLengthOffset));
    std::printf("L2 %u\n", ReadLe16(Container.containerHeader + kDescriptionLengthOffset));
    PrintHex("description", reinterpret_cast<const std::uint8_t*>(Container.descriptionText),
             static_cast<std::uint32_t>(std::strlen(Container.descriptionText)));
    std::printf("scriptStart %u\n", Container.scriptStart);
    if (!PrintScript()) std::printf("script read failed\n");
  }
  std::fflush(stdout);
  ClosePatchContainer();
  return 0;
}

int Hold(const char* path) {
  if (path != nullptr) lstrcpynA(ProgramPath, path, kPathCapacity);
  std::printf("result %d\nready\n", OpenPatchContainer());
  std::fflush(stdout);
  Sleep(60000);  // the test kills us long before
  ClosePatchContainer();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GetModuleFileNameA(nullptr, ProgramPath, kPathCapacity);
  if (argc == 1) return Report();
  if (std::strcmp(argv[1], "--hold") == 0 && argc <= 3) return Hold(argc == 3 ? argv[2] : nullptr);
  std::printf("usage error\n");
  std::fflush(stdout);
  return 2;
}
