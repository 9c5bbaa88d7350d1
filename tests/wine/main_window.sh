#!/usr/bin/env bash
# The main window as the user sees it, under code page 950 (Big5 straight to the A functions)
# and under 1252 (every text converted to UTF-16): class, caption, styles and placement, the
# six controls in their order with classes, styles, positions, texts and states after a
# successful run, the layout that follows the measured label, the log lines of the run, the
# icon, the layout with a description, and the Alt shortcuts after success. Screenshots go to
# $VELUMOR_SCREENSHOTS.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
window_session

make_patch plain.exe --added a.txt "first file" --added 'sub\b.txt' "second file"
# A description with a NUL (stored as 0x01), a carriage return and a line feed, in Big5.
printf '說明一\0說明二\r三\n四' | iconv -f UTF-8 -t CP950 >description.bin ||
  die "iconv"
make_patch described.exe --added c.txt "third file" -- --raw-description description.bin

expected_log=(
  "正在檢查更新程式檔案，是否真的能夠被套用 :"
  ""
  "目前正執行 「a.txt」 檔案的更新 : 完畢"
  "目前正執行 「sub\\\\b.txt」 檔案的更新 : 完畢"
  ""
  "太好了! 更新程式成功的更新完畢了! ^_^"
)

# The list box shrinks itself to whole entries (no LBS_NOINTEGRALHEIGHT): the height that
# MoveWindow asked for, less what does not fill an entry; 4 is the client edge.
integral_height() { echo $((4 + ($1 - 4) / $2 * $2)); }

# Outside code page 950 a Windows shows the Chinese with the Traditional Chinese fonts it
# offers and its font linking; give this prefix the same, or the correct UTF-16 texts would
# draw as boxes (Wine has no CJK fallback of its own under the C locale).
chinese_fonts_for_any_locale() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  wine reg add "$key\FontSubstitutes" /v '細明體' /d 'AR PL UMing TW' /f >/dev/null 2>&1
  local face
  for face in Tahoma 'MS Sans Serif' 'Microsoft Sans Serif' System 'MS Shell Dlg'; do
    wine reg add "$key\FontLink\SystemLink" /v "$face" /t REG_MULTI_SZ \
      /d 'uming.ttc,AR PL UMing TW' /f >/dev/null 2>&1
  done
}

# colours_of X Y W H: the colours of that client-area rectangle on the screen, one "r g b" a
# line, the button-face background left out.
colours_of() {
  convert "$T/shot.png" -crop "$3x$4+$((ox + $1))+$((oy + $2))" -format %c histogram:info:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' | grep -vx "$face"
}

# The background is the button face; labels are drawn in the window text colour (black here,
# so the smoothed glyphs are greys) and the credit line in blue (red = green < blue).
check_colours() {
  drive syscolor 15  # COLOR_BTNFACE
  face=$DRIVEN
  drive window
  read -r ox oy <<<"$(driven_line client-origin)"
  import -window root "$T/shot.png"
  check "$p background is the button face" "$(colours_of 2 2 5 5 | wc -l)" 0
  check "$p label drawn" "$([ "$(colours_of 15 12 60 14 | wc -l)" -gt 0 ] && echo yes)" yes
  check "$p label in a neutral colour" "$(colours_of 15 12 60 14 | awk '$1 != $2 || $2 != $3')" ""
  local area
  for area in "137 349 107 13" "275 349 155 13"; do
    # shellcheck disable=SC2086
    check "$p credit line at $area drawn" "$([ "$(colours_of $area | wc -l)" -gt 0 ] && echo yes)" yes
    # shellcheck disable=SC2086
    check "$p credit line at $area in blue" "$(colours_of $area | awk '$1 != $2 || $3 <= $1')" ""
  done
}

# Typed for real through the X server (the window has the focus, being the only one): with
# Shift or Caps Lock Alt+A does nothing, Alt+Space opens no system menu, Alt+A runs again.
check_typed_shortcuts() {
  command -v xdotool >/dev/null 2>&1 || { echo "note: no xdotool, typed shortcuts not tried"; return; }
  # A run makes and removes its lock file in the target folder, which shows in the folder's
  # time (it no longer moves the files it finds already there).
  local before
  touch -d '2001-02-03 04:05:06' target
  before=$(stat -c %Y target)
  xdotool key shift+alt+a
  xdotool key Caps_Lock alt+a Caps_Lock
  xdotool key alt+space
  drive popup-menu 1500
  check "$p typed Alt+Space: no system menu" "$DRIVE_RC" 1
  check "$p typed Alt+Shift+A and Caps Lock Alt+A: no run" "$(stat -c %Y target)" "$before"
  xdotool key alt+a
  local i
  for i in $(seq 100); do
    [ "$(stat -c %Y target 2>/dev/null)" != "$before" ] && break
    sleep 0.1
  done
  check "$p typed Alt+A: a run" "$([ "$(stat -c %Y target)" != "$before" ] && echo yes)" yes
  drive wait-idle 30000
}

