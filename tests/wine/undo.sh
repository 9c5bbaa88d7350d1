#!/usr/bin/env bash
# velumor.exe /undo on the real program, on a patch made by velumor-make of two replaced
# files, an added one in a folder of its own and an obsolete one: after a successful /quiet
# run the undo leaves the folder byte for byte as it was (no backup folder, no added folder);
# with a file changed since it is refused with nothing changed and the file named in the log,
# then forced; with its window (/passive) it logs its own success line; and after a run that
# left a file in use for the restart, it waits for the restart and then takes everything back;
# a registry value the patch wrote over gets its old data back, and one it added goes.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FILE_HOLDER "file holder"
window_session
export LC_ALL=zh_TW.UTF-8

readonly UNDONE="還原完畢了! 檔案都已經回到更新前的版本。"
readonly CHANGED="錯誤! 檔案「f2.dll」在更新之後又被改過了，所以無法還原!"

mkdir v1 v2
for n in 1 2; do
  bytes "$n" $((4000 + 700 * n)) >"v1/f$n.dll"
  { head -c 1500 "v1/f$n.dll"; printf 'version two of file %s' "$n"; tail -c +1700 "v1/f$n.dll"; } >"v2/f$n.dll"
done
printf 'only in the old version\n' >v1/old.txt
mkdir -p v2/plug/in
printf 'added by the update\n' >v2/plug/in/new.dll
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
cp "$FILE_HOLDER" file_holder.exe

# Every entry of the folder with its bytes: equal listings mean a byte-identical folder.
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
new_version() { diff -r --exclude=BACKUP --exclude=PATCH0.TMP v2 "$1" >/dev/null 2>&1 && echo new || echo "not new"; }
quiet() { local target=$1; shift; wine_run "$T/work/patch.exe" /quiet "$@" "$(winpath "$target")"; }

# ----- /quiet run, then /quiet /undo: exactly the old folder
cp -a v1 a
listing a >a.before
quiet a
check "run: exit code 0" "$RC" 0
check "run: the new version" "$(new_version a)" new
check "run: its record in the backup folder" "$([ -f a/BACKUP/VELUMOR.U00 ] && echo yes)" yes
quiet a /undo /log "$(winpath "$T/work/a.log")"
check "undo: exit code 0" "$RC" 0
check "undo: the folder byte-identical to the old one, no backup or added folder" \
  "$(listing a | cmp -s - a.before && echo same)" same
tr -d '\r' <a.log >a.txt
check "undo log: opens as an undo" "$(head -n 1 a.txt | grep -c ' undo of the patch .*patch\.exe on the target folder ')" 1
check "undo log: the undo's success line" "$(grep -cxF "$UNDONE" a.txt)" 1
check "undo log: ends with exit code 0" "$(tail -n 1 a.txt | sed 's/^=== [-0-9]* [0-9:]* //')" "exit code 0"
quiet a /undo
check "a second undo: no record, exit code 63" "$RC" 63
check "a second undo changes nothing" "$(listing a | cmp -s - a.before && echo same)" same

# ----- a file changed since the run: refused with nothing changed, then forced
cp -a v1 b
listing b >b.before
quiet b
check "run b: exit code 0" "$RC" 0
printf 'edited after the update' >b/f2.dll
listing b >b.changed
quiet b /undo /log "$(winpath "$T/work/b.log")"
check "changed: exit code 61" "$RC" 61
check "changed: nothing changed" "$(listing b | cmp -s - b.changed && echo same)" same
check "changed: the log names the file" "$(tr -d '\r' <b.log | grep -cxF "$CHANGED")" 1
quiet b /force
check "/force without /undo: the usage box's exit code" "$RC" 1
quiet b /undo /force
check "forced: exit code 0" "$RC" 0
check "forced: the old folder" "$(listing b | cmp -s - b.before && echo same)" same

# ----- /passive /undo: the window, the undo's success line, the window closes itself
cp -a v1 c
listing c >c.before
quiet c
start_app "$T/work/patch.exe" /passive /undo "$(winpath c)"
wait_app 60
check "passive undo: exit code 0" "$APP_RC" 0
check "passive undo: the old folder" "$(listing c | cmp -s - c.before && echo same)" same

# ----- a run that leaves f2 for the restart: the undo waits for it, then takes all back
cp -a v1 d
listing d >d.before
start_holder "$T/hold.log" "$T/work/file_holder.exe" hold r r "$(winpath d/f2.dll)"
quiet d /norestart
check "deferred run: exit code 10" "$RC" 10
check "deferred run: f1 new" "$(same v2/f1.dll d/f1.dll)" same
listing d >d.waiting
quiet d /undo /norestart
check "undo before the restart: exit code 10, it waits" "$RC" 10
check "undo before the restart: nothing changed" "$(listing d | cmp -s - d.waiting && echo same)" same
stop_holder "$HOLDER"
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
check "after the restart: the new version" "$(new_version d)" new
quiet d /undo
check "undo after the restart: exit code 0" "$RC" 0
# The work folder the restart emptied (its journal kept for the next run) goes with the undo.
check "undo after the restart: the old folder" "$(listing d | cmp -s - d.before && echo same)" same

# ----- registry values: one the patch writes over goes back to its old data, one it adds goes
reg() { timeout 30 wine reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }
value() {
  local out
  out=$(reg query "$1" /v "$2") || { echo missing; return; }
  sed -n "s/^ *$2 \{2,\}\(REG_[A-Z_]*\) *\(.*\)\$/\1 \2/p" <<<"$out" | sed 's/ *$//'
}
reg add 'HKCU\Software\Acme\Undo' /v InstallPath /d 'C:\App' /f >/dev/null
reg add 'HKCU\Software\Acme\Undo' /v Version /d '1.0' /f >/dev/null
"$VELUMOR_TEST_SCRIPT" "$T/work/values.script" --added a.txt "new a" \
  --condition HKCU 'Software\Acme\Undo' InstallPath --open HKCU 'Software\Acme\Undo' \
  --set Version 1 322e3000 --set Added 4 2a000000 || die "make_test_script values"
"$VELUMOR_MAKE" container --stub "$VELUMOR_EXE" --body "$T/work/values.script" -o "$T/work/values.exe" \
  >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make values"; }
mkdir e
printf 'old a' >e/a.txt
listing e >e.before
wine_run "$T/work/values.exe" /quiet "$(winpath e)"
check "values run: exit code 0" "$RC" 0
check "values run: written" "$(value 'HKCU\Software\Acme\Undo' Version) / $(value 'HKCU\Software\Acme\Undo' Added)" \
  "REG_SZ 2.0 / REG_DWORD 0x2a"
wine_run "$T/work/values.exe" /quiet /undo "$(winpath e)"
check "values undo: exit code 0" "$RC" 0
check "values undo: the old value back, the added one gone" \
  "$(value 'HKCU\Software\Acme\Undo' Version) / $(value 'HKCU\Software\Acme\Undo' Added)" "REG_SZ 1.0 / missing"
check "values undo: the old a.txt back" "$(listing e | cmp -s - e.before && echo same)" same
finish
