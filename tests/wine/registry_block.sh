#!/usr/bin/env bash
# Registry blocks against Wine's registry: values written with their exact types and bytes
# into keys that exist, unknown operation codes skipped; a missing or empty condition value
# (40), a write before any key is opened with full access (41, the NT family refuses it) and a
# key that does not exist (41, not created) each fail the run, which puts the file it had
# committed back, while the values written before the failure stay.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
window_session
export LC_ALL=zh_TW.UTF-8

reg() { timeout 30 wine reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }
reg add 'HKLM\Software\Acme\App' /v InstallPath /d 'C:\Program Files\App' /f >/dev/null
reg add 'HKLM\Software\Acme\App' /v Empty /d '' /f >/dev/null
reg add 'HKLM\Software\Acme\App' /v Dword256 /t REG_DWORD /d 256 /f >/dev/null
reg add 'HKCU\Software\Acme\Settings' /v Kept /d 'as it was' /f >/dev/null

# value KEY NAME: "TYPE DATA" as reg query prints them, or "missing".
value() {
  local out
  out=$(reg query "$1" /v "$2") || { echo missing; return; }
  sed -n "s/^ *$2 \{2,\}\(REG_[A-Z_]*\) *\(.*\)\$/\1 \2/p" <<<"$out" | sed 's/ *$//'
}

success_line="太好了! 更新程式成功的更新完畢了! ^_^"
text40="搜尋目標軟體的「安裝路徑」項目登錄值失敗。"
text41="無法正確的存取系統登錄值!"

# run NAME SCRIPT-ARGS...: a patch that replaces a.txt and carries one block, applied to its
# own target folder; LOG holds the progress log afterwards.
run() {
  local name=$1
  shift
  "$VELUMOR_TEST_SCRIPT" "$T/work/$name.script" --added a.txt "new a" "$@" || die "make_test_script $name"
  "$VELUMOR_MAKE" container --stub "$VELUMOR_EXE" --body "$T/work/$name.script" -o "$T/work/$name.exe" \
    >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make $name"; }
  mkdir -p "target-$name"
  printf 'old a' >"target-$name/a.txt"
  start_app "$T/work/$name.exe" "$(winpath "target-$name")"
  drive wait-window 15000
  drive wait-idle 60000
  LOG=$(log_lines)
  drive close
  wait_app 20
  check "$name: exit code" "$APP_RC" 0
}
logged() { grep -qF "$1" <<<"$LOG" && echo yes || echo no; }

run written --condition HKLM 'Software\Acme\App' InstallPath \
  --open HKCU 'Software\Acme\Settings' --set Name 1 56656c756d6f72207465787400 \
  --code 9 --set Count 4 2a000000 --code 255 --set Blob 3 0102ff --set Nothing 3 - \
  --open HKLM 'Software\Acme\App' --set Version 1 322e3000
check "written: success" "$(logged "$success_line")" yes
check "written: a.txt new" "$(cat target-written/a.txt)" "new a"
check "written: REG_SZ" "$(value 'HKCU\Software\Acme\Settings' Name)" "REG_SZ Velumor text"
check "written: REG_DWORD" "$(value 'HKCU\Software\Acme\Settings' Count)" "REG_DWORD 0x2a"
check "written: REG_BINARY" "$(value 'HKCU\Software\Acme\Settings' Blob)" "REG_BINARY 0102FF"
check "written: no data" "$(value 'HKCU\Software\Acme\Settings' Nothing)" "REG_BINARY"
check "written: second key" "$(value 'HKLM\Software\Acme\App' Version)" "REG_SZ 2.0"
check "written: others kept" "$(value 'HKCU\Software\Acme\Settings' Kept)" "REG_SZ as it was"

run empty --condition HKLM 'Software\Acme\App' Empty --open HKCU 'Software\Acme\Settings' --set Never 1 7800
check "empty condition: message 40" "$(logged "$text40")" yes
check "empty condition: a.txt rolled back" "$(cat target-empty/a.txt)" "old a"
check "empty condition: nothing written" "$(value 'HKCU\Software\Acme\Settings' Never)" missing

run missing --condition HKLM 'Software\Acme\App' NoSuchValue --open HKCU 'Software\Acme\Settings' --set Never 1 7800
check "missing condition: message 40" "$(logged "$text40")" yes
check "missing condition: nothing written" "$(value 'HKCU\Software\Acme\Settings' Never)" missing

# A DWORD of 256 starts with a NUL byte: an empty value as far as the condition goes.
run dword256 --condition HKLM 'Software\Acme\App' Dword256 --open HKCU 'Software\Acme\Settings' --set Never 1 7800
check "DWORD 256 condition: message 40" "$(logged "$text40")" yes
check "DWORD 256 condition: nothing written" "$(value 'HKCU\Software\Acme\Settings' Never)" missing

run onlyend --condition HKLM 'Software\Acme\App' InstallPath
check "block of only OpEnd: success" "$(logged "$success_line")" yes
check "block of only OpEnd: a.txt new" "$(cat target-onlyend/a.txt)" "new a"

run readonly --condition HKLM 'Software\Acme\App' InstallPath --set Never 1 7800
check "write to the condition's key: message 41" "$(logged "$text41")" yes
check "write to the condition's key: refused" "$(value 'HKLM\Software\Acme\App' Never)" missing
check "write to the condition's key: a.txt rolled back" "$(cat target-readonly/a.txt)" "old a"

run nokey --condition HKLM 'Software\Acme\App' InstallPath \
  --open HKCU 'Software\Acme\Settings' --set Before 1 7300 --open HKCU 'Software\Acme\Missing' --set After 1 7300
check "missing key: message 41" "$(logged "$text41")" yes
check "missing key: the value before it stays" "$(value 'HKCU\Software\Acme\Settings' Before)" "REG_SZ s"
check "missing key: not created" "$(reg query 'HKCU\Software\Acme\Missing' >/dev/null && echo created || echo absent)" absent
check "missing key: a.txt rolled back" "$(cat target-nokey/a.txt)" "old a"
check "missing key: no backup left" "$([ -e target-nokey/backup/a.txt ] && echo left || echo none)" none
finish
