#!/usr/bin/env bash
# Replacement deferred to the next start on the NT family. Five patched files, the third held
# open by another process (read access, no delete sharing) so that it cannot be moved: the
# first two are replaced at once, the last three get their two delayed moves each, in record
# order, and their new versions wait in the work folder; an old backup of the fourth left by an
# earlier run is deleted so that the delayed move into the backup folder is not blocked. After
# the answer No, the holder's end and a simulated restart, every target is the new version and
# the backup folder holds every old one, byte for byte.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file PLATFORM_PROBE "platform probe"
window_session
export LC_ALL=zh_TW.UTF-8

session_key='HKLM\System\CurrentControlSet\Control\Session Manager'


make_version_pair 5
cp -a v1 target
mkdir -p target/BACKUP
printf 'f4 as an earlier run left it\n' >target/BACKUP/f4.dll

cp "$PLATFORM_PROBE" holder.exe
start_holder "$T/hold.log" "$T/work/holder.exe" hold read "$(winpath target/f3.dll)"
holder=$HOLDER

start_app "$T/work/patch.exe" "$(winpath target)"
drive wait-window 15000
drive box 60000
check "restart question" "$DRIVE_RC" 0
check "its caption" "$(driven_line caption)" "更新程式可能需要重新開機才能夠生效喔"

# The deferred pass is over while the question is shown.
for n in 1 2; do
  check "f$n replaced at once" "$(same v2/f$n.dll target/f$n.dll)" same
  check "f$n's old version in the backup folder" "$(same v1/f$n.dll target/BACKUP/f$n.dll)" same
done
for n in 3 4 5; do
  check "f$n still old" "$(same v1/f$n.dll target/f$n.dll)" same
  check "f$n's new version staged" "$(same v2/f$n.dll target/PATCH0.TMP/f$n.dll)" same
done
check "the old backup of f4 is gone" "$([ -e target/BACKUP/f4.dll ] && echo present || echo gone)" gone

root=$(winpath target)
expected=""
for n in 3 4 5; do
  expected+="\\??\\$root\\f$n.dll|\\??\\$root\\BACKUP\\f$n.dll|"
  expected+="\\??\\$root\\PATCH0.TMP\\f$n.dll|\\??\\$root\\f$n.dll|"
done
# REG_MULTI_SZ as "reg query" prints it: the strings joined by a literal \0.
pending=$(timeout 30 wine reg query "$session_key" /v PendingFileRenameOperations </dev/null 2>/dev/null |
  tr -d '\r' | sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p')
check "delayed moves in record order" "${pending//\\0/|}|" "$expected"
check "no WININIT.INI on the NT family" \
  "$(find "$WINEPREFIX/drive_c/windows" -maxdepth 1 -iname wininit.ini | wc -l)" 0

drive answer 7 5000
drive wait-idle 15000
drive close
wait_app 20
check "exit code" "$APP_RC" 0
check "staged files kept for the restart" "$(ls target/PATCH0.TMP | grep -vx VELUMOR.JNL | tr '\n' ' ')" "f3.dll f4.dll f5.dll "
check "the work folder's journal says it waits" "$(ls target/PATCH0.TMP | grep -cx VELUMOR.JNL)" 1

# Before the restart nothing is lost: every target is old or new and readable.
for n in 1 2 3 4 5; do
  state=$( (cmp -s v1/f$n.dll target/f$n.dll && echo old) || (cmp -s v2/f$n.dll target/f$n.dll && echo new) || echo neither)
  check "f$n old or new before the restart" "$([ "$state" != neither ] && echo yes)" yes
done

# The restart: the holder ends with the session, then the system carries out the moves.
stop_holder "$holder"
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
for n in 1 2 3 4 5; do
  check "f$n new after the restart" "$(same v2/f$n.dll target/f$n.dll)" same
  check "f$n's old version in the backup folder after the restart" "$(same v1/f$n.dll target/BACKUP/f$n.dll)" same
done
# Only the journal stays, for the next run to remove the folder.
check "the work folder is left empty" "$(find target/PATCH0.TMP -type f ! -name VELUMOR.JNL | wc -l)" 0
timeout 30 wine reg query "$session_key" /v PendingFileRenameOperations </dev/null >/dev/null 2>&1
check "no delayed moves left" "$?" 1
finish
