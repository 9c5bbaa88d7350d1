#!/usr/bin/env bash
# Installed files that another program of the same prefix holds open while velumor.exe commits
# a patch made by velumor-make from two folders: four patched files f1, f2, f4, f5 and f3,
# which only the new version has (an added file).
#   - f3 is already there and held for writing without read sharing: it does not open for
#     reading, so it is taken for absent, the staged f3 cannot be moved onto it and the run
#     fails with message 37. The rollback puts back f1 and f2 byte for byte, the clean-up
#     leaves no staged file, and the backup folder keeps only what an earlier run left in it.
#     (A patched file held that way could not even be read by the test pass; an added file
#     is the one that reaches the commit pass.)
#   - A read-only backup of f2 left by an earlier run is replaced by the current f2 and the
#     run succeeds.
#   - f4 is held for reading with read sharing only: it opens but cannot be moved aside, so
#     the commit pass stops with message 7 and the restart question comes (answered No). The
#     files before it are new, it and f5 old, the new f4 and f5 wait in the work folder, and
#     every target stays readable by other programs.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FILE_HOLDER "file holder"
window_session
export LC_ALL=zh_TW.UTF-8

readonly FAILED_37="內部檔案的結構處理發生了錯誤!"
readonly RESTART_CAPTION="更新程式可能需要重新開機才能夠生效喔"

# old, new or neither: what a target holds compared with both versions.
state_of() {
  if cmp -s "v1/$1" "$2/$1"; then echo old
  elif cmp -s "v2/$1" "$2/$1"; then echo new
  else echo neither
  fi
}
work_files() { find "$1" -path "$1/PATCH*.TMP*" -type f -printf '%P\n' | sort; }
# Whether another program can open PATH for reading just now (Windows sharing rules).
opens_for_reading() { wine_run "$T/work/file_holder.exe" try r rw "$(winpath "$1")"; echo "$OUT"; }

mkdir v1 v2
for n in 1 2 4 5; do
  bytes "$n" $((3000 + 400 * n)) >"v1/f$n.dll"
  { head -c 900 "v1/f$n.dll"; printf 'file %s, second version' "$n"; tail -c +1100 "v1/f$n.dll"; } >"v2/f$n.dll"
done
bytes 3 2500 >v2/f3.dll
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
cp "$FILE_HOLDER" file_holder.exe

# run_until TARGET TEXT: starts the patch on TARGET and waits until a log entry contains TEXT
# and the run is over.
run_until() {
  start_app "$T/work/patch.exe" "$(winpath "$1")"
  drive wait-window 15000
  check "$1: window shown" "$DRIVE_RC" 0
  drive wait-log "$2" 60000
  check "$1: log reached '$2'" "$DRIVE_RC" 0
  drive wait-idle 15000
}
close_app() {
  drive close
  wait_app 20
  check "$1: window closed, program ended" "$([ "$APP_RC" != running ] && echo ended)" ended
}

# ----- held for writing, no sharing: 37, rollback, clean-up
cp -a v1 held
printf 'f3 as another program put it there\n' >held/f3.dll
cp held/f3.dll f3-before
mkdir held/BACKUP
printf 'left by an earlier run\n' >held/BACKUP/earlier.txt
start_holder "$T/hold-w.log" "$T/work/file_holder.exe" hold w 0 "$(winpath held/f3.dll)"
check "held f3 does not open for reading" "$(opens_for_reading held/f3.dll)" "error 32"

run_until held "$FAILED_37"
lines=$(log_lines)
check "held: message 37 logged" "$(grep -cxF "$FAILED_37" <<<"$lines")" 1
check "held: no success line" "$(grep -cF "$SUCCEEDED" <<<"$lines")" 0
for n in 1 2 4 5; do
  check "held: f$n old byte for byte" "$(same v1/f$n.dll held/f$n.dll)" same
