#!/usr/bin/env bash
# imports.sh OBJDUMP EXE [SUBSYSTEM]: a shipped program is a PE32 program of that subsystem
# (default 00000002, GUI; the tools are 00000003, console) that needs nothing but the system's
# own DLLs (a runtime DLL such as libstdc++, zlib1 or libwinpthread-1 would not be on the
# user's machine), and of those only the ones that the loader never looks for in the program's
# folder, which it does for any other DLL a program imports, and for what that imports, before
# the program can limit the search (platform/library_search.h).
source "$(dirname "$0")/lib.sh"
objdump=$1
exe=$2
subsystem=${3:-00000002}
[ -x "$objdump" ] || skip "no objdump found"
headers=$("$objdump" -p "$exe") || die "objdump -p $exe failed"

check "file format" "$(grep -o 'file format [^ ]*' <<<"$headers")" "file format pei-i386"
check "subsystem" "$(awk '$1 == "Subsystem" { print $2 }' <<<"$headers")" "$subsystem"

allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll "
dlls=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers" | sort -u)
check "imports from kernel32" "$(grep -cx kernel32.dll <<<"$dlls")" "1"
for dll in $dlls; do
  case "$allowed" in
    *" $dll "*) check "import $dll allowed" yes yes ;;
    *) check "import $dll allowed" no yes ;;
  esac
done
finish
