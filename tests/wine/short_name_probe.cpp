// short_name_probe PATH...: prints GetShortPathNameA's result for every PATH, one a line
// ("short <name>", or "failed <error>"), so that a test compares with the system's own short
// names instead of guessing their form.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char buffer[MAX_PATH * 2] = {};
    const DWORD length = GetShortPathNameA(argv[i], buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
      std::printf("failed %lu\n", static_cast<unsigned long>(GetLastError()));
    else
      std::printf("short %s\n", buffer);
  }
  std::fflush(stdout);
  return 0;
}
