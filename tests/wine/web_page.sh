#!/usr/bin/env bash
# The web page launcher behind the credit line: the ".htm" association's open command with the
# page address in place of every %1 (or appended), started with WinExec; clicks outside the
# two areas open nothing; an empty association, a command over 301 bytes or one that cannot
# be started gives the box that tells the user to type the address. A recorder program
# registered as the open command shows the command line the program built.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
require_file COMMAND_RECORDER "command recorder"
window_session
export LC_ALL=zh_TW.UTF-8

mkdir recorder target
cp "$COMMAND_RECORDER" recorder/
recorder=$(winpath "$T/work/recorder/command_recorder.exe")
page="http://www.velumor.example/"
fallback="更新程式無法自動的執行系統中的網際網路瀏覽器。 所以請您手動去執行，並且輸入 \"$page\" 這個網址!"

set_htm() { wine reg add 'HKCR\.htm' /ve /d "$1" /f >/dev/null 2>&1 || die "reg add .htm"; }
set_command() {
  wine reg add 'HKCR\velumortest\shell\open\command' /ve /d "$1" /f >/dev/null 2>&1 ||
    die "reg add command"
}
recorded() { [ -f recorder/commands.txt ] && tr -d '\r' <recorder/commands.txt; }

# click NAME X Y EXPECTED-LINE: one click that must start the recorder with that line.
click_records() {
  local before
  before=$(recorded | wc -l)
  drive lbutton "$2" "$3" send
  local i
  for i in $(seq 100); do
    [ "$(recorded | wc -l)" -gt "$before" ] && break
    sleep 0.1
  done
  check "$1: started" "$(recorded | sed -n "$((before + 1))p")" "$4"
  drive no-box 300
  check "$1: no box" "$DRIVE_RC" 0
}

# click_box NAME X Y: one click that must give the fallback box.
click_box() {
  drive lbutton "$2" "$3"
  drive box 15000
  check "$1: box" "$DRIVE_RC" 0
  check "$1: caption" "$(driven_line caption)" "Info"
  check "$1: text" "$(driven_line text)" "$fallback"
  check "$1: owner, buttons, icon" \
    "$(driven_line owner) $(driven_line buttons) $(driven_line icon)" "none 1 no"
  drive answer 1 5000
}

make_patch patch.exe --added a.txt x
start_app "$T/work/patch.exe" "$(winpath "$T/work/target")"
drive wait-window 15000
drive wait-idle 30000
log_before=$(log_lines)

set_htm velumortest
set_command "\"$recorder\" \"%1\" %2 %1x"
substituted="\"$recorder\" \"$page\" %2 ${page}x"
# The four corners of both areas, and one point inside each.
for point in "137 349" "243 361" "190 355" "275 349" "429 361" "350 355"; do
  # shellcheck disable=SC2086
  click_records "click at $point" $point "$substituted"
done
# Just outside: nothing starts and no box comes.
before=$(recorded | wc -l)
drive lbutton 136 355 + lbutton 244 355 + lbutton 274 355 + lbutton 430 355 + \
  lbutton 190 348 + lbutton 350 362 + lbutton 250 355
sleep 1
check "clicks outside the areas start nothing" "$(recorded | wc -l)" "$before"
drive no-box 300
check "clicks outside the areas give no box" "$DRIVE_RC" 0

set_command "\"$recorder\" -new"
click_records "a command without %1" 140 350 "\"$recorder\" -new $page"

# 300 bytes fit the declared 301 with the terminator; 301 do not.
pad() { printf '%*s' "$1" '' | tr ' ' x; }
short="\"$recorder\" "
command300="$short$(pad $((300 - ${#short})))"
set_command "$command300"
click_records "a command of 300 bytes" 140 350 "$command300 $page"
set_command "$command300"x
click_box "a command of 301 bytes" 140 350

set_command "\"$(winpath "$T/work/recorder/missing.exe")\" \"%1\""
click_box "a command that cannot start" 300 355
set_htm ""
click_box "an empty .htm association" 140 350
wine reg delete 'HKCR\.htm' /f >/dev/null 2>&1
click_box "no .htm key" 140 350

check "nothing logged" "$(log_lines)" "$log_before"
read_controls
check "the window unchanged" "$(control_field Button 1 visible) $(control_field Button 2 enabled)" \
  "0 0"
drive close
wait_app 20
check "exit code" "$APP_RC" 0
finish
