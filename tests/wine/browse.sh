#!/usr/bin/env bash
# Browse and the file dialog: titled, owned by the window, pre-filled from the target box;
# Cancel changes nothing but re-evaluates Apply; a picked file goes into the target box. After
# a successful run Browse is disabled, yet Alt+B still opens the dialog, the pick shows in the
# disabled box, and the run that Alt+A starts takes the picked file's folder.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
window_session
export LC_ALL=zh_TW.UTF-8

make_patch patch.exe --added a.txt "from the patch"
# The first run fails (the target folder would lie below a file, so no work folder can be
# made there): Browse is enabled.
mkdir good other
echo taken >bad
echo settings >good/Setup.ini
echo data >other/x.dat
start_app "$T/work/patch.exe" "$(winpath "$T/work/bad/app")"
drive wait-window 15000
drive wait-idle 30000
read_controls
check "failed run: Browse and Apply enabled" \
  "$(control_field Button 2 enabled) $(control_field Button 1 enabled)" "1 1"

# Emptying the box by hand leaves Apply enabled; Browse, then Cancel, re-evaluates it.
drive type ""
read_controls
check "box emptied: Apply still enabled" "$(control_field Button 1 enabled)" 1
drive click browse
drive file-dialog 15000
check "dialog" "$DRIVE_RC" 0
check "dialog title" "$(driven_line title)" "請選擇更新程式「目標資料夾」位置"
check "dialog owner" "$(driven_line owner)" main
check "dialog name, empty box" "$(driven_line name)" ""
drive file-dialog-cancel
check "cancelled" "$DRIVE_RC" 0
read_controls
check "after Cancel: box unchanged, Apply disabled" \
  "[$(control_field Edit 0 text)] $(control_field Button 1 enabled)" "[] 0"
log_before=$(log_lines)
drive click apply send
check "Apply with an empty box starts nothing" "$(log_lines)" "$log_before"

# A plain name goes into the dialog as it is.
drive type "Setup.ini"
drive click browse
drive file-dialog 15000
check "dialog name, a plain name" "$(driven_line name)" "Setup.ini"
drive file-dialog-cancel
read_controls
check "after Cancel: box unchanged, Apply enabled" \
  "$(control_field Edit 0 text) $(control_field Button 1 enabled)" "Setup.ini 1"

# A picked file goes into the box.
picked=$(winpath "$T/work/good/Setup.ini")
drive click browse
drive file-dialog-pick "$picked"
check "picked" "$DRIVE_RC" 0
read_controls
check "picked: the box shows the full path, Apply enabled" \
  "$(control_field Edit 0 text) $(control_field Button 1 enabled)" "${picked//\\/\\\\} 1"
drive close
wait_app 20
check "exit code" "$APP_RC" 0

# A successful run (a later run in the same process would reuse the first run's work folder
# name, here a file): Browse disabled, Alt+B still opens the dialog.
start_app "$T/work/patch.exe" "$(winpath "$T/work/good")"
drive wait-window 15000
drive wait-idle 30000
check "first target patched" "$(cat good/a.txt 2>&1)" "from the patch"
read_controls
check "after success: Browse and the box disabled" \
  "$(control_field Button 2 enabled) $(control_field Edit 0 enabled)" "0 0"
drive syschar b
drive file-dialog-pick "$(winpath "$T/work/other/x.dat")"
check "Alt+B: picked" "$DRIVE_RC" 0
read_controls
check "Alt+B: the disabled box shows the pick" \
  "$(control_field Edit 0 text) $(control_field Edit 0 enabled)" \
  "$(winpath "$T/work/other/x.dat" | sed 's/\\/\\\\/g') 0"
drive syschar a send
drive wait-idle 30000
check "Alt+A: the run took the picked file's folder" "$(cat other/a.txt 2>&1)" "from the patch"
check "Alt+A: success logged" "$(log_lines | tail -n 1)" "太好了! 更新程式成功的更新完畢了! ^_^"

drive close
wait_app 20
check "exit code" "$APP_RC" 0

# Outside code page 950 the dialog is the UTF-16 one; the pick still comes back as a path.
export LC_ALL=C.UTF-8
rm -f other/a.txt
start_app "$T/work/patch.exe" "$(winpath "$T/work/good")"
drive wait-window 15000
drive wait-idle 30000
drive syschar b
drive file-dialog 15000
check "code page 1252: dialog title" "$(driven_line title)" "請選擇更新程式「目標資料夾」位置"
drive file-dialog-pick "$(winpath "$T/work/other/x.dat")"
read_controls
check "code page 1252: the box shows the pick" "$(control_field Edit 0 text)" \
  "$(winpath "$T/work/other/x.dat" | sed 's/\\/\\\\/g')"
drive syschar a send
drive wait-idle 30000
check "code page 1252: the run took the picked file's folder" "$(cat other/a.txt 2>&1)" \
  "from the patch"
drive close
wait_app 20
check "code page 1252: exit code" "$APP_RC" 0
finish
