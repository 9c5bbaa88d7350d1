#!/usr/bin/env bash
# A deep install folder on the real program, through the ANSI calls that take MAX_PATH (260
# characters with the NUL): with a backup folder name longer than the work folder's, the backup
# path goes beyond the limit while every other path fits. The run ends with 17 before
# anything is staged, the folder stays byte for byte, and the /log file names the backup path,
# its length and the limit (the commit used to fail half way with 8, for good). The same patch
# in a folder that leaves room for every path is applied.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session
export LC_ALL=zh_TW.UTF-8

make_version_pair 1
backup=$(printf 'B%.0s' $(seq 40))
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 --backup "$backup" -o deep.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }

# deep_copy LENGTH: a copy of v1 in a folder whose Windows path is LENGTH characters long.
deep_copy() {
  local d=$T/work/deep-$1
  local need=$(($1 - ${#d} - 2))  # the Z: in front
  while [ "$need" -gt 100 ]; do d+=/$(printf 'd%.0s' $(seq 60)); need=$((need - 61)); done
  d+=/$(printf 'e%.0s' $(seq $((need - 1))))
  mkdir -p "$d" && cp v1/f1.dll "$d/"
  echo "$d"
}

# Length 215: the backup path 215 + 48 = 263 characters, the staged file 233, the scratch 238.
d=$(deep_copy 215)
check "the folder's Windows path is 215 characters" "$(winpath "$d" | tr -d '\n' | wc -c)" 215
listing "$d" >before
wine_run "$T/work/deep.exe" /quiet /log "$(winpath "$T/work/deep.log")" "$(winpath "$d")"
check "a backup path beyond MAX_PATH: exit code 17" "$RC" 17
check "the folder is unchanged" "$(listing "$d" | cmp -s - before && echo same)" same
check "the log names the backup path, its length and the limit" \
  "$(tr -d '\r' <deep.log | grep -c "^the backup path .*\\\\f1.dll is 263 characters long, beyond the 259 that the system takes (MAX_PATH)$")" 1

d=$(deep_copy 200)
wine_run "$T/work/deep.exe" /quiet "$(winpath "$d")"
check "every path within the limit: exit code 0" "$RC" 0
check "the new version" "$(same v2/f1.dll "$d/f1.dll")" same
check "the old one in the backup folder" "$(same v1/f1.dll "$d/$backup/f1.dll")" same
finish
