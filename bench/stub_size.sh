#!/usr/bin/env bash
# What a user downloads besides the patch itself: velumor.exe as shipped, where its bytes
# come from (from the link map the Windows build writes beside it), and the whole download
# of the sample patch (scripts/demo.sh's v1 and v2 to v3), stub and container.
#
# usage: bench/stub_size.sh
#
# Needs the Windows build (cmake --preset win32 && cmake --build --preset win32) and a native
# velumor-make (build/native, else build/native-asan). Environment: VELUMOR_STUB (default
# build/win32/src/shell/win32/velumor.exe; its link map is velumor.map beside it),
# VELUMOR_MAKE (the maker).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
stub=${VELUMOR_STUB:-$root/build/win32/src/shell/win32/velumor.exe}
map=$(dirname "$stub")/velumor.map
maker=${VELUMOR_MAKE:-}
if [ -z "$maker" ]; then
  maker=$root/build/native/maker/velumor-make
  [ -x "$maker" ] || maker=$root/build/native-asan/maker/velumor-make
fi
for file in "$stub" "$map" "$maker"; do
  [ -e "$file" ] || { echo "stub_size: $file is missing; build it first" >&2; exit 1; }
done

stub_size=$(stat -c %s "$stub")
echo "velumor.exe: $stub_size bytes ($(awk -v b="$stub_size" 'BEGIN { printf "%.1f", b / 1024 }') KiB)"

# The bytes each part of the link puts into the file's sections (not .bss, not the debug
# sections, which -s removes); the file adds its headers and section alignment.
echo
echo "| part | bytes |"
echo "|---|---:|"
awk '
  function hex(text,   i, n) {
    n = 0
    text = tolower(substr(text, 3))
    for (i = 1; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return n
  }
  /^Linker script and memory map/ { started = 1; next }
  !started { next }
  # An input section whose name is too long for its column stands alone on its line.
  /^ \.[^ ]+$/ { pending = $1; next }
  /^ (\.[^ ]+)? +0x[0-9a-f]+ +0x[0-9a-f]+ +[^ ]/ {
    section = ($1 ~ /^\./) ? $1 : pending
    pending = ""
    if (section == "" || section ~ /^\.(bss|debug)/) next
    size = hex(($1 ~ /^\./) ? $3 : $2)
    from = $NF
    part = "the C runtime (MinGW, msvcrt imports, libgcc)"
    # With link-time optimisation the program is compiled at the link into one object
    # (NAME.ltrans0.ltrans.o): our code, with the library code it inlines.
    if (from ~ /libvelumor_|objects\.a|\.obj$|\.ltrans\.o$/) part = "our code"
    if (from ~ /\.res\)?$/) part = "resources (icon, manifest, version)"
    if (from ~ /libstdc\+\+/) part = "libstdc++"
    if (from ~ /^(dll|stuff)$/ || section ~ /^\.reloc/) part = "relocations"
    if (section ~ /^\.idata/) part = "import tables"
    sum[part] += size
    next
  }
  { pending = "" }
  END { for (p in sum) printf "| %s | %d |\n", p, sum[p] }
' "$map" | sort -t'|' -k3 -nr

work=$(mktemp -d /tmp/velumor-stub-size-XXXXXX)
trap 'rm -rf "$work"' EXIT
bash "$root/tests/unit/sample_versions.sh" "$work" >/dev/null
"$maker" --stub "$stub" --old "$work/v1" --old "$work/v2" --new "$work/v3" \
  --description "$root/samples/description.txt" -o "$work/Patchname.exe" >/dev/null
patch_size=$(stat -c %s "$work/Patchname.exe")
echo
echo "sample patch (v1 and v2 to v3): download $patch_size bytes = stub $stub_size + container $((patch_size - stub_size))"
