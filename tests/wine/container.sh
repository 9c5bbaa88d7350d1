#!/usr/bin/env bash
# The container reader on the real Win32 file layer: patches built by velumor-make onto
# copies of container_probe.exe, opened by the probe from its own running program file.
source "$(dirname "$0")/lib.sh"
require_wine
require_maker
wine_session
cd "$T/work" || die "cd"

description='許功蓋 C:\程式\許功蓋.dll 版本 1.2'
printf '%s' "$description" >description.txt
printf 'first text, read past' >first.txt
printf 'line one\0line two\0\0' >raw-description.bin
head -c 1025 /dev/urandom >body-1025.bin                 # stored: one full chunk and one byte
{ seq 1 600; head -c 3000 /dev/urandom; seq 600 -1 1; } >body-mixed.bin  # deflated: many chunks
: >body-empty.bin

# The description as the applier must show it: Big5 from an independent encoder, NUL -> 0x01.
big5_hex=$(printf '%s' "$description" | iconv -f UTF-8 -t CP950 | xxd -p | tr -d '\n')
raw_hex=$(tr '\0' '\1' <raw-description.bin | xxd -p | tr -d '\n')
first="--first-text first.txt"
first_length=$(stat -c %s first.txt)
raw="--raw-description raw-description.bin"
raw_length=$(stat -c %s raw-description.bin)
big5="--description description.txt"
big5_length=$((${#big5_hex} / 2))

make_patch() {  # make_patch OUT MAKER-ARGS...
  local out=$1
  shift
  "$VELUMOR_MAKE" container --stub "$CONTAINER_PROBE" "$@" -o "$out" >"$T/make.log" 2>&1 ||
    { cat "$T/make.log"; die "velumor-make $*"; }
}

# name | maker arguments | body | L1 | L2 | description hex
cases=(
  "stored|--store $first $raw|body-1025.bin|$first_length|$raw_length|$raw_hex"
  "deflated|$first $big5|body-mixed.bin|$first_length|$big5_length|$big5_hex"
  "stored-empty|--store|body-empty.bin|0|0|"
  "deflated-empty|$big5|body-empty.bin|0|$big5_length|$big5_hex"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args body l1 l2 hex <<<"$row"
  # shellcheck disable=SC2086
  make_patch "$name.exe" $args --body "$body"
  wine_run "$T/work/$name.exe"
  check "$name: exit code" "$RC" 0
  check "$name: header and texts" "$(grep -v '^script ' "$T/out")" "$(printf '%s\n' \
    "result 0" "L1 $l1" "L2 $l2" "description $hex" "scriptStart $((l1 + l2))")"
  check "$name: script bytes" "$(sed -n 's/^script //p' "$T/out" | xxd -r -p | sha256sum)" \
    "$(sha256sum <"$body")"
done

# No container at all, and a trailer whose distance points before the start of the file.
cp "$CONTAINER_PROBE" bare.exe
cp "$CONTAINER_PROBE" far.exe
printf '\xff\xff\xff\x7f\0\0\0\0' >>far.exe
for name in bare far; do
  wine_run "$T/work/$name.exe"
  check "$name: result" "$OUT" "result 16"
done

# A body damaged by one bit is refused through the integrity record (message 1), and the
# working file, already holding what was extracted, is gone at once.
make_patch damaged.exe $big5 --body body-mixed.bin
size=$(stat -c %s damaged.exe)
at=$((size - 8 - 200))
byte=$(xxd -s "$at" -l 1 -p damaged.exe)
printf "$(printf '\\x%02x' $((0x$byte ^ 0x04)))" | dd of=damaged.exe bs=1 seek="$at" conv=notrunc status=none
wine_run "$T/work/damaged.exe"
check "damaged: result" "$OUT" "result 1"
check "damaged: no working file left" "$(temp_working_files)" ""

# Closing the working file deleted it: nothing is left in the temporary folder.
check "no working file left" "$(temp_working_files)" ""
finish
