#!/usr/bin/env bash
# The run's lock on its target folder, under Wine. The win32 layer's folder lock between two
# processes: busy for the other while held, free again once its holder is killed (its lock
# file gone with it). velumor.exe started while another process holds the lock of its folder:
# it waits with the window alive and the folder untouched, applies once the holder is gone, and
# stops with message 13 and nothing changed when the window is closed while it waits.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file PLATFORM_PROBE "platform probe"
window_session
export LC_ALL=zh_TW.UTF-8

readonly CHECKING="正在檢查更新程式檔案，是否真的能夠被套用 :"
readonly STOPPED="注意，由於使用者自行要求程式中斷"

cp "$PLATFORM_PROBE" probe.exe
lock_try() { wine_run "$T/work/probe.exe" lock-try "$(winpath "$1")"; echo "$OUT"; }
# kill_holder PID: SIGKILL, so that the holder lets go of nothing itself.
kill_holder() { kill -KILL "$1" 2>/dev/null; stop_holder "$1"; }
# until_taken FOLDER: tries the lock until it is taken (5 s at most) and prints the last answer.
until_taken() {
  local answer i
  for i in $(seq 50); do
    answer=$(lock_try "$1")
    [ "$answer" == taken ] && break
    sleep 0.1
  done
  echo "$answer"
}

# ----- two processes
mkdir held free
start_holder "$T/hold.log" "$T/work/probe.exe" lock-hold "$(winpath held)"
hp=$HOLDER
check "lock file while held" "$(ls -A held)" VELUMOR.LCK
check "another process finds the lock busy" "$(lock_try held)" busy
check "the busy try leaves the holder's file" "$(ls -A held)" VELUMOR.LCK
check "the lock of another folder is free" "$(lock_try free)" taken
check "a taken lock's file goes with it" "$(ls -A free)" ""
kill_holder "$hp"
check "free again after the holder is killed" "$(until_taken held)" taken
check "no lock file left by the killed holder" "$(ls -A held)" ""

# ----- velumor.exe waits for another holder
mkdir v1 v2
for n in 1 2; do
  bytes "$n" $((3000 + 500 * n)) >"v1/f$n.dll"
  { head -c 700 "v1/f$n.dll"; printf 'file %s, second version' "$n"; tail -c +900 "v1/f$n.dll"; } >"v2/f$n.dll"
done
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
# unchanged TARGET: "unchanged" when it holds exactly the old version besides a lock file.
unchanged() { diff -r --exclude=VELUMOR.LCK v1 "$1" >/dev/null 2>&1 && echo unchanged || echo changed; }

cp -a v1 target
start_holder "$T/hold-target.log" "$T/work/probe.exe" lock-hold "$(winpath target)"
hp=$HOLDER
start_app "$T/work/patch.exe" "$(winpath target)"
drive wait-window 15000
check "waiting: window shown" "$DRIVE_RC" 0
sleep 2
read_controls
check "waiting: the window answers, Exit disabled" "$(control_field Button 0 enabled)" 0
check "waiting: nothing logged after message 30" "$(log_lines | grep -v '^$')" "$CHECKING"
check "waiting: the target untouched" "$(unchanged target)" unchanged
kill_holder "$hp"
drive wait-log "$SUCCEEDED" 30000
check "applied once the holder is gone" "$DRIVE_RC" 0
drive wait-idle 15000
check "the target holds the new version" \
  "$(diff -r --exclude=BACKUP v2 target >/dev/null 2>&1 && echo new || echo other)" new
# Beside the old files, the run's record (tests/wine/undo.sh and undo_test.cpp test it).
check "the backup folder the old one" \
  "$(diff -r --exclude=VELUMOR.U00 v1 target/BACKUP >/dev/null 2>&1 && [ -f target/BACKUP/VELUMOR.U00 ] && echo old || echo other)" old
check "no lock file or work folder left" "$(ls -A target | grep -v '^BACKUP$' | grep -iv '\.dll$')" ""
drive close
wait_app 20
check "window closed, program ended" "$([ "$APP_RC" != running ] && echo ended)" ended

# ----- closed while it waits: 13, nothing changed
cp -a v1 stopped
start_holder "$T/hold-stopped.log" "$T/work/probe.exe" lock-hold "$(winpath stopped)"
hp=$HOLDER
start_app "$T/work/patch.exe" "$(winpath stopped)"
drive wait-window 15000
check "stopped: window shown" "$DRIVE_RC" 0
sleep 1
drive close
drive answer 6 15000
check "stopped: close question answered Yes" "$DRIVE_RC" 0
drive wait-log "$STOPPED" 15000
check "stopped: message 13 logged" "$DRIVE_RC" 0
drive wait-idle 15000
check "stopped: the target untouched while the other still holds it" "$(unchanged stopped)" unchanged
check "stopped: the lock is the other's still" "$(lock_try stopped)" busy
kill_holder "$hp"
check "stopped: free once the other is gone" "$(until_taken stopped)" taken
check "stopped: nothing of the run left" \
  "$(diff -r v1 stopped >/dev/null 2>&1 && echo unchanged || echo changed)" unchanged
drive close
wait_app 20
check "stopped: program ended" "$([ "$APP_RC" != running ] && echo ended)" ended
finish
