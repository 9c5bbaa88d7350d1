#!/usr/bin/env bash
# velumor.exe from entry to exit: the usage box (exit code 1) for "-h" and surplus arguments,
# the patch container's message box (exit code 255) before any window is shown, and with a
# patch a window that comes up in its normal size and place whatever the starter asked, runs
# at once on the target folder of the command line, and ends with 0 when closed.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
window_session
export LC_ALL=zh_TW.UTF-8

# check_box NAME CAPTION TEXT OWNER: the message box that is up now (buttons: OK only).
check_box() {
  drive box 15000
  check "$1: a message box" "$DRIVE_RC" 0
  check "$1: caption" "$(driven_line caption)" "$2"
  check "$1: text" "$(driven_line text)" "$3"
  check "$1: owner" "$(driven_line owner)" "$4"
  check "$1: buttons" "$(driven_line buttons)" "1"
  check "$1: icon" "$(driven_line icon)" "no"
}

# Usage box: message 28, no window behind it, exit code 1.
usage_text='用法 : Patchname.exe [路徑]\r'
cases=(
  "-h|-h"
  "two arguments|one two"
  "-h after a folder|C:\\somewhere -h"
  "a path with a blank, unquoted|C:\\My Games"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args <<<"$row"
  # shellcheck disable=SC2086
  start_app "$VELUMOR_EXE" $args
  check_box "usage, $name" "命令列的使用方法 " "$usage_text" none
  drive window
  check "usage, $name: no main window yet" "$DRIVE_RC" 1
  drive answer 1 5000
  wait_app 20
  check "usage, $name: exit code" "$APP_RC" 1
done

# The same box outside code page 950: the texts reach it converted to UTF-16.
LC_ALL=C.UTF-8 start_app "$VELUMOR_EXE" -h
check_box "usage under code page 1252" "命令列的使用方法 " "$usage_text" none
drive answer 1 5000
wait_app 20
check "usage under code page 1252: exit code" "$APP_RC" 1

# A program file without a patch: message 16 naming the file, the window still hidden.
cp "$VELUMOR_EXE" bare.exe
start_app "$T/work/bare.exe"
bare_path=$(winpath "$T/work/bare.exe")
check_box "no container" "錯誤 " "\\r錯誤! 「${bare_path//\\/\\\\}」無取讀取或不是一個更新程式檔案!" none
drive window
check "no container: the window is not shown" "$(driven_line visible)" "no"
drive answer 1 5000
wait_app 20
check "no container: exit code" "$APP_RC" 255

# With a patch: the first run starts at once on the parsed target folder.
make_patch patch.exe --added a.txt "from the patch"
# name | arguments | where the file lands | what the target box shows
cases=(
  "no argument|||."
  "-H is a folder|-H|-H/|-H"
  "an empty argument, then a quoted one with a blank|'' 'with blank'|with blank/|with blank"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args folder shown <<<"$row"
  mkdir -p "$T/work/run" && cd "$T/work/run" || die "cd"
  eval "start_app \"\$T/work/patch.exe\" $args"
  drive wait-window 15000
  check "$name: window" "$DRIVE_RC" 0
  drive wait-idle 30000
  read_controls
  check "$name: target box" "$(control_field Edit 0 text)" "$shown"
  check "$name: file applied" "$(cat "$T/work/run/${folder}a.txt" 2>&1)" "from the patch"
  drive close
  wait_app 20
  check "$name: exit code after closing" "$APP_RC" 0
  cd "$T/work" && rm -rf "$T/work/run"
done

# Started minimised or maximised: shown normal, centred, all the same.
drive metrics
read -r cx cy <<<"$DRIVEN"
centred="$(((cx - 600) / 2)) $(((cy - 405) / 2)) 600 405"
mkdir -p "$T/work/shown"
for show in 2 3 7; do  # SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE
  drive launch "$show" "$T/work/patch.exe" "$(winpath "$T/work/shown")"
  check "show state $show: started" "$DRIVE_RC" 0
  drive wait-window 15000
  drive wait-idle 30000
  drive window
  check "show state $show: not minimised" "$(driven_line iconic)" "no"
  check "show state $show: not maximised" "$(driven_line zoomed)" "no"
  check "show state $show: placement" "$(driven_line rect)" "$centred"
  drive close
  drive wait-no-window 15000
  check "show state $show: closed" "$DRIVE_RC" 0
done

check "no working file left" "$(temp_working_files)" ""
finish
