#!/usr/bin/env bash
# The Win32 platform layer's primitives under Wine, its Big5 / UTF-8 conversions
# against an independent encoder, and the moves waiting for the next start on both families.
source "$(dirname "$0")/lib.sh"
wine_session
cd "$T/work" || die "cd"
cp "$PLATFORM_PROBE" probe.exe

wine_run "$T/work/probe.exe" cases
cat "$T/out"
check "cases exit code" "$RC" 0
check "no failed case" "$(grep -c '^FAIL' "$T/out")" 0
check "every case ran" "$(tail -n 1 "$T/out")" "cases finished"
check "scratch folder left clean" "$(ls -A)" "probe.exe"

# SetFileDosTime takes local time: the file's Unix modification time, read in the same
# zone, shows the stamp's date and time. A zone far from UTC shows a missed conversion.
printf 'x' >stamped.txt
for row in "2001-02-03 04:05:06|2a4320a3" "1980-01-01 00:00:00|00210000" \
           "2107-12-31 23:59:58|ff9fbf7d"; do
  IFS='|' read -r when stamp <<<"$row"
  TZ=Asia/Taipei wine_run "$T/work/probe.exe" set-time "$(winpath stamped.txt)" "$stamp"
  check "set-time $when" "$OUT $(TZ=Asia/Taipei date -d "@$(stat -c %Y stamped.txt)" '+%F %T')" \
    "ok $when"
done
rm -f stamped.txt

# Lead bytes follow the process's ANSI code page: Big5's under 950, none under 1252.
for row in "zh_TW.UTF-8|lead 81-fe" "C.UTF-8|lead "; do
  IFS='|' read -r locale want <<<"$row"
  LC_ALL=$locale wine_run "$T/work/probe.exe" lead-bytes
  check "lead bytes under $locale" "$OUT" "$want"
done

to_hex() { printf '%s' "$1" | xxd -p | tr -d '\n'; }
big5_hex() { printf '%s' "$1" | iconv -f UTF-8 -t CP950 | xxd -p | tr -d '\n'; }

# UTF-8 to Big5: text that Big5 holds must give the encoder's bytes (0x5C trail bytes and
# NULs included); anything else names the offset of the first character it cannot hold.
for text in 'plain ASCII' '許功蓋 C:\程式\許功蓋.dll' '中文說明，第二行'; do
  wine_run "$T/work/probe.exe" u2b "$(to_hex "$text")"
  check "u2b $text" "$OUT" "ok $(big5_hex "$text")"
done
# label | UTF-8 hex | expected
for row in "empty||ok " "inner NUL|610062|ok 610062" \
           "é (no Big5 form, no look-alike)|78c3a9|bad 1" "emoji|6162f09f9880|bad 2" \
           "invalid byte|6162ff63|bad 2" "cut sequence|61e8a8|bad 1" \
           "stray continuation|a9|bad 0" "surrogate half|61eda080|bad 1"; do
  IFS='|' read -r label hex want <<<"$row"
  wine_run "$T/work/probe.exe" u2b "$hex"
  check "u2b $label" "$OUT" "$want"
done

# Big5 to UTF-8: the encoder's bytes come back as the original text.
for text in '許功蓋 C:\程式\許功蓋.dll' '中文說明，第二行'; do
  wine_run "$T/work/probe.exe" b2u "$(big5_hex "$text")"
  check "b2u $text" "$OUT" "ok $(to_hex "$text")"
done
for row in "lead byte at the end|41a4|bad 1" "invalid trail byte|41a420|bad 1" \
           "inner NUL|a4a400b35c|ok e4b8ad00e8a8b1"; do
  IFS='|' read -r label hex want <<<"$row"
  wine_run "$T/work/probe.exe" b2u "$hex"
  check "b2u $label" "$OUT" "$want"
done

# ----- MoveStillScheduled on both families. probe98.exe is the same probe under a name that
# Wine runs as Windows 98; each family must read only where it keeps its moves.
short_probe=$(dirname "$PLATFORM_PROBE")/short_name_probe.exe
[ -f "$short_probe" ] || die "short_name_probe.exe not found beside '$PLATFORM_PROBE'"
timeout 30 wine reg add 'HKCU\Software\Wine\AppDefaults\probe98.exe' /v Version /d win98 /f \
  </dev/null >/dev/null 2>&1 || die "win98 mode for probe98.exe"