done
check "held: the held f3 untouched" "$(same f3-before held/f3.dll)" same
check "held: no staged file left" "$(work_files held)" ""
check "held: no work folder left" "$(find held -maxdepth 1 -name 'PATCH*' | wc -l)" 0
check "held: the backup folder keeps only the earlier run's file" \
  "$(find held/BACKUP -type f -printf '%P\n' 2>&1 | sort)" earlier.txt
close_app held
stop_holder "$HOLDER"

# ----- a read-only stale backup: replaced, success
cp -a v1 stale
mkdir stale/BACKUP
printf 'f2 as an earlier run left it\n' >stale/BACKUP/f2.dll
wine_run "$T/work/file_holder.exe" read-only "$(winpath stale/BACKUP/f2.dll)"
wine_run "$T/work/file_holder.exe" attributes "$(winpath stale/BACKUP/f2.dll)"
check "the stale backup is read-only" "$OUT" "read-only yes"

run_until stale "$SUCCEEDED"
lines=$(log_lines)
check "stale: success is the last entry" "$(tail -n 1 <<<"$lines")" "$SUCCEEDED"
check "stale: no failure logged" "$(grep -cF "$FAILED_37" <<<"$lines")" 0
check "stale: the folder equals the new version" \
  "$(diff -r --exclude=BACKUP v2 stale >/dev/null 2>&1 && echo equal || echo differs)" equal
check "stale: the backup of f2 is the replaced f2" "$(same v1/f2.dll stale/BACKUP/f2.dll)" same
check "stale: one backup per replaced file" \
  "$(find stale/BACKUP -type f -printf '%P\n' | sort | tr '\n' ' ')" "f1.dll f2.dll f4.dll f5.dll "
for n in 1 4 5; do
  check "stale: backup of f$n" "$(same v1/f$n.dll stale/BACKUP/f$n.dll)" same
done
close_app stale

# ----- opens for reading, cannot be moved: 7 and the restart question. Last, because the
# moves it schedules stay in this prefix's registry.
cp -a v1 busy
start_holder "$T/hold-r.log" "$T/work/file_holder.exe" hold r r "$(winpath busy/f4.dll)"
check "busy f4 still opens for reading" "$(opens_for_reading busy/f4.dll)" opened

start_app "$T/work/patch.exe" "$(winpath busy)"
drive wait-window 15000
check "busy: window shown" "$DRIVE_RC" 0
drive box 60000
check "busy: restart question" "$DRIVE_RC" 0
check "busy: its caption" "$(driven_line caption)" "$RESTART_CAPTION"
check "busy: Yes and No, owned by the window" "$(driven_line owner) $(driven_line buttons)" "main 6 7"
# The commit pass is over while the question is shown.
for f in f1.dll f2.dll f3.dll; do
  check "busy: $f, before the held file, is new" "$(state_of $f busy)" new
done
for f in f4.dll f5.dll; do
  check "busy: $f, from the held file on, is old" "$(state_of $f busy)" old
  check "busy: new $f waits in the work folder" "$(same v2/$f busy/PATCH0.TMP/$f)" same
done
drive answer 7 5000
check "busy: answered No" "$DRIVE_RC" 0
drive wait-idle 15000
lines=$(log_lines)
check "busy: no success line" "$(grep -cF "$SUCCEEDED" <<<"$lines")" 0
check "busy: no message 37" "$(grep -cF "$FAILED_37" <<<"$lines")" 0
close_app busy
# Whatever the deferral scheduled: every target is the old or new version and readable by
# another program while the holder still has f4.
for f in f1.dll f2.dll f3.dll f4.dll f5.dll; do
  check "busy: $f old or new" "$(state_of $f busy | sed 's/^old$/old or new/; s/^new$/old or new/')" "old or new"
  check "busy: $f readable" "$(opens_for_reading busy/$f)" opened
done
stop_holder "$HOLDER"
check "no working file left" "$(temp_working_files)" ""
finish
