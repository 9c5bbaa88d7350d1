#!/usr/bin/env bash
# The real velumor.exe applies patches whose body is LZMA2 (marked in the integrity record):
# one with a small dictionary and one whose body needs the largest, 16 MiB, each byte for byte
# with /quiet; a patch whose LZMA2 body is damaged by one bit stops at start-up (exit 255,
# message 1 in the log) with the folder untouched.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session
export LC_ALL=zh_TW.UTF-8

mkdir v1 v2
seq 1 60000 >v1/app.dat
{ seq 1 30000; echo 'version two'; seq 30001 60000; } >v2/app.dat
bytes 1 4000 >v1/lib.dll
seq 5 7 700000 >v2/added.txt  # carried whole: LZMA2 packs it far smaller than deflate
{ head -c 1500 v1/lib.dll; printf 'two'; tail -c +1504 v1/lib.dll; } >v2/lib.dll
cp -a v1 v1-large
cp -a v2 v2-large
rm v2-large/added.txt
seq 1 1300000 >v2-large/large.txt  # 9 MB: the body needs a dictionary of 16 MiB
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o small.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1-large --new v2-large --lzma2-dictionary 16 \
  -o large.exe >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make --lzma2-dictionary 16"; }
check "small: LZMA2 body" "$("$VELUMOR_MAKE" inspect small.exe | grep -cE '^body: LZMA2, dictionary of [0-9]+ bytes$')" 1
check "large: LZMA2 body" "$("$VELUMOR_MAKE" inspect large.exe | grep '^body: ')" \
  "body: LZMA2, dictionary of 16777216 bytes"

new_version() { diff -r --exclude=BACKUP "$1" "$2" >/dev/null 2>&1 && echo new || echo "not new"; }
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
for patch in small large; do
  old=v1 new=v2
  [ $patch = large ] && old=v1-large new=v2-large
  rm -rf target
  cp -a $old target
  wine_run "$T/work/$patch.exe" /quiet "$(winpath target)"
  check "$patch: exit code" "$RC" 0
  check "$patch: the new version" "$(new_version $new target)" new
  check "$patch: the old files backed up" "$(same $old/app.dat target/BACKUP/app.dat)" same
done

# One bit of the LZMA2 stream changed, well inside the body.
cp small.exe damaged.exe
d=$(python3 -c 'import struct,sys; print(struct.unpack("<I", open(sys.argv[1],"rb").read()[-8:-4])[0])' damaged.exe)
at=$(( $(stat -c %s damaged.exe) - d + 78 + (d - 86) / 2 ))
byte=$(xxd -s "$at" -l 1 -p damaged.exe)
printf "$(printf '\\x%02x' $((0x$byte ^ 0x10)))" | dd of=damaged.exe bs=1 seek="$at" conv=notrunc status=none
rm -rf target
cp -a v1 target
listing target >before
wine_run "$T/work/damaged.exe" /quiet /log "$(winpath "$T/work/damaged.log")" "$(winpath target)"
check "damaged: exit code" "$RC" 255
check "damaged: the patch cannot be opened (message 1)" \
  "$(tr -d '\r' <damaged.log | grep -c '^the patch cannot be opened: message 1$')" 1
check "damaged: the folder byte-identical" "$(listing target | cmp -s - before && echo same)" same
check "no working file left" "$(temp_working_files)" ""
finish
