// Which file a name reaches, and why a call failed: what the engine needs to tell two
// spellings of one file apart (a letter case, a short 8.3 alias) and to name a failure's cause.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "platform/win32/below_root_win32.h"  // IsNtFamily
#include "platform/win32/names_win32.h"

namespace {

// The text after the last separator (a one-byte character, never a trail byte).
std::string LastComponent(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size();) {
    const bool lead = IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size();
    if (!lead && (path[i] == '\\' || path[i] == '/')) start = i + 1;
    i += lead ? 2 : 1;
  }
  return path.substr(start);
}

// Eight hex digits. Not snprintf: the C library's formatter would be a tenth of the program.
void AppendHex(std::string* out, DWORD value) {
  for (int shift = 28; shift >= 0; shift -= 4) out->push_back("0123456789abcdef"[(value >> shift) & 0xF]);
}

}  // namespace

std::string FileIdentity(const char* path) {
  // No access asked: the metadata can be read whoever holds the file, however they share it.
  // The 9x family knows no delete sharing and refuses the flag.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (IsNtFamily()) share |= FILE_SHARE_DELETE;
  const HANDLE file = CreateFileN(path, 0, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  // A file system that numbers no files gives index 0: nothing to compare by. A file with
  // hard links has names that are entries of their own, each moved without the others.
  if (!known || (info.nFileIndexHigh == 0 && info.nFileIndexLow == 0) || info.nNumberOfLinks > 1) return "";
  std::string identity;
  AppendHex(&identity, info.dwVolumeSerialNumber);
  identity += ':';
  AppendHex(&identity, info.nFileIndexHigh);
  AppendHex(&identity, info.nFileIndexLow);
  return identity;
}

bool LongNameOf(const char* path, std::string* longName) {
  std::string full;
  const DWORD length = QueryPathN(PathQuery::Long, path, MAX_PATH * 2, &full);
  if (length > 0 && length < MAX_PATH * 2) {
    *longName = LastComponent(full);
    if (!longName->empty()) return true;
  }
  // Without it (or where a folder above cannot be listed, which it needs), the listing's own
  // name of the entry, which needs only its own folder; a wildcard would list others.
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '*' || *p == '?') return false;
  FoundEntry found;
  const HANDLE search = FindFirstFileN(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  *longName = found.name;
  return !longName->empty();
}

FailureCause LastFailureCause() {
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FailureCause::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FailureCause::NoRights;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureCause::DiskFull;
    default:
      return FailureCause::Other;
  }
}

namespace {

// The security calls, looked up rather than imported: the 9x family's advapi32 keeps no
// owners, and a missing export would keep the program from starting there.
struct SecurityCalls {
  using GetFileSecurityCall = BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
  using GetFileSecurityWideCall = BOOL(WINAPI*)(LPCWSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
  using GetOwnerCall = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, PSID*, LPBOOL);
  using OpenProcessTokenCall = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using GetTokenInformationCall = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  using EqualSidCall = BOOL(WINAPI*)(PSID, PSID);
  GetFileSecurityCall getFileSecurity = nullptr;
  GetFileSecurityWideCall getFileSecurityWide = nullptr;  // for UTF-8 names (names_win32.h)
  GetOwnerCall getOwner = nullptr;
  OpenProcessTokenCall openProcessToken = nullptr;
  GetTokenInformationCall getTokenInformation = nullptr;
  EqualSidCall equalSid = nullptr;
  bool complete = false;
};

const SecurityCalls& Security() {
  static SecurityCalls calls;
  static bool looked = false;
  if (!looked) {
    looked = true;
    const HMODULE advapi = GetModuleHandleA("advapi32.dll");
    if (advapi != nullptr) {
      const auto find = [advapi](const char* name) { return reinterpret_cast<void*>(GetProcAddress(advapi, name)); };
      calls.getFileSecurity = reinterpret_cast<SecurityCalls::GetFileSecurityCall>(find("GetFileSecurityA"));
      calls.getFileSecurityWide = reinterpret_cast<SecurityCalls::GetFileSecurityWideCall>(find("GetFileSecurityW"));
      calls.getOwner = reinterpret_cast<SecurityCalls::GetOwnerCall>(find("GetSecurityDescriptorOwner"));
      calls.openProcessToken = reinterpret_cast<SecurityCalls::OpenProcessTokenCall>(find("OpenProcessToken"));
      calls.getTokenInformation = reinterpret_cast<SecurityCalls::GetTokenInformationCall>(find("GetTokenInformation"));
      calls.equalSid = reinterpret_cast<SecurityCalls::EqualSidCall>(find("EqualSid"));
      calls.complete = calls.getFileSecurity && calls.getFileSecurityWide && calls.getOwner && calls.openProcessToken &&
                       calls.getTokenInformation && calls.equalSid;
    }
  }
  return calls;
}

// Room for security structures, aligned as they need.
using SecurityBuffer = std::vector<DWORD>;

// A token's information of one class, in a buffer of its own; empty when it cannot be read.
SecurityBuffer TokenInformation(const SecurityCalls& calls, HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD needed = 0;
  calls.getTokenInformation(token, what, nullptr, 0, &needed);
  if (needed == 0) return {};
  SecurityBuffer buffer((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
  if (!calls.getTokenInformation(token, what, buffer.data(), needed, &needed)) return {};
  return buffer;
}

}  // namespace

bool OwnedByThisAccount(const char* path) {
  if (!IsNtFamily()) return true;
  const SecurityCalls& calls = Security();
  if (!calls.complete) return false;
  DWORD needed = 0;
  std::wstring wide;
  if (Utf8Names() && !WideNameOf(path, &wide)) return false;
  const auto ownerOf = [&](SecurityBuffer* descriptor, DWORD size) {
    void* data = descriptor != nullptr ? descriptor->data() : nullptr;
    return Utf8Names() ? calls.getFileSecurityWide(wide.c_str(), OWNER_SECURITY_INFORMATION, data, size, &needed)
                       : calls.getFileSecurity(path, OWNER_SECURITY_INFORMATION, data, size, &needed);
  };
  if (!ownerOf(nullptr, 0) && needed == 0) {
    // A volume that keeps no security (FAT) has no owner to tell: anyone may change anything.
    const DWORD error = GetLastError();
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
  }
  SecurityBuffer descriptor((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!ownerOf(&descriptor, needed) ||
      !calls.getOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr)
    return false;
  HANDLE token = nullptr;
  if (!calls.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const SecurityBuffer user = TokenInformation(calls, token, TokenUser);
  const SecurityBuffer newObjects = TokenInformation(calls, token, TokenOwner);
  CloseHandle(token);
  bool ours = false;
  if (!user.empty()) ours = calls.equalSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) != 0;
  if (!ours && !newObjects.empty())
    ours = calls.equalSid(owner, reinterpret_cast<const TOKEN_OWNER*>(newObjects.data())->Owner) != 0;
  return ours;
}
