#!/usr/bin/env bash
# The switches of unattended runs on the real program, on a patch of two files made by
# velumor-make: /quiet on a good install, a damaged one and one with a file in use (each ending
# by itself, with the run's result as the exit code) and without room for the working file (39),
# /passive closing its window by itself,
# /log writing UTF-8 lines that end with the exit code, and a start without switches that is
# what it always was (the window, exit code 0 after a failed run).
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FILE_HOLDER "file holder"
window_session
export LC_ALL=zh_TW.UTF-8

readonly NO_VERSION="(沒有符合的來源檔案)"
readonly SESSION_KEY='HKLM\System\CurrentControlSet\Control\Session Manager'

make_version_pair 2
cp "$FILE_HOLDER" file_holder.exe
new_version() { diff -r --exclude=BACKUP v2 "$1" >/dev/null 2>&1 && echo new || echo "not new"; }
# Every file of the folder with its bytes: equal listings mean a byte-identical folder.
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
# quiet TARGET ARGS...: the patch with /quiet and ARGS on TARGET; RC is its exit code.
quiet() { local target=$1; shift; wine_run "$T/work/patch.exe" /quiet "$@" "$(winpath "$target")"; }

# ----- /quiet, good install, with /log: exit 0, the new version, a UTF-8 log. An earlier run
# cut short while staging left a work folder in other letter case: it is settled (removed).
cp -a v1 good
mkdir good/patch3.tmp
printf 'VLJ1\0\0\0\0\0\0\0\0\0\0\0\0' >good/patch3.tmp/VELUMOR.JNL
printf 'half staged' >good/patch3.tmp/f1.dll
quiet good /log "$(winpath "$T/work/good.log")"
check "quiet good: exit code 0" "$RC" 0
check "quiet good: the folder is the new version" "$(new_version good)" new
check "quiet good: no work folder or lock left" "$(find good -maxdepth 1 -iname 'patch*.tmp' -o -maxdepth 1 -iname velumor.lck)" ""
tr -d '\r' <good.log >good.txt
check "log: valid UTF-8" "$(iconv -f UTF-8 -t UTF-8 good.txt >/dev/null 2>&1 && echo yes)" yes
check "log: opens with the run's time stamp and the patch" \
  "$(head -n 1 good.txt | grep -cE '^=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} run of the patch .*patch\.exe on the target folder ')" 1
check "log: the success entry in UTF-8" "$(grep -cxF "$SUCCEEDED" good.txt)" 1
check "log: ends with the exit code" "$(tail -n 1 good.txt | sed 's/^=== [-0-9]* [0-9:]* //')" "exit code 0"
# A second run appends: the first run's lines stay.
quiet good /LOG "$(winpath "$T/work/good.log")"
check "quiet good again: exit code 0 (already new)" "$RC" 0
check "log: two runs appended" "$(tr -d '\r' <good.log | grep -c 'run of the patch')" 2

# ----- /quiet, damaged install: exit 33, nothing changed, the log names the file
cp -a v1 damaged
printf 'changed by hand' | dd of=damaged/f2.dll bs=1 seek=10 conv=notrunc 2>/dev/null
listing damaged >damaged.before
quiet damaged -log "$(winpath "$T/work/damaged.log")"
check "quiet damaged: exit code 33" "$RC" 33
check "quiet damaged: the folder byte-identical, file list included" "$(listing damaged | cmp -s - damaged.before && echo same)" same
tr -d '\r' <damaged.log >damaged.txt
check "log: the failure entry" "$(grep -cF "$NO_VERSION" damaged.txt)" 1
failure_line=$(grep -nF "$NO_VERSION" damaged.txt | cut -d: -f1)
check "log: the file described right after its entry" \
  "$(sed -n "$((failure_line + 1))p" damaged.txt | grep -c "^f2.dll matches no version that the patch knows: in .* it is $(stat -c %s damaged/f2.dll) bytes, CRC-32 [0-9A-F]\{8\}; the patch knows old versions of $(stat -c %s v1/f2.dll) bytes and the new version of $(stat -c %s v2/f2.dll) bytes$")" 1
