// command_recorder: stands in for a web browser. Registered as the ".htm" open command, it
// appends the command line it was started with to commands.txt next to itself, one a line,
// and ends. Like a browser entering its message loop it first looks at its message queue:
// WinExec waits until the program it started is idle for input.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return 1;
  std::strcpy(slash + 1, "commands.txt");
  std::FILE* out = std::fopen(path, "ab");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n", GetCommandLineA());
  std::fclose(out);
  return 0;
}
