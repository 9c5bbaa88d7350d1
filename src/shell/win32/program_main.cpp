// Entry of velumor.exe: the start-up sequence from the program's own path to its exit code.
#include <windows.h>

#include "container/container.h"
#include "state/process_state.h"

namespace {

constexpr int kExitNormal = 0;
constexpr int kExitStartupFailure = 255;

int ProgramMain(HINSTANCE /*module*/, const char* /*commandLine*/) {
  GetModuleFileNameA(nullptr, ProgramPath, kPathCapacity);

  if (OpenPatchContainer() != 0) return kExitStartupFailure;

  ClosePatchContainer();  // closing the working file deletes it
  return kExitNormal;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return ProgramMain(instance, GetCommandLineA());
}