check "log: the step and the file that failed" \
  "$(grep -c '^the run failed in the test pass at f2.dll in .* with message 33$' damaged.txt)" 1
check "log: ends with exit code 33" "$(tail -n 1 damaged.txt | sed 's/^=== [-0-9]* [0-9:]* //')" "exit code 33"

# ----- /quiet, no room for the working file (every write to a file fails, as on a full disk):
# message 39's exit code, not the 255 of a patch that cannot be read; nothing changed
cp -a v1 noroom
before=$(listing noroom)
RC=$(bash -c 'trap "" XFSZ; ulimit -f 0; timeout -k 5 60 wine "$0" /quiet "$1" </dev/null >/dev/null 2>&1; echo $?' \
  "$T/work/patch.exe" "$(winpath noroom)")
check "quiet, no room for the working file: exit code 39" "$RC" 39
check "quiet, no room for the working file: nothing changed" "$(listing noroom)" "$before"

# ----- a log file that cannot be opened: nothing runs
cp -a v1 nolog
quiet nolog /log "$(winpath "$T/work/no/such/folder/x.log")"
check "unopenable log: exit code 253" "$RC" 253
check "unopenable log: nothing ran" "$(listing nolog | cmp -s - <(listing v1) && echo untouched)" untouched

# ----- /passive: the window comes, the run, the window goes by itself
cp -a v1 passive
start_app "$T/work/patch.exe" /passive "$(winpath passive)"
drive wait-window 15000
check "passive: window shown" "$DRIVE_RC" 0
wait_app 60
check "passive: ended by itself with exit code 0" "$APP_RC" 0
check "passive: the folder is the new version" "$(new_version passive)" new
cp -a v1 passive-bad
rm passive-bad/f1.dll
start_app "$T/work/patch.exe" -Passive "$(winpath passive-bad)"
wait_app 60
check "passive, a file missing: ended by itself with exit code 33" "$APP_RC" 33

# ----- without switches: as always, the window stays and the exit code is 0, even after a
# failed run
start_app "$T/work/patch.exe" "$(winpath damaged)"
drive wait-window 15000
check "no switch: window shown" "$DRIVE_RC" 0
drive wait-idle 60000
lines=$(log_lines)
check "no switch: the run failed" "$(grep -cF "$NO_VERSION" <<<"$lines")" 1
check "no switch: no diagnostic in the window's log" "$(grep -c 'matches no version\|run failed' <<<"$lines")" 0
sleep 1
check "no switch: the window stays after the run" "$(kill -0 "$APP" 2>/dev/null && echo open)" open
drive close
wait_app 20
check "no switch: exit code 0 on closing" "$APP_RC" 0

# ----- /quiet, a file in use: exit 10, the moves scheduled, no restart. Last: the moves stay
# in this prefix's registry.
cp -a v1 busy
start_holder "$T/hold.log" "$T/work/file_holder.exe" hold r r "$(winpath busy/f2.dll)"
quiet busy /norestart
check "quiet busy: exit code 10, without any question" "$RC" 10
check "quiet busy: f1 new" "$(same v2/f1.dll busy/f1.dll)" same
check "quiet busy: f2 still old" "$(same v1/f2.dll busy/f2.dll)" same
check "quiet busy: the new f2 waits in the work folder" "$(same v2/f2.dll busy/PATCH0.TMP/f2.dll)" same
pending=$(timeout 30 wine reg query "$SESSION_KEY" /v PendingFileRenameOperations </dev/null 2>/dev/null |
  tr -d '\r' | sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p')
root=$(winpath busy)
check "quiet busy: the moves of f2 scheduled" "${pending//\\0/|}" \
  "\\??\\$root\\f2.dll|\\??\\$root\\BACKUP\\f2.dll|\\??\\$root\\PATCH0.TMP\\f2.dll|\\??\\$root\\f2.dll"
# Without /norestart, /quiet answers No as well: a second run finds the moves waiting.
quiet busy
check "quiet busy again: exit code 10, no restart asked for" "$RC" 10
stop_holder "$HOLDER"
finish
