#!/usr/bin/env bash
# The Win32 platform layer's primitives under Wine, and its Big5 / UTF-8 conversions
# against an independent encoder.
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
finish
