#!/usr/bin/env bash
# A file in use and a new file in a folder the old version lacks (sub2\extra.dat), on the NT
# family with /quiet: the run ends with 10 and makes sub2 before it schedules the move into
# it, so that the restart (wineboot -r) installs extra.dat; where sub2 is gone by the restart,
# so that its move fails there, the next run makes it and moves the file in. Either way the
# runs after the restart end with 0 and the folder is the new version (they failed with 8).
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file PLATFORM_PROBE "platform probe"
window_session
export LC_ALL=zh_TW.UTF-8

session_key='HKLM\System\CurrentControlSet\Control\Session Manager'
mkdir -p v1 v2/sub2
bytes 1 4000 >v1/f1.dll
{ head -c 1000 v1/f1.dll; printf 'version two'; tail -c +1200 v1/f1.dll; } >v2/f1.dll
printf 'extra, new in version two\n' >v2/sub2/extra.dat
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
cp "$PLATFORM_PROBE" holder.exe
new_version() { diff -r --exclude=BACKUP v2 "$1" >/dev/null 2>&1 && echo new || echo "not new"; }

for gone in no yes; do
  d=target-$gone
  cp -a v1 "$d"
  start_holder "$T/hold-$gone.log" "$T/work/holder.exe" hold read "$(winpath "$d/f1.dll")"
  holder=$HOLDER
  wine_run "$T/work/patch.exe" /quiet "$(winpath "$d")"
  check "sub2 gone $gone: a file in use gives 10" "$RC" 10
  check "sub2 gone $gone: extra.dat staged" "$(same v2/sub2/extra.dat "$d/PATCH0.TMP/sub2/extra.dat")" same
  check "sub2 gone $gone: sub2 made before the restart" "$([ -d "$d/sub2" ] && echo made)" made
  stop_holder "$holder"
  [ "$gone" = no ] || rmdir "$d/sub2"
  timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
  check "sub2 gone $gone: f1.dll new after the restart" "$(same v2/f1.dll "$d/f1.dll")" same
  if [ "$gone" = no ]; then
    check "sub2 gone no: extra.dat installed by the restart" "$(same v2/sub2/extra.dat "$d/sub2/extra.dat")" same
  fi
  for run in 1 2; do
    wine_run "$T/work/patch.exe" /quiet "$(winpath "$d")"
    check "sub2 gone $gone: run $run after the restart" "$RC" 0
  done
  check "sub2 gone $gone: the folder is the new version" "$(new_version "$d")" new
  check "sub2 gone $gone: the old f1.dll in the backup folder" "$(same v1/f1.dll "$d/BACKUP/f1.dll")" same
  check "sub2 gone $gone: no work folder left" "$(find "$d" -maxdepth 1 -iname 'patch*.tmp' | wc -l)" 0
  timeout 30 wine reg delete "$session_key" /v PendingFileRenameOperations /f </dev/null >/dev/null 2>&1
done
finish
