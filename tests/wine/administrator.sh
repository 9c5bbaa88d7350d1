#!/usr/bin/env bash
# The administrator's switches on the real program, on patches made by velumor-make:
#   /? and /help: every switch, on standard output when the starter gave one, under the
#     program's own file name; no run, not even on a folder literally named "/?";
#   /check: the listing of a mixed installation (one file of each state) in the /log file and
#     in the window's log, nothing written (no work folder, lock or backup folder; the folder's
#     own time stays);
#   --ask-first: the window opens on the target folder and waits; the run starts only when
#     Apply is pressed (BM_CLICK), and closing it without applying is 1602 under /exitcodes:msi;
#   /exitcodes:msi: each code a run here can give;
#   a held file named in the log by the program that holds it (where Wine's Restart Manager
#     names one).
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FILE_HOLDER "file holder"
window_session
export LC_ALL=zh_TW.UTF-8

make_version_pair 3
cp "$FILE_HOLDER" file_holder.exe
listing() { (cd "$1" && find . -printf '%y %m %s %T@ %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
new_version() { diff -r --exclude=BACKUP v2 "$1" >/dev/null 2>&1 && echo new || echo "not new"; }
quiet() { local target=$1; shift; wine_run "$T/work/patch.exe" /quiet "$@" "$(winpath "$target")"; }
# msi_run EXE ARGS...: as wine_run, but RC is the whole exit code, which a Unix exit status
# cuts to its low 8 bits: the program runs under "start /wait" in a batch file that prints it.
printf '@start "" /wait %%*\r\n@echo exit=%%errorlevel%%\r\n' >"$T/work/exit_code.bat"
msi_run() {
  timeout -k 5 60 wine cmd /c "$(winpath "$T/work/exit_code.bat")" "$@" </dev/null >"$T/out.raw" 2>"$T/err"
  RC=$(tr -d '\r' <"$T/out.raw" | sed -n 's/^exit=//p' | tail -n 1)
}
msi_quiet() { local target=$1; shift; msi_run "$(winpath "$T/work/patch.exe")" /quiet /exitcodes:msi "$@" "$(winpath "$target")"; }

# ----- /? and /help
mkdir -p help/v && cp v1/* help/v/ && cd help/v || die "cd"
before=$(listing .)
wine_run "$T/work/patch.exe" "/?"
check "/?: exit code 1" "$RC" 1
check "/?: the usage line names the program" "$(head -n 1 "$T/out" | grep -c '^用法 : patch.exe \[/quiet | /passive\]')" 1
for sw in /quiet /passive /norestart /forcerestart /log /check /exitcodes:msi /closeapps; do
  check "/?: a line for $sw" "$(grep -c "^$sw " "$T/out")" 1
done
check "/?: nothing ran in the current folder" "$(listing .)" "$before"
cp "$T/work/patch.exe" "$T/work/Acme-Update.exe"
wine_run "$T/work/Acme-Update.exe" /HELP
check "/HELP: under its own name" "$(head -n 1 "$T/out" | grep -c '^用法 : Acme-Update.exe \[/quiet')" 1
# (its low 8 bits: under the batch file's "start" the help would go to its console)
wine_run "$T/work/patch.exe" /exitcodes:msi /help
check "/help with /exitcodes:msi: 1639" "$RC" $((1639 & 255))
# A folder literally named "/?" cannot exist; "/?" after a folder is the help as well.
wine_run "$T/work/patch.exe" "$(winpath "$T/work/help/v")" "/?"
check "a folder, then /?: the help, exit code 1" "$RC" 1
check "a folder, then /?: nothing ran" "$(listing .)" "$before"
cd "$T/work" || die "cd"

# ----- /check on a mixed installation: f1 old, f2 already new, f3 changed by hand
mkdir mixed
cp v1/f1.dll mixed/; cp v2/f2.dll mixed/; cp v1/f3.dll mixed/; printf 'x' >>mixed/f3.dll
touch -d '2024-02-02 02:02:02' mixed mixed/*
before=$(listing mixed)
quiet mixed /check /log "$(winpath "$T/work/check.log")"
check "quiet /check: exit code 33" "$RC" 33
check "quiet /check: nothing written, times included" "$(listing mixed)" "$before"
tr -d '\r' <check.log >check.txt
check "log: f1 replaced from version 1" "$(grep -cxF '檔案 「f1.dll」 : 將從第 1 個舊版本更新成新版本' check.txt)" 1
check "log: f2 already new" "$(grep -cxF '檔案 「f2.dll」 : 早就已經是新版本了' check.txt)" 1
check "log: f3 of an unknown version, with its size and CRC-32" \
  "$(grep -cF "檔案 「f3.dll」 : 版本不明 ($(stat -c %s mixed/f3.dll) 位元組, CRC-32 " check.txt)" 1
crc=$(python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' v1/f3.dll)
check "log: the version the patch knows, size and CRC-32" \
  "$(grep -cxF "    第 1 個舊版本 : $(stat -c %s v1/f3.dll) 位元組, CRC-32 $crc" check.txt)" 1
check "log: ends with exit code 33" "$(tail -n 1 check.txt | sed 's/^=== [-0-9]* [0-9:]* //')" "exit code 33"
check "log: no rebuild, no success line" "$(grep -c "完畢\|$SUCCEEDED" check.txt)" 0

# A folder the patch applies to: exit code 0, message 23 naming it, nothing written.
cp -a v1 fits
before_fits=$(listing fits)
quiet fits /check /log "$(winpath "$T/work/fits.log")"
check "quiet /check, old version: exit code 0" "$RC" 0
check "quiet /check, old version: the patch fits the folder (message 23)" \
  "$(tr -d '\r' <fits.log | grep -cF '太好了! 更新程式可以套用到 「')" 1
check "quiet /check, old version: nothing written" "$(listing fits)" "$before_fits"

# The same in the window: the listing in its log, the folder untouched, Apply still there.
start_app "$T/work/patch.exe" /check "$(winpath mixed)"
drive wait-window 15000
check "window /check: shown" "$DRIVE_RC" 0
drive wait-idle 30000
lines=$(log_lines)
check "window /check: f1 listed" "$(grep -cF '「f1.dll」 : 將從第 1 個舊版本更新成新版本' <<<"$lines")" 1
check "window /check: nothing written" "$(listing mixed)" "$before"
drive close
wait_app 20
check "window /check: exit code 33 on closing" "$APP_RC" 33

# ----- --ask-first: the window waits for Apply
"$VELUMOR_MAKE" --quiet --stub "$VELUMOR_EXE" --old v1 --new v2 --ask-first -o ask.exe || die "velumor-make --ask-first"
cp -a v1 asked
start_app "$T/work/ask.exe" "$(winpath asked)"
drive wait-window 15000
check "ask first: window shown" "$DRIVE_RC" 0
sleep 2
read_controls
asked_path=$(winpath asked)
check "ask first: the target box shows the folder" "$(control_field Edit 0 text)" "${asked_path//\\/\\\\}"
check "ask first: the log is empty" "$(log_lines)" ""
check "ask first: nothing applied before Apply" "$(listing asked)" "$(listing v1)"
drive click apply send
drive wait-idle 30000
check "ask first: applied once Apply was pressed" "$(new_version asked)" new
check "ask first: the success line" "$(log_lines | grep -cxF "$SUCCEEDED")" 1
drive close
wait_app 20
check "ask first: exit code 0 on closing (no switch)" "$APP_RC" 0
cp -a v1 declined
start_app "$T/work/ask.exe" /exitcodes:msi "$(winpath declined)"
drive wait-window 15000
sleep 1
drive close
wait_app 20
check "ask first, closed without Apply: 1602 (its low 8 bits)" "$APP_RC" $((1602 & 255))
check "ask first, closed without Apply: nothing changed" "$(listing declined)" "$(listing v1)"
# Unattended, the patch asks nothing: it runs at once.
cp -a v1 asked-quiet
wine_run "$T/work/ask.exe" /quiet "$(winpath asked-quiet)"
check "ask first with /quiet: runs at once, exit code 0" "$RC" 0
check "ask first with /quiet: applied" "$(new_version asked-quiet)" new

# ----- /exitcodes:msi
cp -a v1 msi-good
msi_quiet msi-good
check "msi: applied: 0" "$RC" 0
msi_quiet mixed
check "msi: a file of no known version: 1642" "$RC" 1642
msi_quiet msi-good /qiuet
check "msi: a bad command line: 1639" "$RC" 1639
msi_quiet msi-good /log "$(winpath "$T/work/no/such/x.log")"
check "msi: a log file that cannot be opened: 1622" "$RC" 1622
cp patch.exe damaged.exe
# A byte in the middle of the compressed body (the trailer's last-but-one field is the
# container's size D): the extracted body fails the integrity record's CRC.
middle=$(python3 -c 'import sys; b = open(sys.argv[1], "rb").read(); d = int.from_bytes(b[-8:-4], "little"); print(len(b) - d + 78 + (d - 86) // 2)' damaged.exe)
printf '\x55' | dd of=damaged.exe bs=1 seek="$middle" conv=notrunc status=none
wine_run "$T/work/damaged.exe" /quiet "$(winpath msi-good)"
check "a damaged patch without /exitcodes:msi: 255, as the README says" "$RC" 255
msi_run "$(winpath "$T/work/damaged.exe")" /quiet /exitcodes:msi "$(winpath msi-good)"
check "msi: a damaged patch: 1620" "$RC" 1620
cp -a v1 msi-busy
start_holder "$T/hold.log" "$T/work/file_holder.exe" hold r r "$(winpath msi-busy/f2.dll)"
msi_quiet msi-busy /norestart
check "msi: files in use wait for the restart: 3010" "$RC" 3010
stop_holder "$HOLDER"

# ----- a held file named by its program
cp -a v1 held
start_holder "$T/hold2.log" "$T/work/file_holder.exe" hold rw 0 "$(winpath held/f2.dll)"
quiet held /log "$(winpath "$T/work/held.log")"
check "held: the run stops at the file in use (8)" "$RC" 8
stop_holder "$HOLDER"
tr -d '\r' <held.log >held.txt
if grep -q '使用中的程式' held.txt; then
  check "held: the log names the holder" "$(grep -c '使用中的程式 : file_holder' held.txt)" 1
  check "held: the diagnostic names the holder" "$(grep -c 'another program holds it open (file_holder' held.txt)" 1
else
  echo "SKIP held: the name check: Wine's Restart Manager (rstrtmgr.dll) names no program holding a file"
  check "held: the diagnostic says another program holds it" "$(grep -c 'another program holds it open' held.txt)" 1
fi
finish
