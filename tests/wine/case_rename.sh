#!/usr/bin/env bash
# Files and a folder renamed only in letter case, made into a patch by velumor-make and applied
# by the real velumor.exe under Wine, whose file system folds letter case as Windows does:
# App.exe -> app.exe, Lib\x.dll -> lib\x.dll, Ａ.txt -> ａ.txt (full width), each with new
# bytes, beside a file that never changes. Applied to the old version as it spells its names
# and to an installation that spells them otherwise, the folder must end as exactly the new
# version (names compared case-insensitively, bytes exactly) with every old file in the
# backup folder: before the maker matched names as Windows does, an added app.exe and an
# obsolete App.exe left the old App.exe nowhere and the new file in the backup folder.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session
# Wine turns file names into Unix ones through the Unix locale's character set: the Big5 name
# of the full-width letter needs zh_TW.UTF-8.
compile_zh_tw_locale

# tree DIR [EXCLUDED]: "NAME SHA1" per file below DIR, names upper-cased as Windows compares
# them (ASCII and the full-width letter used here), the top folder EXCLUDED left out.
tree() {
  (cd "$1" && find . -type f ! -ipath "./${2:-/}/*" -exec sha1sum {} + | sed 's| \./| |') |
    awk '{ print toupper($2), $1 }' | sed 's/ａ/Ａ/g' | sort
}

mkdir -p v1/Lib v2/lib
bytes 3 20000 >v1/App.exe
{ head -c 7000 v1/App.exe; printf 'version two'; tail -c +7012 v1/App.exe; } >v2/app.exe
printf 'library one\n' >v1/Lib/x.dll
printf 'library two\n' >v2/lib/x.dll
printf 'never changes\n' | tee v1/Lib/same.txt >v2/lib/same.txt
printf 'full-width one\n' >v1/Ａ.txt
printf 'full-width two\n' >v2/ａ.txt
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
check "the maker: three patched files, nothing added or obsolete" \
  "$(grep -c '^total: 3 patched, 0 added, 0 obsolete;' "$T/make.log")" 1

mkdir -p expected-backup/lib
cp v1/App.exe expected-backup/app.exe; cp v1/Lib/x.dll expected-backup/lib/x.dll; cp v1/Ａ.txt expected-backup/ａ.txt
mkdir -p as-old other/LIB
cp -a v1/. as-old/
cp v1/App.exe other/APP.EXE; cp v1/Lib/x.dll other/LIB/X.DLL; cp v1/Lib/same.txt other/LIB/Same.Txt
cp v1/Ａ.txt other/ａ.TXT
for target in as-old other; do
  start_app "$T/work/patch.exe" "$(winpath "$target")"
  drive wait-window 15000
  check "$target: window shown" "$DRIVE_RC" 0
  drive wait-idle 60000
  check "$target: run over" "$DRIVE_RC" 0
  LOG=$(log_lines)
  drive close
  wait_app 20
  check "$target: exit code" "$APP_RC" 0
  check "$target: success is the last entry" "$(tail -n 1 <<<"$LOG")" "$SUCCEEDED"
  check "$target: exactly the new version" "$(tree "$target" BACKUP)" "$(tree v2)"
  # Beside them, the run's record (tests/wine/undo.sh and undo_test.cpp test it).
  check "$target: the run's record" "$([ -f "$target/BACKUP/VELUMOR.U00" ] && echo yes)" yes
  cp "$target/BACKUP/VELUMOR.U00" expected-backup/ 2>/dev/null
  check "$target: the old files in the backup folder" "$(tree "$target/BACKUP")" "$(tree expected-backup)"
  check "$target: no work folder left" "$(find "$target" -maxdepth 1 -iname 'PATCH*' | wc -l)" 0
done
# A file that the run replaces takes the new version's spelling; a folder keeps its own.
check "app.exe spelled as the new version" "$(ls as-old | grep -ix app.exe)" app.exe
check "ａ.txt spelled as the new version" "$(ls as-old | grep -ix 'ａ.txt')" ａ.txt
check "the folder Lib keeps its spelling" "$(find as-old other -iname x.dll ! -path '*/BACKUP/*' | sort | tr '\n' ' ')" \
  "as-old/Lib/x.dll other/LIB/x.dll "
finish
