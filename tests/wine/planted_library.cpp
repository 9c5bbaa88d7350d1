// Stands in for a DLL that someone put next to a program under a system DLL's name. Whenever it
// is loaded, its DllMain leaves a marker beside it (its own file name with ".ran" appended)
// that names the program it was loaded into, so a test can tell that it ran.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  lstrcatA(path, ".ran");
  const HANDLE marker =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return TRUE;
  char program[MAX_PATH + 2];
  DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
  if (programLength >= MAX_PATH) programLength = 0;
  program[programLength++] = '\n';
  SetFilePointer(marker, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(marker, program, programLength, &written, nullptr);
  CloseHandle(marker);
  return TRUE;
}
