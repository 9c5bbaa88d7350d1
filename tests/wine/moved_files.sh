#!/usr/bin/env bash
# Moved files on the real program: a patch made by velumor-make from a version in which a
# library moved into a new folder under a new name (its bytes edited), and, by a manifest's
# "from", two files whose names were swapped, applied by velumor.exe with /quiet. The folder
# must end as exactly the new version, byte for byte, with the moved file and both swapped
# originals in the backup folder; each new file was rebuilt from an installed old one before
# the commit moved any of them aside.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session

# tree DIR [EXCLUDED]: "NAME SHA1" per file below DIR, the top folder EXCLUDED left out.
tree() { (cd "$1" && find . -type f ! -path "./${2:-/}/*" -exec sha1sum {} + | awk '{ print $2, $1 }' | sort); }

mkdir -p v1 v2/bin
bytes 5 60000 >v1/engine.dll
{ head -c 20000 v1/engine.dll; printf 'moved and edited'; tail -c +20017 v1/engine.dll; } >v2/bin/core.dll
bytes 6 9000 >v1/a.dll
bytes 7 12000 >v1/b.dll
{ cat v1/b.dll; printf 'second a'; } >v2/a.dll
{ cat v1/a.dll; printf 'second b'; } >v2/b.dll
printf 'never changes\n' | tee v1/same.txt >v2/same.txt
printf '{"groups": [{"old": ["v1"], "new": "v2", "files": {"a.dll": {"from": "b.dll"}, "b.dll": {"from": "a.dll"}}}]}' \
  >m.json
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --manifest m.json -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
check "the maker: three patched files from other names, one obsolete" \
  "$(grep -c '(from ' "$T/make.log") $(grep -c '^total: 3 patched, 0 added, 1 obsolete;' "$T/make.log")" "3 1"
check "the moved library went in as a delta" "$(($(stat -c %s patch.exe) - $(stat -c %s "$VELUMOR_EXE") < 20000))" 1

mkdir -p expected-backup
cp v1/engine.dll v1/a.dll v1/b.dll expected-backup/
cp -a v1 target
wine_run "$T/work/patch.exe" /quiet "$(winpath target)"
check "exit code" "$RC" 0
check "exactly the new version" "$(tree target BACKUP)" "$(tree v2)"
# Beside them, the run's record (tests/wine/undo.sh and undo_test.cpp test it).
check "the run's record" "$([ -f target/BACKUP/VELUMOR.U00 ] && echo yes)" yes
cp target/BACKUP/VELUMOR.U00 expected-backup/ 2>/dev/null
check "the old files in the backup folder" "$(tree target/BACKUP)" "$(tree expected-backup)"
check "no work folder left" "$(find target -maxdepth 1 -iname 'PATCH*' | wc -l)" 0
finish
