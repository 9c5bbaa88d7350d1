#!/usr/bin/env bash
# A journal planted in the target root by whoever can write into it, the real program run on it
# with /quiet: one in the state Committing that would move an outside file into the root and
# a planted one out (entry ..\outside\x), one in the state Deferred that would move a planted
# file out of the root (..\outside\y), and one naming a work folder as its backup folder. None
# is settled: each run ends with 0 and the new version, staged in the next free work folder;
# nothing outside the root changes, the planted folder stays byte for byte, and the /log file
# names it for an administrator. A file named PATCH0.TMP and a journal of garbage block no run.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session
export LC_ALL=zh_TW.UTF-8

make_version_pair 2
new_version() { diff -r --exclude=BACKUP --exclude=PATCH0.TMP --exclude=b --exclude=outside v2 "$1" >/dev/null 2>&1 && echo new || echo "not new"; }
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }

# plant FOLDER STATE BACKUP KIND FLAGS NAME: a journal as the engine writes one (layout in
# src/staging/journal.h), CRC register and all, with one entry.
plant() {
  mkdir -p "$1"
  python3 - "$1/VELUMOR.JNL" "$2" "$3" "$4" "$5" "$6" <<'PY'
import struct, sys, zlib
path, state, backup, kind, flags, name = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode(), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6].encode()
body = struct.pack('<H', len(backup)) + backup + struct.pack('<BBHH', kind, flags, 0, len(name)) + name
crc = zlib.crc32(body) ^ 0xFFFFFFFF
open(path, 'wb').write(b'VLJ1' + bytes([state, 0, 0, 0]) + struct.pack('<II', 1, crc) + body)
PY
}

cases=("committing:1:b\\c:1:3:..\\outside\\x" "deferred:3:b:2:2:..\\outside\\y" "work-folder-backup:1:PATCH1.TMP:1:3:f1.dll")
for c in "${cases[@]}"; do
  IFS=: read -r what state backup kind flags name <<<"$c"
  d=$what
  cp -a v1 "$d"
  mkdir -p outside
  printf 'an outside file\n' >outside/x
  rm -f outside/y
  # What the journal's paths would find: a planted file to move out, a folder on the way.
  mkdir -p "$d/b/c" "$d/b/outside" "$d/outside"
  printf 'planted\n' >"$d/b/outside/x"
  printf 'planted\n' >"$d/outside/y"
  mkdir -p "$d/PATCH0.TMP"
  printf 'planted\n' >"$d/PATCH0.TMP/f1.dll"
  plant "$d/PATCH0.TMP" "$state" "$backup" "$kind" "$flags" "$name"
  listing outside >"$what.outside"
  (cd "$d" && find PATCH0.TMP b outside -type f -exec sha1sum {} + | sort) >"$what.planted"

  wine_run "$T/work/patch.exe" /quiet /log "$(winpath "$T/work/$what.log")" "$(winpath "$d")"
  check "$what: exit code 0" "$RC" 0
  check "$what: the folder is the new version" "$(new_version "$d")" new
  check "$what: nothing outside the root changed" "$(listing outside | cmp -s - "$what.outside" && echo same)" same
  check "$what: the planted files stay as they were" \
    "$( (cd "$d" && find PATCH0.TMP b outside -type f -exec sha1sum {} + | sort) | cmp -s - "$what.planted" && echo same)" same
  check "$what: no other work folder left" "$(find "$d" -maxdepth 1 -iname 'patch*.tmp' | wc -l)" 1
  check "$what: the log names the folder left alone" \
    "$(tr -d '\r' <"$what.log" | grep -c 'PATCH0.TMP holds a VELUMOR.JNL that is damaged or not this program.s')" 1
done

# A file of a work folder's name, and a work folder whose journal is garbage, block nothing:
# the run goes on in the next free name and leaves both as they are.
cp -a v1 file-named
printf 'not a folder\n' >file-named/PATCH0.TMP
cp -a v1 garbage
mkdir garbage/PATCH0.TMP
printf 'garbage, not a journal' >garbage/PATCH0.TMP/VELUMOR.JNL
for d in file-named garbage; do
  listing "$d" | grep PATCH0.TMP >"$d.planted"
  wine_run "$T/work/patch.exe" /quiet "$(winpath "$d")"
  check "$d: exit code 0" "$RC" 0
  check "$d: the folder is the new version" "$(new_version "$d")" new
  check "$d: PATCH0.TMP stays as it was" "$(listing "$d" | grep PATCH0.TMP | cmp -s - "$d.planted" && echo same)" same
  check "$d: no other work folder left" "$(find "$d" -maxdepth 1 -iname 'patch*.tmp' | wc -l)" 1
done
finish
