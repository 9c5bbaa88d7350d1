#!/usr/bin/env bash
# Unicode names under Wine: a patch of names of every script (Latin with accents, Cyrillic,
# Greek, Japanese, a Chinese character outside Big5, a case-only rename in Ü) made by the Linux
# maker and by velumor-make.exe under Wine (the same bytes), applied by the real velumor.exe
# through the wide file calls: unattended with a log file, and in the window, whose list box
# shows the names as they are; under code page 950 and under 1252, where none of these names
# has an ANSI form. The folder must end as exactly the new version, the old files in the
# backup folder.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file VELUMOR_MAKE_EXE "velumor-make.exe"
window_session
# Wine turns the Unix names (UTF-8) into UTF-16 through the Unix locale's character set, and
# takes the ANSI code page from the locale's name: zh_TW.UTF-8 (950) and C.UTF-8 (1252).
compile_zh_tw_locale
cp -r /usr/lib/locale/C.utf8 "$T/locale/C.UTF-8" || die "no C.UTF-8 locale"

mkdir -p v1/Справка v2/Справка
bytes 5 20000 >v1/Übersicht.txt
{ head -c 9000 v1/Übersicht.txt; printf 'zweite Fassung'; tail -c +9015 v1/Übersicht.txt; } >v2/übersicht.txt
printf 'r1\n' >v1/résumé.txt; printf 'r2\n' >v2/résumé.txt
printf 'c1\n' >v1/Справка/Ελληνικά.txt; printf 'c2\n' >v2/Справка/Ελληνικά.txt
printf 'help\n' >v2/ヘルプ.txt
printf 'outside Big5\n' >v2/䶵.txt
printf 'gone\n' >v1/Старый.txt
find v1 v2 -exec touch -h -d '2024-05-17 09:30:12' {} +

"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o linux.exe --caption "Mise à jour Acme" \
  --vendor "Acme Software GmbH & Co. KG" >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make"; }
check "the maker: three patched, two added, one obsolete" \
  "$(grep -c '^total: 3 patched, 2 added, 1 obsolete;' "$T/make.log")" 1
wine_run "$VELUMOR_MAKE_EXE" --stub "$(winpath "$VELUMOR_EXE")" --old "$(winpath v1)" --new "$(winpath v2)" \
  -o "$(winpath windows.exe)" --caption "Mise à jour Acme" --vendor "Acme Software GmbH & Co. KG"
check "velumor-make.exe: exit code" "$RC" 0
[ "$RC" = 0 ] || cat "$T/err"
check "velumor-make.exe: the Linux maker's patch, byte for byte" "$(same linux.exe windows.exe)" same

# tree DIR [EXCLUDED]: "NAME SHA1" per file below DIR, the top folder EXCLUDED left out.
tree() { (cd "$1" && find . -type f ! -path "./${2:-/}/*" -exec sha1sum {} + | sed 's| \./| |' | sort -k2); }
mkdir -p expected-backup/Справка
cp v1/Übersicht.txt expected-backup/übersicht.txt; cp v1/résumé.txt expected-backup/
cp v1/Справка/Ελληνικά.txt expected-backup/Справка/; cp v1/Старый.txt expected-backup/

for locale in zh_TW.UTF-8 C.UTF-8; do
  export LC_ALL=$locale
  rm -rf quiet && cp -a v1 quiet
  wine_run "$T/work/windows.exe" /quiet /log "$(winpath "$T/work/$locale.log")" "$(winpath quiet)"
  check "$locale, unattended: exit code" "$RC" 0
  check "$locale, unattended: exactly the new version" "$(tree quiet BACKUP)" "$(tree v2)"
  check "$locale, unattended: the run's record" "$([ -f quiet/BACKUP/VELUMOR.U00 ] && echo yes)" yes
  cp quiet/BACKUP/VELUMOR.U00 expected-backup/ 2>/dev/null
  check "$locale, unattended: the old files in the backup folder" "$(tree quiet/BACKUP)" "$(tree expected-backup)"
  rm -f expected-backup/VELUMOR.U00
  check "$locale, unattended: übersicht.txt spelled as new" "$(ls quiet | grep -c '^übersicht.txt$')" 1
  check "$locale, unattended: the log names Справка\\Ελληνικά.txt" \
    "$(tr -d '\r' <"$locale.log" | grep -c 'Справка\\Ελληνικά.txt')" 1
done
export LC_ALL=zh_TW.UTF-8

# The window: the log lines name the files as they are.
rm -rf shown && cp -a v1 shown
start_app "$T/work/windows.exe" "$(winpath shown)"
drive wait-window 15000
check "window shown" "$DRIVE_RC" 0
drive wait-idle 60000
check "run over" "$DRIVE_RC" 0
LOG=$(log_lines)
drive close
wait_app 20
check "window: exit code" "$APP_RC" 0
check "window: success is the last entry" "$(tail -n 1 <<<"$LOG")" "$SUCCEEDED"
check "window: a log line names 䶵.txt" "$(grep -c '「䶵.txt」' <<<"$LOG")" 1
# The driver writes a backslash of a line as two.
check "window: a log line names Справка\\Ελληνικά.txt" "$(grep -c '「Справка\\\\Ελληνικά.txt」' <<<"$LOG")" 1
check "window: exactly the new version" "$(tree shown BACKUP)" "$(tree v2)"

# A UTF-8 patch's credit line: a vendor line of 60 characters and an address shown in 48 are
# drawn within their click areas (137 to 243 and 275 to 429), elided, so that the gap between
# them stays the window's background.
vendor=$(printf 'Ä%.0s' $(seq 60))
"$VELUMOR_MAKE" --quiet --stub "$VELUMOR_EXE" --old v1 --new v2 -o branded.exe --vendor "$vendor" \
  --url "https://updates.acme-software.example/downloads/2027/" || die "velumor-make branded.exe"
rm -rf branded && cp -a v1 branded
start_app "$T/work/branded.exe" "$(winpath branded)"
drive wait-window 15000
check "branded: window shown" "$DRIVE_RC" 0
drive wait-idle 60000
drive window
# The window keeps the form it was made in: its caption, the program's own, reads as it is.
check "branded: the caption after the run" "$(driven_line caption)" "中文軟體升級程式"
read -r ox oy <<<"$(driven_line client-origin)"
import -window root "$T/branded.png" || die "import"
screenshot "unicode-credit-line"
drive close
wait_app 20
check "branded: exit code" "$APP_RC" 0
colours() { convert "$T/branded.png" -crop "$3x$4+$((ox + $1))+$((oy + $2))" +repage -format %k info:-; }
check "branded: the vendor line is drawn" "$(colours 137 347 107 15 | awk '{ print ($1 > 2) }')" 1
check "branded: the address is drawn" "$(colours 275 347 155 15 | awk '{ print ($1 > 2) }')" 1
check "branded: nothing drawn between the areas" "$(colours 245 347 29 15)" 1
check "branded: nothing drawn past the address" "$(colours 431 347 80 15)" 1
finish
