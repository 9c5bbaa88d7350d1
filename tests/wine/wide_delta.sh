#!/usr/bin/env bash
# The real velumor.exe applies a patch of wide deltas (made with the maker's test aid
# VELUMOR_MAKE_WIDE_DELTAS, marked by bit 2 of the integrity record) byte for byte with /quiet;
# the same patch with the bit cleared (and the record's CRC made to match) is damaged: message
# 37 in the log, the folder untouched. The Win32 file calls reach positions past 2 GiB of a
# sparse 3 GiB file (length, positioned read, seek, write, position), and a file of 4 GiB and
# more shows as a failed length instead of its low 32 bits.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session
export LC_ALL=zh_TW.UTF-8

mkdir v1 v2
seq 1 60000 >v1/app.dat
{ seq 1 30000; echo 'version two'; seq 30001 60000; } >v2/app.dat
bytes 1 4000 >v1/lib.dll
{ head -c 1500 v1/lib.dll; printf 'two'; tail -c +1504 v1/lib.dll; } >v2/lib.dll
VELUMOR_MAKE_WIDE_DELTAS=1 "$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o wide.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
record() { python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); d=struct.unpack_from("<I",b,len(b)-8)[0]; print(len(b)-d+10)' "$1"; }
features() { python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); print(struct.unpack_from("<I",b,int(sys.argv[2])+28)[0])' "$1" "$(record "$1")"; }
check "the patch names wide deltas (bit 2)" "$(( $(features wide.exe) & 4 ))" 4

new_version() { diff -r --exclude=BACKUP "$1" "$2" >/dev/null 2>&1 && echo new || echo "not new"; }
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
cp -a v1 target
wine_run "$T/work/wide.exe" /quiet "$(winpath target)"
check "wide: exit code" "$RC" 0
check "wide: the new version" "$(new_version v2 target)" new
check "wide: the old files backed up" "$(same v1/app.dat target/BACKUP/app.dat)" same

# Bit 2 cleared, the record's CRC (register over its bytes 0..35) made to match again.
python3 - wide.exe unmarked.exe "$(record wide.exe)" <<'PY'
import struct, sys, zlib
b = bytearray(open(sys.argv[1], "rb").read()); r = int(sys.argv[3])
struct.pack_into("<I", b, r + 28, struct.unpack_from("<I", b, r + 28)[0] & ~4)
struct.pack_into("<I", b, r + 36, zlib.crc32(bytes(b[r:r + 36])) ^ 0xFFFFFFFF)
open(sys.argv[2], "wb").write(b)
PY
rm -rf target
cp -a v1 target
listing target >before
wine_run "$T/work/unmarked.exe" /quiet /log "$(winpath "$T/work/unmarked.log")" "$(winpath target)"
check "unmarked: exit code" "$RC" 37
check "unmarked: the patch is damaged (message 37)" "$(tr -d '\r' <unmarked.log | grep -c 'message 37')" 1
check "unmarked: the folder byte-identical" "$(listing target | cmp -s - before && echo same)" same

# Positions past 2 GiB through the platform layer velumor.exe uses.
cp "$PLATFORM_PROBE" probe.exe
truncate -s 3G far.bin
printf 'FARBYTES' | dd of=far.bin bs=1 seek=$((0xA0000000)) conv=notrunc status=none
wine_run "$T/work/probe.exe" far "$(winpath far.bin)" a0000000
check "3 GiB file" "$OUT" "length c0000000 read ok FARBYTES write ok position a0000010 back WRITTEN!"
check "the write landed past 2 GiB" "$(dd if=far.bin bs=1 skip=$((0xA0000008)) count=8 status=none)" "WRITTEN!"
truncate -s $(( (4 << 30) + 16 )) huge.bin
wine_run "$T/work/probe.exe" far "$(winpath huge.bin)" 0
check "4 GiB + 16 bytes: no length" "${OUT%% read*}" "length ffffffff"
rm -f far.bin huge.bin
check "no working file left" "$(temp_working_files)" ""
finish
