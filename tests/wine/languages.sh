#!/usr/bin/env bash
# languages.sh LOCALE: under the Unix locale LOCALE (the ANSI code page and the interface
# language follow it), an English patch, an "auto" patch and a Big5 patch, each applied with
# its window and the restart question, its help on standard output and its /check listing in
# the log, and each damaged so that its box comes up at start.
# Every text of the windows is read back inside the program (text_probe.dll): it is in the
# patch's language, shown by a Unicode window, and its font draws every character (no
# missing-glyph squares). "auto" speaks Chinese under zh_TW and English otherwise; a damaged
# patch whose record names a language speaks the interface's, one without the bit Chinese.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
require_file PLATFORM_PROBE "platform probe"
require_file TEXT_PROBE "text probe"
locale=${1:?locale}
window_session
mkdir -p "$T/locale"
localedef -i "${locale%%.*}" -f UTF-8 "$T/locale/$locale" >/dev/null 2>&1 ||
  die "localedef cannot make $locale (the locales package, see scripts/setup.sh)"
export LOCPATH=$T/locale LC_ALL=$locale
cp "$TEXT_PROBE" text_probe.dll
cp "$PLATFORM_PROBE" holder.exe

# The texts of each language as the windows show them.
declare -A caption restart_caption restart_start broken exit_idle no_button usage replacing
caption[en]="Software Update";               caption[zh]="中文軟體升級程式"
restart_caption[en]="The update may need a restart to take effect"
restart_caption[zh]="更新程式可能需要重新開機才能夠生效喔"
restart_start[en]='\rSome of the files to be updated are still in use'
restart_start[zh]='\r應該要被更新的部分檔案，目前仍然還在使用中'
broken[en]="Error: this patch program is damaged! "; broken[zh]="錯誤! 這個更新程式壞掉囉! "
exit_idle[en]="&Exit";                       exit_idle[zh]="離開(&E)"
usage[en]="Usage: ";                         usage[zh]="用法 : "
replacing[en]='File "a.txt": will be added, replacing the file that is there'
replacing[zh]='檔案 「a.txt」 : 將會新增這個檔案，取代現有的檔案'

# probe_texts: every text the program's windows show, into TEXTS.
probe_texts() {
  drive texts "$(winpath "$T/work/text_probe.dll")" "$(winpath "$T/work/text_probe.txt")" 10000
  TEXTS=$DRIVEN
}

# check_drawn WHAT LANGUAGE: every text read back was shown by a Unicode window in a font
# holding it. Captions are drawn by the system in its caption font, whose script is the ANSI
# code page's: Chinese captions are left out of the glyph check outside zh_TW (Wine links no
# Chinese face to that font there), but still read back through the W interface.
check_drawn() {
  local texts=$TEXTS
  [ "$2" == zh ] && [ "${locale%%_*}" != zh ] && texts=$(grep -v '^caption ' <<<"$TEXTS" | cat; grep '^caption ' <<<"$TEXTS" | sed 's/ missing=[0-9]* / missing=0 /')
  check "$1: texts read back" "$([ -n "$TEXTS" ] && echo some || echo none)" some
  check "$1: every text Unicode and drawn" "$(grep -v ' unicode=1 missing=0 ' <<<"$texts")" ""
}

# starts_with TEXT PREFIX: "yes" when TEXT begins with PREFIX.
starts_with() { [[ "$1" == "$2"* ]] && echo yes || echo "no: $1"; }

# has_text KIND TEXT: whether a line of that kind (caption, control, item) reads TEXT.
has_text() { grep -qxF "$2" <(sed -n "s/^$1 class=.* id=[0-9-]* unicode=[01] missing=[0-9]* text=//p" <<<"$TEXTS") && echo yes || echo no; }

