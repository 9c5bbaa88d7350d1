#!/usr/bin/env bash
# Installed files that another program of the same prefix holds open while velumor.exe commits
# a patch made by velumor-make from two folders: four patched files f1, f2, f4, f5, f3, which
# only the new version has (an added file), and gone.dat, which only the old one has (an
# obsolete file).
#   - f3 is already there and held for writing without read sharing: it does not open for
#     reading, yet it is there and cannot be moved: a file in use. The commit pass stops at
#     it, the restart question comes (answered No), f1 and f2 are new, f3 (untouched) and the
#     files after it old, their new versions waiting in the work folder.
#   - gone.dat, held the same way in another copy of the old version: a file in use too, never
#     taken for a missing file that stays in place while the run reports success. Everything
#     before it is new; it waits for the restart to go to the backup folder.
#     (A patched file held that way could not even be read by the test pass: the run ends
#     there, with message 8, naming nothing as "no matching version".)
#   - A read-only backup of f2 left by an earlier run is replaced by the current f2 and the
#     run succeeds.
#   - f4 is held for reading with read sharing only: it opens but cannot be moved aside, so
#     the commit pass stops with message 7 and the restart question comes (answered No). The
#     files before it are new, it and f5 old, the new f4 and f5 wait in the work folder, and
#     every target stays readable by other programs.
# Then the holders end and the system restarts (wineboot -r): every copy is the new version,
# with every old file, the held ones included, in its backup folder.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FILE_HOLDER "file holder"
window_session
export LC_ALL=zh_TW.UTF-8

readonly FAILED_37="內部檔案的結構處理發生了錯誤!"
readonly FAILED_8="更新程式準備要使用暫存檔案來替換更新的檔案，可是卻無法進行存取動作。可能是因為您正嘗試要覆寫一個正在使用中的檔案吧？"
readonly NO_MATCH="(沒有符合的來源檔案)"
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
printf 'only the old version has this\n' >v1/gone.dat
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

# run_to_the_restart_question TARGET: runs the patch on TARGET up to the restart question,
# answers it No and waits for the run's end; its log's lines are in $lines then.
run_to_the_restart_question() {
  start_app "$T/work/patch.exe" "$(winpath "$1")"
  drive wait-window 15000
  check "$1: window shown" "$DRIVE_RC" 0
  drive box 60000
  check "$1: restart question" "$DRIVE_RC" 0
  check "$1: its caption" "$(driven_line caption)" "$RESTART_CAPTION"
  drive answer 7 5000
  check "$1: answered No" "$DRIVE_RC" 0
  drive wait-idle 15000
  lines=$(log_lines)
  check "$1: no success line" "$(grep -cF "$SUCCEEDED" <<<"$lines")" 0
}

# ----- held for writing, no sharing: a file in use, the restart question
cp -a v1 held
rm held/gone.dat
printf 'f3 as another program put it there\n' >held/f3.dll
cp held/f3.dll f3-before
start_holder "$T/hold-w.log" "$T/work/file_holder.exe" hold w 0 "$(winpath held/f3.dll)"
held_holder=$HOLDER
check "held f3 does not open for reading" "$(opens_for_reading held/f3.dll)" "error 32"

run_to_the_restart_question held
check "held: no message 37" "$(grep -cF "$FAILED_37" <<<"$lines")" 0
for f in f1.dll f2.dll; do
  check "held: $f, before the held file, is new" "$(state_of $f held)" new
done
check "held: the held f3 untouched" "$(same f3-before held/f3.dll)" same
for f in f3.dll f4.dll f5.dll; do
  check "held: new $f waits in the work folder" "$(same v2/$f held/PATCH0.TMP/$f)" same
done
for f in f4.dll f5.dll; do
  check "held: $f, after the held file, is old" "$(state_of $f held)" old
done
close_app held

# ----- an obsolete file held for writing: in use too
cp -a v1 gone
start_holder "$T/hold-g.log" "$T/work/file_holder.exe" hold w 0 "$(winpath gone/gone.dat)"
gone_holder=$HOLDER
check "held gone.dat does not open for reading" "$(opens_for_reading gone/gone.dat)" "error 32"
run_to_the_restart_question gone
for f in f1.dll f2.dll f3.dll f4.dll f5.dll; do
  check "gone: $f new" "$(state_of $f gone)" new
done
check "gone: the held gone.dat still in its place" "$(same v1/gone.dat gone/gone.dat)" same
close_app gone

# ----- a patched file held for writing: it cannot be read, 8, nothing changes
cp -a v1 unread
start_holder "$T/hold-u.log" "$T/work/file_holder.exe" hold w 0 "$(winpath unread/f2.dll)"
unread_holder=$HOLDER
run_until unread "$FAILED_8"
lines=$(log_lines)
check "unread: message 8 logged" "$(grep -cxF "$FAILED_8" <<<"$lines")" 1
check "unread: no 'no matching version'" "$(grep -cF "$NO_MATCH" <<<"$lines")" 0
check "unread: no success line" "$(grep -cF "$SUCCEEDED" <<<"$lines")" 0
check "unread: the folder is the old version" "$(diff -r v1 unread >/dev/null 2>&1 && echo equal || echo differs)" equal
close_app unread
stop_holder "$unread_holder"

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
  "$(find stale/BACKUP -type f -printf '%P\n' | sort | tr '\n' ' ')" "f1.dll f2.dll f4.dll f5.dll gone.dat VELUMOR.U00 "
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

# ----- the restart: the holders end, the system carries out the moves
stop_holder "$held_holder"
stop_holder "$gone_holder"
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
for folder in held gone busy; do
  for f in f1.dll f2.dll f3.dll f4.dll f5.dll; do
    check "after the restart: $folder/$f new" "$(state_of $f $folder)" new
  done
done
for n in 1 2 4 5; do
  check "after the restart: held/BACKUP/f$n.dll old" "$(same v1/f$n.dll held/BACKUP/f$n.dll)" same
done
check "after the restart: the once held f3 in the backup folder" "$(same f3-before held/BACKUP/f3.dll)" same
check "after the restart: gone.dat gone from its place" "$([ -e gone/gone.dat ] && echo there || echo gone)" gone
check "after the restart: gone.dat in the backup folder" "$(same v1/gone.dat gone/BACKUP/gone.dat)" same
finish
