// Win32 implementation of the platform layer: each function is the one or two kernel calls
// with the flags that the patch engine relies on (share modes, creation dispositions,
// delete-on-close), and nothing more.
#include "platform/platform.h"
#include "platform/tool_platform.h"
#include "platform/utf8_text.h"
#include "platform/win32/below_root_win32.h"
#include "platform/win32/names_win32.h"

#include <windows.h>

#include <climits>
#include <cstdlib>

namespace {

constexpr UINT kBig5CodePage = 950;

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The core tests handles against 0, so the system's invalid value never leaves this file.
FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<FileHandle>(handle);
}

// Whole-string conversions with an explicit length, so NUL bytes inside the text (the
// description's line separators) pass through like any other character. Both return false
// when any character cannot be converted.
bool MultiToWide(UINT codePage, const char* text, std::size_t size, std::wstring* wide) {
  wide->clear();
  if (size == 0) return true;
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(size);
  const int needed =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (needed <= 0) return false;
  wide->resize(static_cast<std::size_t>(needed));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, &(*wide)[0],
                             needed) == needed;
}

bool WideToMulti(UINT codePage, const std::wstring& wide, std::string* text) {
  text->clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(wide.size());
  // UTF-8 takes neither flags nor a default-char report; for Big5 a substituted default
  // character, or a "best fit" look-alike, would silently change the text.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int needed = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                         nullptr, usedDefaultOut);
  if (needed <= 0 || usedDefault) return false;
  text->resize(static_cast<std::size_t>(needed));
  const int written = WideCharToMultiByte(codePage, flags, wide.data(), length, &(*text)[0],
                                          needed, nullptr, usedDefaultOut);
  return written == needed && !usedDefault;
}

bool Convert(UINT fromPage, UINT toPage, const char* text, std::size_t size,
             std::string* out) {
  std::wstring wide;
  return MultiToWide(fromPage, text, size, &wide) && WideToMulti(toPage, wide, out);
}

// Byte length of the character that starts at text[0], as the source encoding frames it;
// a cut-off character takes what is left.
std::size_t Big5CharLength(const char* text, std::size_t left) {
  const bool lead = IsDBCSLeadByteEx(kBig5CodePage, static_cast<BYTE>(text[0])) != 0;
  return lead && left >= 2 ? 2 : 1;
}

std::size_t Utf8CharLength(const char* text, std::size_t left) {
  const unsigned char b = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;  // ASCII, and stray continuation or invalid bytes stand alone
  if (b >= 0xC0 && b < 0xE0) length = 2;
  else if (b >= 0xE0 && b < 0xF0) length = 3;
  else if (b >= 0xF0 && b < 0xF8) length = 4;
  return length < left ? length : left;
}

// Converts the text and, on failure, finds the first character that does not convert by
// trying the characters one at a time (both encodings are stateless, so a character
// converts alone exactly when it converts in context).
bool ConvertText(UINT fromPage, UINT toPage, std::size_t (*charLength)(const char*, std::size_t),
                 const std::string& in, std::string* out, std::size_t* badOffset) {
  if (Convert(fromPage, toPage, in.data(), in.size(), out)) return true;
  out->clear();
  if (badOffset == nullptr) return false;
  std::size_t offset = 0;
  std::string piece;
  while (offset < in.size()) {
    const std::size_t length = charLength(in.data() + offset, in.size() - offset);
    if (!Convert(fromPage, toPage, in.data() + offset, length, &piece)) break;
    offset += length;
  }
  *badOffset = offset;
  return false;
}

}  // namespace

// Below a guarded root (below_root_win32.h) the folders on the way are checked and held first,
// and a file is opened for writing or created as itself, never through a link at its name.
FileHandle OpenFileReadWrite(const char* path) {
  if (!MayChangeBelowRoot(path)) return 0;
  const HANDLE file = CreateFileN(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                                  FILE_FLAG_RANDOM_ACCESS | OwnNameFlag(path));
  return ClosedAsLink(file, path) ? 0 : FromHandle(file);
}

FileHandle OpenFileRead(const char* path) {
  return FromHandle(CreateFileN(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS));
}

FileHandle CreateNewFile(const char* path) {
  if (!MayChangeBelowRoot(path)) return 0;
  return FromHandle(CreateFileN(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | OwnNameFlag(path)));
}

void CloseFile(FileHandle file) {
  if (file != 0) CloseHandle(ToHandle(file));
}

bool WriteBlock(FileHandle file, const void* buffer, std::uint32_t count) {
  DWORD written = 0;
  return WriteFile(ToHandle(file), buffer, count, &written, nullptr) && written == count;
}

bool ReadBlock(FileHandle file, void* buffer, std::uint32_t count) {
  DWORD read = 0;
  return ReadFile(ToHandle(file), buffer, count, &read, nullptr) && read == count;
}

bool ReadBlockAt(FileHandle file, std::uint32_t position, void* buffer, std::uint32_t count) {
  // A seek and a read: the 9x family takes no offset (OVERLAPPED) in ReadFile for disk files.
  return SeekFromStart(file, position) == position && ReadBlock(file, buffer, count);
}

// A file of 4 GiB or more fails, rather than pass for the size of its low 32 bits. (GetFileSize
// with the high part, not GetFileSizeEx: the 9x family has only the former.)
std::uint32_t FileLength(FileHandle file) {
  DWORD high = 0;
  const DWORD low = GetFileSize(ToHandle(file), &high);
  return high != 0 ? kFailedPosition : low;
}

