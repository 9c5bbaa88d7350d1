#!/usr/bin/env bash
# Writes three versions of a small application into DEST/v1, DEST/v2 and DEST/v3: a binary
# that changes in many small places, a text file, a file only v1 has (obsolete later), a file
# only v3 has (added), one in a sub-folder, and one that never changes.
# usage: sample_versions.sh DEST
set -euo pipefail
dest=${1:?usage: sample_versions.sh DEST}
rm -rf "$dest/v1" "$dest/v2" "$dest/v3"
mkdir -p "$dest"/v{1,2,3}/lib
binary() {  # $1 version: 200 KiB of pseudo-random bytes with version-dependent edits
  awk -v ver="$1" 'BEGIN {
    srand(7); for (i = 0; i < 204800; i++) { b = int(rand() * 256);
      if (i % 4099 == 0 && ver >= 2) b = (b + 17) % 256;
      if (i % 7919 == 0 && ver >= 3) b = (b + 101) % 256;
      printf "%c", b } }' LC_ALL=C
}
for v in 1 2 3; do
  binary $v > "$dest/v$v/app.exe"
  { for i in $(seq 1 400); do echo "line $i of the read-me, version $v$( [ $((i % 50)) = 0 ] && echo ' (changed)')"; done; } > "$dest/v$v/readme.txt"
  printf 'library %s\n' "$v" > "$dest/v$v/lib/core.dll"
  printf 'never changes\n' > "$dest/v$v/license.txt"
  touch -d "2024-0$v-15 10:20:30" "$dest/v$v"/* "$dest/v$v"/lib/*
done
printf 'only in the first version\n' > "$dest/v1/old-plugin.dll"
printf 'new in the third version\n' > "$dest/v3/lib/new-plugin.dll"
