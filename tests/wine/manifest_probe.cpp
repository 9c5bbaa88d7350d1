// manifest_probe EXE: what the system's own manifest reader makes of EXE's application manifest
// (resource 1 of type 24). Prints "run-level N" (1 asInvoker, 2 highestAvailable, 3
// requireAdministrator), "ui-access N" and a line "os {GUID}" per supportedOS entry, then exits
// with 0; exits with 1 after a line "no activation context ERROR" when the manifest is missing
// or not understood.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void PrintGuid(const GUID& g) {
  std::printf("os {%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}\n",
              static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
              g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: manifest_probe EXE\n");
    return 2;
  }
  ACTCTXA request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = argv[1];
  request.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE context = CreateActCtxA(&request);
  if (context == INVALID_HANDLE_VALUE) {
    std::printf("no activation context %lu\n", GetLastError());
    return 1;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  SIZE_T size = 0;
  if (QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level,
                   sizeof level, &size)) {
    std::printf("run-level %d\nui-access %lu\n", static_cast<int>(level.RunLevel), level.UiAccess);
  } else {
    std::printf("no run level %lu\n", GetLastError());
  }
  // Room for far more entries than a manifest holds.
  alignas(8) BYTE buffer[4096];
  if (QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, buffer,
                   sizeof buffer, &size)) {
    // Two layouts are in use: the elements of 20 bytes that the headers here declare, and
    // those of 32 bytes after an 8-byte count that newer systems (and Wine) write, each with a
    // maximum version tested at its end. The size returned tells them apart.
    DWORD count = 0;
    std::memcpy(&count, buffer, sizeof count);
    std::size_t first = 4, step = sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
    if (size == 8 + 32 * std::size_t{count}) first = 8, step = 32;
    else if (size != 4 + step * count) std::printf("compatibility information of %lu bytes\n", static_cast<unsigned long>(size));
    for (DWORD k = 0; k < count && first + step * (k + 1) <= size; ++k) {
      COMPATIBILITY_CONTEXT_ELEMENT element;
      std::memcpy(&element, buffer + first + step * k, sizeof element);
      if (element.Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) PrintGuid(element.Id);
    }
  } else {
    std::printf("no compatibility information %lu\n", GetLastError());
  }
  ReleaseActCtx(context);
  std::fflush(stdout);
  return 0;
}
