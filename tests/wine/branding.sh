#!/usr/bin/env bash
# The patch author's branding and the window on a Western code page. A branded patch shows the
# author's caption and credit line and a click opens the author's address (a recorder program
# registered as the browser shows the command line); an unbranded one shows the program's own
# texts and opens its own page. Under code page 1252, with a Chinese font installed and no font
# substitute or link set up, the fonts of the controls (read inside the program by a probe DLL)
# ask for the Big5 character set and get it, the controls and labels draw as they do under code
# page 950, and a program path with "Müller" in it shows as it is
# in the start-up box.
# Screenshots of both code pages go to $VELUMOR_SCREENSHOTS.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
require_file COMMAND_RECORDER "command recorder"
window_session

require_file FONT_PROBE "font probe"
mkdir recorder probe
cp "$COMMAND_RECORDER" recorder/
cp "$FONT_PROBE" probe/
recorder=$(winpath "$T/work/recorder/command_recorder.exe")
wine reg add 'HKCR\.htm' /ve /d velumortest /f >/dev/null 2>&1 || die "reg add .htm"
wine reg add 'HKCR\velumortest\shell\open\command' /ve /d "\"$recorder\" \"%1\"" /f >/dev/null 2>&1 ||
  die "reg add command"
recorded() { [ -f recorder/commands.txt ] && tr -d '\r' <recorder/commands.txt; }

caption="晨星資訊 更新程式 2.1"
vendor="晨星資訊"
url="http://cx.example/help?v=2"
make_patch branded.exe --added a.txt "branded" -- --caption "$caption" --vendor "$vendor" --url "$url"
make_patch plain.exe --added a.txt "plain"

# click_opens NAME X Y PAGE: a click on the credit line starts the browser with PAGE.
click_opens() {
  local before i
  before=$(recorded | wc -l)
  drive lbutton "$2" "$3" send
  for i in $(seq 100); do
    [ "$(recorded | wc -l)" -gt "$before" ] && break
    sleep 0.1
  done
  check "$1" "$(recorded | sed -n "$((before + 1))p")" "\"$recorder\" \"$4\""
}

# run_window EXE: the window of EXE on a fresh target, after its first run.
run_window() {
  rm -rf "$T/work/target"
  mkdir "$T/work/target"
  start_app "$T/work/$1" "$(winpath "$T/work/target")"
  drive wait-window 15000
  check "$p $1: window shown" "$DRIVE_RC" 0
  drive wait-log "太好了!" 60000
  check "$p $1: run ended with message 24" "$DRIVE_RC" 0
  drive wait-idle 15000
}

close_window() {
  drive close
  wait_app 20
  check "$p $1: exit code" "$APP_RC" 0
}

declare -A origin
for locale in zh_TW.UTF-8 C.UTF-8; do
  export LC_ALL=$locale
  drive acp
  acp=$DRIVEN
  p="[$acp]"
  check "$p code page of $locale" "$acp" "$([ "$locale" == C.UTF-8 ] && echo 1252 || echo 950)"

  run_window branded.exe
  screenshot "branding-$acp"
  drive window
  check "$p branded: the author's caption" "$(driven_line caption)" "$caption"
  click_opens "$p branded: the vendor line opens the author's page" 140 350 "$url"
  click_opens "$p branded: the web address opens the author's page" 400 360 "$url"
  check "$p branded: the log" "$(log_lines | tail -n 1)" "太好了! 更新程式成功的更新完畢了! ^_^"

  # The buttons, the description box and the log have the window's fonts (the target box keeps
  # the system's); outside code page 950 each was asked for with the Big5 set (on 950 with the
  # default set, as ever), and the system gave each a Big5 font.
  drive fonts "$(winpath "$T/work/probe/font_probe.dll")" "$(winpath "$T/work/probe/font_probe.txt")" 15000
  check "$p fonts read inside the program" "$DRIVE_RC" 0
  fonts=$DRIVEN
  echo "$fonts" | sed "s/^/     $p font: /"
  asked=$([ "$acp" == 950 ] && echo 1 || echo 136)
  check "$p fonts: six controls, the target box without" \
    "$(grep -c . <<<"$fonts") $(sed -n 4p <<<"$fonts")" "6 Edit none"
  given=$(sed 4d <<<"$fonts")
  check "$p fonts asked with character set $asked" "$(grep -vc " asked-charset=$asked " <<<"$given")" 0
  check "$p fonts got the Big5 set" "$(grep -vc " charset=136 " <<<"$given")" 0

  # What the controls and labels draw, for the comparison below.
  drive window
  read -r ox oy <<<"$(driven_line client-origin)"
  import -window root "$T/branded-$acp.png" || die "import"
  origin[$acp]="$ox $oy"
  close_window branded.exe

  run_window plain.exe
  screenshot "unbranded-$acp"
  drive window
  check "$p unbranded: the program's caption" "$(driven_line caption)" "中文軟體升級程式"
  click_opens "$p unbranded: the program's page" 300 355 "http://www.velumor.example/"
  close_window plain.exe
done

# Under code page 950 the fonts asked for with the default character set are Big5 fonts. Under
# 1252 the default set would give a Western font and the Chinese would show as boxes; asked for
# with the Big5 set they are the same fonts, so every control and label draws exactly as it
# does under 950, pixel for pixel: the target label too, which the target box leaves room for
# as the label is measured in the font it is painted in (the title bar, drawn by the system, is
# left out).
# crop ACP X Y W H: that client-area rectangle of the screenshot of code page ACP.
crop() {
  local x y
  read -r x y <<<"${origin[$1]}"
  convert "$T/branded-$1.png" -crop "$4x$5+$((x + $2))+$((y + $3))" +repage "$T/crop-$1.png"
}
for area in "target label|15 12 50 14" "Exit button|519 345 65 25" "Browse button|519 10 65 25" "log heading|15 43 170 14" \
  "log lines|11 67 400 60" "credit line|137 347 293 15"; do
  IFS='|' read -r name rect <<<"$area"
  # shellcheck disable=SC2086
  crop 950 $rect
  # shellcheck disable=SC2086
  crop 1252 $rect
  check "[1252] $name drawn" "$(convert "$T/crop-1252.png" -format %k info:- | awk '{ print ($1 > 2) }')" 1
  check "[1252] $name draws as under 950" \
    "$(compare -metric AE "$T/crop-950.png" "$T/crop-1252.png" null: 2>&1)" 0
done

# The program's path is the system's code page, not Big5: under 1252 "Müller" shows as it is.
export LC_ALL=C.UTF-8
mkdir "Müller"
cp "$VELUMOR_EXE" "Müller/velumor.exe"
bare_path=$(winpath "$T/work/Müller/velumor.exe")
start_app "$T/work/Müller/velumor.exe"
drive box 15000
check "[1252] Müller: a box" "$DRIVE_RC" 0
check "[1252] Müller: the path in the box" "$(driven_line text)" \
  "\\r錯誤! 「${bare_path//\\/\\\\}」無取讀取或不是一個更新程式檔案!"
screenshot "program-path-1252"
drive answer 1 5000
wait_app 20
check "[1252] Müller: exit code" "$APP_RC" 255
finish
