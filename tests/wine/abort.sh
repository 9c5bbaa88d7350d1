#!/usr/bin/env bash
# Closing the window during a run: the question (owned by the window, Yes and No, the
# exclamation icon); No lets the run go on, Yes stops it at its next abort test with message
# 13 and nothing applied, and the window stays open. Apply then clears the request and a new
# run applies everything. While the run is busy, Exit, Browse, Apply and the shortcuts are
# refused, and a click on the credit line still opens the web page without disturbing it.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
require_file COMMAND_RECORDER "command recorder"
window_session
export LC_ALL=zh_TW.UTF-8

# A browser stand-in that records how it was started.
mkdir recorder
cp "$COMMAND_RECORDER" recorder/
recorder=$(winpath "$T/work/recorder/command_recorder.exe")
wine reg add 'HKCR\.htm' /ve /d velumortest /f >/dev/null 2>&1
wine reg add 'HKCR\velumortest\shell\open\command' /ve /d "\"$recorder\" \"%1\"" /f \
  >/dev/null 2>&1 || die "registering the recorder"

# Enough files for the run to be caught in the middle (each log change repaints the list).
count=40
make_patch long.exe --series "$count" f
mkdir target
start_app "$T/work/long.exe" "$(winpath "$T/work/target")"
drive wait-window 15000
check "window shown" "$DRIVE_RC" 0
drive wait-log "目前正執行 「f0001.txt」" 30000
check "the test pass is under way" "$DRIVE_RC" 0

# Busy: every command is refused, the credit line is served. All are posted at once, then the
# close request: when its question is up, they have all been handled during the run.
drive command exit + command browse + command apply + syschar e + syschar b + syschar a + \
  lbutton 140 350 + close
check "commands posted" "$DRIVE_RC" 0

# The question, answered No: the run goes on.
drive box 15000
check "close question" "$DRIVE_RC" 0
check "close question: caption" "$(driven_line caption)" "請確認 "
check "close question: text" "$(driven_line text)" "您確定要中斷目前的工作，然後退出程式？"
check "close question: owner" "$(driven_line owner)" main
check "close question: buttons" "$(driven_line buttons)" "6 7"
check "close question: icon" "$(driven_line icon)" yes
drive answer 7 5000
check "answered No" "$DRIVE_RC" 0

# Asked again and answered Yes: the run stops at its next abort test.
drive close
drive answer 6 15000
check "answered Yes" "$DRIVE_RC" 0
drive wait-log "注意，由於使用者自行要求程式中斷" 60000
check "message 13 logged" "$DRIVE_RC" 0
drive wait-idle 15000

check "the credit line opened the page once, during the run" \
  "$(tr -d '\r' <recorder/commands.txt 2>&1)" "\"$recorder\" \"http://www.velumor.example/\""
check "no file dialog came up" "$(drive file-dialog 500; echo "$DRIVE_RC")" 1
lines=$(log_lines)
check "one run only" "$(grep -c "正在檢查更新程式檔案" <<<"$lines")" 1
check "the test pass finished its group" "$(grep -c "目前正執行 「f00$count.txt」" <<<"$lines")" 1
check "last entry is message 13" "$(tail -n 1 <<<"$lines")" \
  "注意，由於使用者自行要求程式中斷。所以全部的變動都失效，未完成更新的檔案也不會套用:"
check "nothing applied, nothing staged left" \
  "$(find target -type f 2>/dev/null | sort)" ""
read_controls
check "after the abort: window open, idle" \
  "$(control_field Button 0 text) $(control_field Button 0 enabled)" "離開(&E) 1"
check "after the abort: Apply visible and enabled" \
  "$(control_field Button 1 visible) $(control_field Button 1 enabled)" "1 1"
check "after the abort: Browse and the target box enabled" \
  "$(control_field Button 2 enabled) $(control_field Edit 0 enabled)" "1 1"

# Apply again: the request is cleared and the run applies everything.
drive click apply send
check "Apply clicked" "$DRIVE_RC" 0
drive wait-idle 60000
lines=$(log_lines)
check "retry: message 24" "$(tail -n 1 <<<"$lines")" "太好了! 更新程式成功的更新完畢了! ^_^"
check "retry: no message 13" "$(grep -c "注意，由於" <<<"$lines")" 0
check "retry: every file applied" "$(find target -maxdepth 1 -name 'f*.txt' | wc -l)" "$count"
check "retry: last file" "$(cat target/f00$count.txt)" "file $count"
read_controls
check "retry: Apply hidden" "$(control_field Button 1 visible)" 0

drive close
wait_app 20
check "closed while idle: exit code" "$APP_RC" 0
check "no working file left" "$(temp_working_files)" ""
finish