cp probe.exe probe98.exe
mkdir "Waiting Files"
printf 'source' >"Waiting Files/Scheduled Source.dll"
printf 'other' >"Waiting Files/Never Scheduled.dll"
src=$(winpath "Waiting Files/Scheduled Source.dll")
other=$(winpath "Waiting Files/Never Scheduled.dll")
dst=$(winpath "Waiting Files/Moved There.dll")
wininit="$WINEPREFIX/drive_c/windows/WININIT.INI"
# answers EXE PATH...: the family line and MoveStillScheduled for each path, joined by "|".
answers() {
  local exe=$1
  shift
  wine_run "$T/work/$exe" scheduled "$@"
  paste -sd '|' <<<"$OUT"
}

# NT: a move scheduled with relative names is found under its full name in any letter case;
# its destination, a file never scheduled and the 9x reading do not count it.
check "nt: nothing scheduled yet" "$(answers probe.exe "$src")" "family nt|not scheduled"
wine_run "$T/work/probe.exe" schedule 'Waiting Files\Scheduled Source.dll' 'Waiting Files\Moved There.dll'
check "nt: ScheduleDelayedMove" "$OUT" ok
check "nt: scheduled, its destination, a file never scheduled" \
  "$(answers probe.exe 'Waiting Files\Scheduled Source.dll' "${src^^}" "$dst" "$other")" \
  "family nt|scheduled|scheduled|not scheduled|not scheduled"
check "9x: the delayed moves are not read" "$(answers probe98.exe "$src")" "family 9x|not scheduled"
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
check "nt: the restart moved the file" "$(cat "Waiting Files/Moved There.dll" 2>&1)" source
printf 'source' >"Waiting Files/Scheduled Source.dll"
check "nt: not scheduled after the restart" "$(answers probe.exe "$src")" "family nt|not scheduled"

# 9x: a "rename" line dest=source, the source in the short form the system gives it.
mapfile -t shorts < <(timeout 30 wine "$short_probe" "$src" "$other" </dev/null 2>/dev/null |
  tr -d '\r' | sed 's/^short //')
s_src=${shorts[0]:-}
s_other=${shorts[1]:-}
check "9x: the source's short form differs from its long one" \
  "$([ -n "$s_src" ] && [ -n "$s_other" ] && [ "$s_src" != "$src" ] && echo yes)" yes
# name | WININIT.INI lines, ";" between | the source's answer | the other file's answer
cases=(
  "the source's short form|[rename];C:\\NOFOLDER\\A.DLL=$s_src|scheduled|not scheduled"
  "in other letter case|[rename];C:\\NOFOLDER\\A.DLL=${s_src,,}|scheduled|not scheduled"
  "the source only as a destination|[rename];$s_src=$s_other|not scheduled|scheduled"
  "in another section|[other];C:\\NOFOLDER\\A.DLL=$s_src|not scheduled|not scheduled"
  "its line gone, another one kept|[rename];C:\\NOFOLDER\\B.DLL=$s_other|not scheduled|scheduled"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name lines want_src want_other <<<"$row"
  tr ';' '\n' <<<"$lines" | sed 's/$/\r/' >"$wininit"
  check "9x: $name" "$(answers probe98.exe "$src" "$other")" "family 9x|$want_src|$want_other"
done
# The start carries the line out (its destination folder is missing, so the source stays)
# and renames the file away.
tr ';' '\n' <<<"[rename];C:\\NOFOLDER\\A.DLL=$s_src" | sed 's/$/\r/' >"$wininit"
check "nt: WININIT.INI is not read" "$(answers probe.exe "$src")" "family nt|not scheduled"
check "9x: scheduled before the restart" "$(answers probe98.exe "$src")" "family 9x|scheduled"
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
check "9x: WININIT.INI gone, the source kept" \
  "$(find "$WINEPREFIX/drive_c/windows" -maxdepth 1 -iname wininit.ini | wc -l) $(cat "Waiting Files/Scheduled Source.dll")" \
  "0 source"
check "9x: not scheduled after the restart" "$(answers probe98.exe "$src")" "family 9x|not scheduled"
finish