std::uint32_t SeekFromStart(FileHandle file, std::uint32_t position) {
  // Without a high part SetFilePointer takes the distance as a signed LONG, so positions
  // from 2 GiB to 4 GiB would be negative and fail; with a zero high part the low word
  // counts as unsigned.
  // (SetFilePointerEx would say the same; the 9x family lacks it.)
  LONG high = 0;
  return SetFilePointer(ToHandle(file), static_cast<LONG>(position), &high, FILE_BEGIN);
}

// With the high part, so that positions from 2 GiB to 4 GiB come back whole (as for
// SeekFromStart: SetFilePointer, not SetFilePointerEx, which the 9x family lacks).
std::uint32_t FilePosition(FileHandle file) {
  LONG high = 0;
  const DWORD low = SetFilePointer(ToHandle(file), 0, &high, FILE_CURRENT);
  return high != 0 ? kFailedPosition : low;
}

bool ForceDeleteFile(const char* path) {
  if (!MayChangeBelowRoot(path)) return false;
  // A link goes as itself; its target's attributes stay.
  if (!IsGuardedPath(path) || !IsLinkAt(path))
    SetFileAttributesN(path, FILE_ATTRIBUTE_NORMAL);  // may fail: DeleteFile then says why not
  return DeleteFileN(path) != 0;
}

bool MoveFileTo(const char* from, const char* to) {
  if (!MayChangeBelowRoot(from) || !MayChangeBelowRoot(to)) return false;
  // The NT family writes the move through to the disk before it returns, so that a journal's
  // later mark never reaches the disk before it; MoveFileA is MoveFileExA with
  // MOVEFILE_COPY_ALLOWED, kept. The 9x family has no working MoveFileExA.
  if (!IsNtFamily()) return MoveFileA(from, to) != 0;
  return MoveFileExN(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

// Nothing: the moves write through, and NTFS writes its log in order, so the flush of a file
// carries the entries created before it. (A FAT volume gets no more than that here: flushing
// a folder takes a folder handle, which the 9x family does not open.)
bool FlushFolder(const char*) { return true; }

bool FlushFile(FileHandle file) { return FlushFileBuffers(ToHandle(file)) != 0; }

void StartWriteOut(FileHandle, std::uint32_t, std::uint32_t) {}

void ReserveFileSpace(FileHandle, std::uint32_t) {}

bool SetFileDosTime(FileHandle file, std::uint32_t dosDateTime) {
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local)) return false;
  if (!LocalFileTimeToFileTime(&local, &utc)) return false;
  return SetFileTime(ToHandle(file), nullptr, nullptr, &utc) != 0;
}

bool RemoveFolder(const char* path) {
  if (!MayChangeBelowRoot(path)) return false;
  LetGoOfFolder(path);  // held without delete sharing, it would not go
  return RemoveDirectoryN(path) != 0;
}

bool CreateFolder(const char* path) { return MayChangeBelowRoot(path) && CreateDirectoryN(path) != 0; }

FileHandle CreateTempFile() {
  char folder[260];
  char name[MAX_PATH];
  // A temporary-folder path that does not fit the buffer counts as a failed first attempt.
  const DWORD folderLength = GetTempPathA(sizeof folder, folder);
  const bool haveFolder = folderLength > 0 && folderLength < sizeof folder;
  if ((!haveFolder || GetTempFileNameA(folder, "kzq", 0, name) == 0) &&
      GetTempFileNameA("C:\\", "kzq", 0, name) == 0) {
    return 0;
  }
  const FileHandle file = FromHandle(CreateFileA(
      name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  // The name was created empty by the system; do not leave it behind when it cannot be opened.
  if (file == 0) DeleteFileA(name);
  return file;
}

namespace {

// Set once, before any thread starts, by a tool that reads names as Big5 (tool_platform.h).
bool leadBytesOfBig5 = false;

}  // namespace

void TakeBig5LeadBytes() { leadBytesOfBig5 = true; }

bool IsLeadByte(unsigned char byte) {
  if (Utf8Names()) return false;  // no byte of a UTF-8 character is below 0x80
  if (leadBytesOfBig5) return byte >= 0x81 && byte <= 0xFE;
  return IsDBCSLeadByte(byte) != 0;
}

void* AllocateMemory(std::size_t size) { return std::malloc(size); }

void FreeMemory(void* block) { std::free(block); }

bool Big5ToUtf8(const std::string& big5, std::string* utf8, std::size_t* badOffset) {
  return ConvertText(kBig5CodePage, CP_UTF8, Big5CharLength, big5, utf8, badOffset);
}

bool Utf8ToBig5(const std::string& utf8, std::string* big5, std::size_t* badOffset) {
  return ConvertText(CP_UTF8, kBig5CodePage, Utf8CharLength, utf8, big5, badOffset);
}

std::string NameFormOfAnsi(const std::string& ansi) {
  std::string utf8;
  return Utf8Names() && AnsiToUtf8(ansi, &utf8) ? utf8 : ansi;
}

bool AnsiToUtf8(const std::string& ansi, std::string* utf8) {
  return ConvertText(CP_ACP, CP_UTF8, Big5CharLength, ansi, utf8, nullptr);
}
