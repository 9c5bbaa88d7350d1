// Where the Windows programs (velumor.exe, velumor-make.exe, velumor-apply.exe) take the
// system's DLLs from. They are run from a Downloads folder, or from a folder ordinary users can
// write into, often elevated; the system's own search looks for a DLL in the program's folder
// (and the current one) before the system folder, so a file planted there under a system DLL's
// name would run inside the program. Windows only: nothing on Linux searches that way.
//
// What covers what:
// - The programs import only kernel32, user32, gdi32, advapi32 and msvcrt (the imports tests
//   check it), which the loader resolves before the program's first instruction. The first
//   four are KnownDLLs on every NT system, never looked for elsewhere; msvcrt, which the C
//   run-time start-up needs, is one on the newer systems' lists. On the 9x family only
//   kernel32, user32 and gdi32 are sure to be loaded already.
// - Every other system DLL (comdlg32 for the file dialog, shell32 for the tools' command line)
//   is loaded at run time by SystemLibraryFunction, from the system folder by its full path:
//   both are KnownDLLs themselves, but they import DLLs that are not (comctl32 among them),
//   which an import would have the loader look for in the program's folder.
// - RestrictLibrarySearch, first thing in each program: on Windows 8 and later, and on Vista and
//   7 with the update that added it, SetDefaultDllDirectories limits every later search, ours
//   and those the system DLLs make for themselves, to the system folder. Where that is missing
//   (XP from SP1, Vista and 7 without the update) SetDllDirectoryA("") at least takes the
//   current folder out; the DLLs that the system loads by name at run time are still looked
//   for in the program's folder first there, as on the 9x family, NT 4, 2000 and XP before
//   SP1, which have neither.
// The PE's dependent-load flag (DependentLoadFlags, honoured from Windows 10 1607) would only
// cover static imports that are not KnownDLLs, and there are none; the MinGW linker has no
// option for it.
#pragma once

// Limits the DLL search of the whole process to the system folder, as far as the system
// allows (above). Call it before anything else.
void RestrictLibrarySearch();

// The address of `function` in the system DLL `library` ("comdlg32.dll"), loaded from the
// system folder by its full path and kept loaded; null when either is missing. Where the search
// could not be limited, the DLL is loaded so that the DLLs it imports are looked for in the
// system folder first and in the program's folder not at all (LOAD_WITH_ALTERED_SEARCH_PATH).
// The caller casts the result to the function's own type.
using SystemFunction = void (*)();
SystemFunction SystemLibraryFunction(const char* library, const char* function);
