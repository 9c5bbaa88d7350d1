// file_holder: plays the other program that has an installed file open, with plain Win32
// calls (nothing of velumor's own platform layer, so a fault there cannot hide itself).
//
//   file_holder hold ACCESS SHARE PATH   CreateFileA(PATH, OPEN_EXISTING) with ACCESS and
//                                        SHARE, prints "ready" and sleeps until it is killed
//                                        (300 s at most); "error N" and exit 1 if it fails
//   file_holder try ACCESS SHARE PATH    the same open, closed at once: "opened" or "error N"
//   file_holder read-only PATH           sets FILE_ATTRIBUTE_READONLY; prints "ok" or "error N"
//   file_holder attributes PATH          "read-only yes", "read-only no" or "error N"
//
// ACCESS is r, w, rw or 0 (no access); SHARE is a subset of "rwd" (read, write, delete
// sharing) or 0 (none).
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool ParseAccess(const char* text, DWORD* access) {
  if (std::strcmp(text, "0") == 0) *access = 0;
  else if (std::strcmp(text, "r") == 0) *access = GENERIC_READ;
  else if (std::strcmp(text, "w") == 0) *access = GENERIC_WRITE;
  else if (std::strcmp(text, "rw") == 0) *access = GENERIC_READ | GENERIC_WRITE;
  else return false;
  return true;
}

bool ParseShare(const char* text, DWORD* share) {
  *share = 0;
  if (std::strcmp(text, "0") == 0) return true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == 'r') *share |= FILE_SHARE_READ;
    else if (*p == 'w') *share |= FILE_SHARE_WRITE;
    else if (*p == 'd') *share |= FILE_SHARE_DELETE;
    else return false;
  }
  return *share != 0;
}

HANDLE Open(const char* accessText, const char* shareText, const char* path) {
  DWORD access = 0, share = 0;
  if (!ParseAccess(accessText, &access) || !ParseShare(shareText, &share)) {
    std::printf("bad access or share\n");
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) std::printf("error %lu\n", GetLastError());
  return h;
}

int Hold(const char* access, const char* share, const char* path) {
  const HANDLE h = Open(access, share, path);
  if (h == INVALID_HANDLE_VALUE) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  Sleep(300000);  // the test kills us long before
  CloseHandle(h);
  return 0;
}

int Try(const char* access, const char* share, const char* path) {
  const HANDLE h = Open(access, share, path);
  if (h == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(h);
  std::printf("opened\n");
  return 0;
}

int SetReadOnly(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(path, attributes | FILE_ATTRIBUTE_READONLY)) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

int Attributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  std::printf("read-only %s\n", (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = 2;
  if (argc == 5 && std::strcmp(argv[1], "hold") == 0) rc = Hold(argv[2], argv[3], argv[4]);
  else if (argc == 5 && std::strcmp(argv[1], "try") == 0) rc = Try(argv[2], argv[3], argv[4]);
  else if (argc == 3 && std::strcmp(argv[1], "read-only") == 0) rc = SetReadOnly(argv[2]);
  else if (argc == 3 && std::strcmp(argv[1], "attributes") == 0) rc = Attributes(argv[2]);
  else std::printf("usage: file_holder hold|try ACCESS SHARE PATH | read-only PATH | attributes PATH\n");
  std::fflush(stdout);
  return rc;
}