for locale in zh_TW.UTF-8 C.UTF-8; do
  export LC_ALL=$locale
  [ "$locale" == C.UTF-8 ] && chinese_fonts_for_any_locale
  drive acp
  acp=$DRIVEN
  p="[$acp]"
  rm -rf "$T/work/target"
  mkdir "$T/work/target"
  target=$(winpath "$T/work/target")

  start_app "$T/work/plain.exe" "$target"
  drive wait-window 15000
  check "$p window shown" "$DRIVE_RC" 0
  drive wait-log "太好了!" 60000
  check "$p run ended with message 24" "$DRIVE_RC" 0
  drive wait-idle 15000
  screenshot "main-window-$acp"
  [ "$acp" == 950 ] && check_colours

  drive metrics
  read -r cx cy <<<"$DRIVEN"
  drive window
  check "$p placement" "$(driven_line rect)" "$(((cx - 600) / 2)) $(((cy - 405) / 2)) 600 405"
  # WS_EX_WINDOWEDGE is added by the system to every captioned window.
  check "$p styles" "$(driven_line style) $(driven_line exstyle)" "0x14C80000 0x00000100"
  check "$p caption" "$(driven_line caption)" "中文軟體升級程式"
  check "$p class" "$(driven_line class-style) $(driven_line class-extra) $(driven_line menu)" \
    "0x00000003 0 0 no"
  # Every text goes through the W interface, under code page 950 too (only the 9x family
  # there keeps the A one).
  check "$p unicode window in every code page" "$(driven_line unicode)" yes

  drive extent "套用位置:"
  w=$DRIVEN
  read_controls
  ih=$(control_field ListBox 0 item-height)
  # The list box drops WS_VSCROLL and WS_HSCROLL while it needs no scroll bar.
  expected_controls=$(cat <<END
Button id=0 style=0x50000300 exstyle=0x00000000 rect=519,345,65,25 visible=1 enabled=1 text=離開(&E)
Button id=0 style=0x40000300 exstyle=0x00000000 rect=449,345,65,25 visible=0 enabled=1 text=套用(&A)
Button id=0 style=0x58000300 exstyle=0x00000000 rect=519,10,65,25 visible=1 enabled=0 text=瀏覽(&B)
Edit id=0 style=0x58000000 exstyle=0x00000200 rect=$((w + 25)),10,$((475 - w)),25 visible=1 enabled=0 text=${target//\\/\\\\}
Edit id=0 style=0x40200804 exstyle=0x00000200 rect=10,25,575,125 visible=0 enabled=1 text=
ListBox id=0 style=0x50004000 exstyle=0x00000200 rect=9,65,575,$(integral_height 275 "$ih") visible=1 enabled=1 item-height=$ih text=
END
)
  check "$p controls after a successful run" "$CONTROLS" "$expected_controls"
  check "$p label measured" "$([ "$w" -gt 20 ] && [ "$w" -lt 200 ] && echo plausible)" plausible
  check "$p log" "$(log_lines)" "$(printf '%s\n' "${expected_log[@]}")"
  check "$p files" "$(cat target/a.txt) / $(cat target/sub/b.txt)" "first file / second file"
  # The backup folder holds the run's record alone: nothing was replaced.
  check "$p no work folder left" "$(ls target)" "$(printf 'a.txt\nbackup\nsub')"
  check "$p the run's record" "$(ls target/backup)" VELUMOR.U00

  # After success: Shift (upper case) does nothing, Alt+A runs again on the box's text
  # (the second run finds the first run's files there and leaves them and the backup folder
  # as they are; its lock file, made and removed in the target folder, shows in the folder's
  # time), Alt+E leaves.
  touch -d '2001-02-03 04:05:06' target
  drive syschar A send
  check "$p Alt+Shift+A: no run" "$(ls target) $(date -r target +%Y)" "$(printf 'a.txt\nbackup\nsub') 2001"
  drive syschar a send
  check "$p Alt+A: a second run" "$(date -r target +%Y) $(ls target) $(ls target/backup)" \
    "$(date +%Y) $(printf 'a.txt\nbackup\nsub') VELUMOR.U00"
  check "$p Alt+A: its log" "$(log_lines)" "$(printf '%s\n' "${expected_log[@]}")"
  read_controls
  check "$p Alt+A: Apply still hidden" "$(control_field Button 1 visible)" 0
  [ "$acp" == 950 ] && check_typed_shortcuts
  drive syschar e send
  wait_app 20
  check "$p Alt+E: exit code" "$APP_RC" 0

  # With a description: the box at (10, 25), the target row and the log 150 pixels down.
  rm -rf "$T/work/target"
  mkdir "$T/work/target"
  start_app "$T/work/described.exe" "$target"
  drive wait-window 15000
  drive wait-log "太好了!" 60000
  drive wait-idle 15000
  screenshot "description-$acp"
  read_controls
  check "$p description box" \
    "$(control_field Edit 1 rect) $(control_field Edit 1 visible) $(control_field Edit 1 text)" \
    '10,25,575,125 1 說明一\r\r\n說明二\r\r\n三\n四'
  check "$p description: target row" \
    "$(control_field Edit 0 rect) $(control_field Button 2 rect)" \
    "$((w + 25)),160,$((475 - w)),25 519,160,65,25"
  check "$p description: log" "$(control_field ListBox 0 rect)" \
    "9,215,575,$(integral_height 125 "$ih")"
  check "$p description: fixed buttons" "$(control_field Button 0 rect) $(control_field Button 1 rect)" \
    "519,345,65,25 449,345,65,25"
  drive close
  wait_app 20
  check "$p closed while idle: exit code" "$APP_RC" 0
done

# The icon group of the program's resources.
drive icon "$(winpath "$VELUMOR_EXE")"
check "icon group" "$DRIVEN" "$(printf '%s\n' 'group images 1' 'image 32x32 colours 16 bits 4' 'loads yes')"
check "no working file left" "$(temp_working_files)" ""
finish
