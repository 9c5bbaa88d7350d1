#!/usr/bin/env bash
# A file to replace that another program keeps open: the commit pass cannot move it aside,
# the replacement is scheduled for the next start, and the window asks the restart question
# (owned by the window, Yes and No, the question icon). No gives result 10: the window is
# back to idle with Browse, the target box and Apply usable.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
require_file PLATFORM_PROBE "platform probe"
window_session
export LC_ALL=zh_TW.UTF-8

make_patch patch.exe --added a.txt "new contents"
mkdir target
echo "old contents" >target/a.txt
cp "$PLATFORM_PROBE" holder.exe
start_holder "$T/hold.log" "$T/work/holder.exe" hold read "$(winpath "$T/work/target/a.txt")"
holder=$HOLDER

start_app "$T/work/patch.exe" "$(winpath "$T/work/target")"
drive wait-window 15000
drive box 60000
check "restart question" "$DRIVE_RC" 0
check "caption" "$(driven_line caption)" "更新程式可能需要重新開機才能夠生效喔"
check "text" "$(driven_line text)" \
  '\r應該要被更新的部分檔案，目前仍然還在使用中。因此，這個將「舊檔案」更新替換成「新檔案」的動作，目前還尚未完全的執行完畢；\r直到您進行重新開機的動作後才會全部完成。\r請問您現在準備要重新開機了嗎？ '
check "owner, buttons, icon" \
  "$(driven_line owner) $(driven_line buttons) $(driven_line icon)" "main 6 7 yes"
drive answer 7 5000
drive wait-idle 15000
read_controls
check "after No: idle" "$(control_field Button 0 text) $(control_field Button 0 enabled)" \
  "離開(&E) 1"
check "after No: Apply visible and enabled" \
  "$(control_field Button 1 visible) $(control_field Button 1 enabled)" "1 1"
check "after No: Browse and the target box enabled" \
  "$(control_field Button 2 enabled) $(control_field Edit 0 enabled)" "1 1"
check "the old file is still in place" "$(cat target/a.txt)" "old contents"
check "the new one waits in the work folder" "$(cat target/PATCH0.TMP/a.txt 2>&1)" "new contents"

drive close
wait_app 20
check "exit code" "$APP_RC" 0
stop_holder "$holder"
finish