for kind in en auto zh; do
  shown=$kind
  [ "$kind" == auto ] && { [ "${locale%%_*}" == zh ] && shown=zh || shown=en; }
  options=()
  [ "$kind" != zh ] && options=(--language "$kind")
  make_patch "$kind.exe" --added a.txt "new contents" -- "${options[@]}"

  # /? on standard output and the /check listing in the /log file: the patch's language too.
  wine_run "$T/work/$kind.exe" "/?"
  check "$kind: /? exit code" "$RC" 1
  check "$kind: /? usage line" "$(head -n 1 "$T/out" | grep -cF "${usage[$shown]}$kind.exe [/quiet")" 1
  rm -rf target && mkdir target && echo "old contents" >target/a.txt
  wine_run "$T/work/$kind.exe" /quiet /check /log "$(winpath "$T/work/check-$kind.log")" "$(winpath "$T/work/target")"
  check "$kind: /check exit code" "$RC" 0
  check "$kind: /check listing" "$(tr -d '\r' <"check-$kind.log" | grep -cxF "${replacing[$shown]}")" 1

  # The window and the restart question: the file to replace is held open.
  rm -rf target && mkdir target && echo "old contents" >target/a.txt
  start_holder "$T/hold.log" "$T/work/holder.exe" hold read "$(winpath "$T/work/target/a.txt")"
  holder=$HOLDER
  start_app "$T/work/$kind.exe" "$(winpath "$T/work/target")"
  drive wait-window 15000
  drive box 60000
  check "$kind: restart question" "$DRIVE_RC" 0
  check "$kind: its caption" "$(driven_line caption)" "${restart_caption[$shown]}"
  check "$kind: its text" "$(starts_with "$(driven_line text)" "${restart_start[$shown]}")" yes
  probe_texts
  check_drawn "$kind: window and question" "$shown"
  check "$kind: the window's caption" "$(has_text caption "${caption[$shown]}")" yes
  check "$kind: the question's caption" "$(has_text caption "${restart_caption[$shown]}")" yes
  screenshot "languages-$kind-restart-${locale%%.*}"
  drive answer 7 5000
  drive wait-idle 15000
  probe_texts
  check_drawn "$kind: window after the run" "$shown"
  check "$kind: Exit button" "$(has_text control "${exit_idle[$shown]}")" yes
  # The target box starts after its label, measured in the font it is painted in.
  read_controls
  left=$(control_field Edit 0 rect | cut -d, -f1)
  check "$kind: the target box leaves room for its label" "$([ "${left:-0}" -ge 60 ] && echo yes || echo "no: $left")" yes
  drive close
  wait_app 20
  check "$kind: exit code" "$APP_RC" 0
  stop_holder "$holder"

  # The damaged patch: a byte in the middle of the body changed, so that it no longer
  # extracts to the record's CRC.
  cp "$kind.exe" "damaged-$kind.exe"
  size=$(stat -c %s "damaged-$kind.exe")
  distance=$((0x$(xxd -s $((size - 8)) -l 4 -e "damaged-$kind.exe" | awk '{print $2}')))
  at=$((size - distance + 78 + (distance - 86) / 2))
  byte=$(xxd -s $at -l 1 -p "damaged-$kind.exe")
  printf "%02x" $((0x$byte ^ 0x40)) | xxd -r -p | dd of="damaged-$kind.exe" bs=1 seek=$at conv=notrunc 2>/dev/null
  damaged=zh
  [ "$kind" != zh ] && { [ "${locale%%_*}" == zh ] && damaged=zh || damaged=en; }
  start_app "$T/work/damaged-$kind.exe"
  drive box 30000
  check "$kind damaged: box" "$DRIVE_RC" 0
  check "$kind damaged: text" "$(driven_line text)" "${broken[$damaged]}"
  probe_texts
  check_drawn "$kind damaged: box" "$damaged"
  screenshot "languages-$kind-damaged-${locale%%.*}"
  drive answer 1 5000
  wait_app 20
  check "$kind damaged: exit code" "$APP_RC" 255
done
finish
