#!/usr/bin/env bash
# One installed file reached under two spellings of its name, which Windows takes for one
# file: a patched App.exe and an obsolete app.exe in one group, or two groups on one root
# patching App.exe and APP.EXE. The second backup would land on the first one's backup, the
# only copy of the old version; the commit must stop with message 8 and roll back, leaving
# App.exe old byte for byte, nothing in the backup folder and no work folder. velumor-make
# refuses such patches, so make_test_script writes them.
# The same through a short 8.3 alias, which no comparison of names can see: a patched
# LongLibraryName.dll and an obsolete record naming its short name (as the system gives it,
# asked with short_name_probe). The record is refused with message 37 before anything moves.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
window_session
export LC_ALL=zh_TW.UTF-8

# Message 8 as the log shows it: "錯誤! " on a line of its own, then this.
readonly FAILED_8="更新程式準備要使用暫存檔案來替換更新的檔案，可是卻無法進行存取動作。可能是因為您正嘗試要覆寫一個正在使用中的檔案吧？"

mkdir v1 v2
bytes 7 6000 >v1/App.exe
{ head -c 2000 v1/App.exe; printf 'version two'; tail -c +2100 v1/App.exe; } >v2/App.exe

# name | make_test_script arguments
cases=(
  "patched App.exe, obsolete app.exe|--patched App.exe v1/App.exe v2/App.exe --obsolete app.exe"
  "two groups: App.exe, APP.EXE|--patched App.exe v1/App.exe v2/App.exe --group --patched APP.EXE v1/App.exe v2/App.exe"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name args <<<"$row"
  n=$((n + 1))
  # shellcheck disable=SC2086
  make_patch "patch$n.exe" $args
  rm -rf target && mkdir target && cp v1/App.exe target/

  start_app "$T/work/patch$n.exe" "$(winpath target)"
  drive wait-window 15000
  check "$name: window shown" "$DRIVE_RC" 0
  drive wait-log "$FAILED_8" 60000
  check "$name: message 8 reached" "$DRIVE_RC" 0
  drive wait-idle 15000
  lines=$(log_lines)
  check "$name: message 8 logged once, after its heading" \
    "$(grep -xF -B1 "$FAILED_8" <<<"$lines")" "$(printf '錯誤! \n%s' "$FAILED_8")"
  check "$name: no success line" "$(grep -cF "$SUCCEEDED" <<<"$lines")" 0
  check "$name: the old version still somewhere" \
    "$(find target -type f -exec cmp -s v1/App.exe {} \; -print | wc -l)" 1
  check "$name: App.exe old byte for byte" "$(same v1/App.exe target/App.exe)" same
  check "$name: nothing but App.exe in the folder" \
    "$(find target -type f -printf '%P\n' | sort | tr '\n' ' ')" "App.exe "
  check "$name: the backup folder empty or gone" \
    "$(find target -iname backup -type d ! -empty | wc -l)" 0
  check "$name: no work folder left" "$(find target -maxdepth 1 -iname 'PATCH*' | wc -l)" 0
  drive close
  wait_app 20
  check "$name: program ended" "$([ "$APP_RC" != running ] && echo ended)" ended
done
# ----- the short alias
readonly FAILED_37="內部檔案的結構處理發生了錯誤!"
short_probe=$(dirname "$PLATFORM_PROBE")/short_name_probe.exe
[ -f "$short_probe" ] || die "short_name_probe.exe not found beside '$PLATFORM_PROBE'"
rm -rf target && mkdir target
cp v1/App.exe target/LongLibraryName.dll
wine_run "$short_probe" "$(winpath target/LongLibraryName.dll)"
alias=$(sed -n 's/^short .*\\//p' <<<"$OUT")
check "the long name has a short alias" "$([ -n "$alias" ] && [ "$alias" != LongLibraryName.dll ] && echo yes)" yes
for order in "patched, then obsolete" "obsolete, then patched"; do
  rm -rf target && mkdir target && cp v1/App.exe target/LongLibraryName.dll
  if [ "$order" == "patched, then obsolete" ]; then
    make_patch alias.exe --patched LongLibraryName.dll v1/App.exe v2/App.exe --obsolete "$alias"
  else
    make_patch alias.exe --obsolete "$alias" --patched LongLibraryName.dll v1/App.exe v2/App.exe
  fi
  start_app "$T/work/alias.exe" "$(winpath target)"
  drive wait-window 15000
  check "alias $alias, $order: window shown" "$DRIVE_RC" 0
  drive wait-log "$FAILED_37" 60000
  check "alias $alias, $order: message 37 reached" "$DRIVE_RC" 0
  drive wait-idle 15000
  lines=$(log_lines)
  check "alias, $order: no success line" "$(grep -cF "$SUCCEEDED" <<<"$lines")" 0
  check "alias, $order: LongLibraryName.dll old byte for byte" "$(same v1/App.exe target/LongLibraryName.dll)" same
  check "alias, $order: nothing but it in the folder" \
    "$(find target -type f -printf '%P\n' | sort | tr '\n' ' ')" "LongLibraryName.dll "
  check "alias, $order: no backup folder" "$(find target -iname backup | wc -l)" 0
  check "alias, $order: no work folder left" "$(find target -maxdepth 1 -iname 'PATCH*' | wc -l)" 0
  drive close
  wait_app 20
  check "alias, $order: program ended" "$([ "$APP_RC" != running ] && echo ended)" ended
done
finish
