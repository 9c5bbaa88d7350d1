#!/usr/bin/env bash
# Links planted in the target folder, on the real program (/quiet, the run's result as the exit
# code, /log for its diagnostics). Wine 8 makes no junction (FSCTL_SET_REPARSE_POINT fails with
# ERROR_NOT_SUPPORTED, CreateSymbolicLinkA returns TRUE and makes nothing), but it shows a Unix
# symbolic link to a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT, as Windows shows a
# junction: the backup folder and a sub-folder planted that way are refused with 37 before
# anything changes, and nothing where they point changes. A dangling link named VELUMOR.LCK
# (Wine: "not found", and CREATE_NEW fails with "exists") gives 11 at once and makes nothing
# where it points; a read-only file of the user's of that name is held, kept, and waits for
# nothing.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
window_session

mkdir -p v1/lib v2/lib
bytes 1 4000 >v1/f1.dll
bytes 2 5000 >v1/lib/f2.dll
{ head -c 1000 v1/f1.dll; printf 'version two'; tail -c +1200 v1/f1.dll; } >v2/f1.dll
{ head -c 1000 v1/lib/f2.dll; printf 'version two'; tail -c +1200 v1/lib/f2.dll; } >v2/lib/f2.dll
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }

# Every entry below a folder, links as links, and every file's bytes.
listing() { (cd "$1" && find . -printf '%y %p %l\n' | sort && find . -type f -exec sha1sum {} + | sort); }
# quiet TARGET LOG: the patch with /quiet and /log on TARGET; RC is its exit code.
quiet() { wine_run "$T/work/patch.exe" /quiet /log "$(winpath "$T/work/$2")" "$(winpath "$1")"; }
# An outside folder holding files named as the patched ones, the old versions among them.
outside() {
  rm -rf "$1" && mkdir -p "$1/lib"
  cp v1/f1.dll "$1/f1.dll"
  cp v1/lib/f2.dll "$1/f2.dll"
  printf 'not the run'"'"'s\n' >"$1/lib/f2.dll"
}

# ----- the backup folder, and a sub-folder, as links out of the folder
for planted in BACKUP lib; do
  rm -rf target && cp -a v1 target
  outside "$T/outside"
  [ "$planted" == lib ] && rm -rf target/lib
  ln -s "$T/outside" "target/$planted"
  listing target >target.before
  listing "$T/outside" >outside.before
  quiet target "$planted.log"
  check "$planted a link: exit code 37" "$RC" 37
  check "$planted a link: the folder unchanged" "$(listing target | cmp -s - target.before && echo same)" same
  check "$planted a link: nothing where it points changed" \
    "$(listing "$T/outside" | cmp -s - outside.before && echo same)" same
  check "$planted a link: the diagnostic names it" \
    "$(tr -d '\r' <"$planted.log" | grep -c "goes through .*\\\\$planted, a symbolic link or junction")" 1
done

# ----- a dangling link named VELUMOR.LCK, in another case
rm -rf target && cp -a v1 target && rm -rf "$T/nowhere" && mkdir "$T/nowhere"
ln -s "$T/nowhere/made" target/velumor.lck
listing target >target.before
started=$(date +%s)
quiet target lock-link.log
check "dangling lock link: exit code 11" "$RC" 11
check "dangling lock link: at once" "$(( $(date +%s) - started < 30 ))" 1
check "dangling lock link: nothing made where it points" "$(ls -A "$T/nowhere")" ""
check "dangling lock link: the folder unchanged" "$(listing target | cmp -s - target.before && echo same)" same
check "dangling lock link: the diagnostic names the lock file" \
  "$(tr -d '\r' <lock-link.log | grep -c '^the lock file .*VELUMOR.LCK is a symbolic link or junction\|^the lock file .*VELUMOR.LCK cannot be made or opened')" 1

# ----- a read-only file of the user's named VELUMOR.LCK: held, kept, no waiting
rm -rf target && cp -a v1 target
printf 'the user'"'"'s own file\n' >target/VELUMOR.LCK
chmod 444 target/VELUMOR.LCK
started=$(date +%s)
quiet target lock-file.log
check "user's lock-named file: exit code 0" "$RC" 0
check "user's lock-named file: no waiting" "$(( $(date +%s) - started < 30 ))" 1
check "user's lock-named file: kept as it was" "$(cat target/VELUMOR.LCK)" "the user's own file"
check "user's lock-named file: the folder is the new version" \
  "$(diff -r --exclude=BACKUP --exclude=VELUMOR.LCK v2 target >/dev/null && echo new)" new
# ----- the layer itself: a guarded change refuses a link on its way (the same call unguarded
# goes through it), and a folder on the way is held without delete sharing while guarded:
# another process cannot rename it (to put a link in its place) until the guard ends
require_file PLATFORM_PROBE "platform probe"
cp "$PLATFORM_PROBE" probe.exe
rm -rf root && mkdir -p root/lib "$T/far" && ln -s "$T/far" root/link
wine_run "$T/work/probe.exe" guard-try "$(winpath root)" create-new "$(winpath root)\\link\\made"
check "guarded create through a link: refused" "$(head -n 1 <<<"$OUT")" "failed error 0"
check "guarded create through a link: the link named" "$(sed -n 2p <<<"$OUT")" "refused $(winpath root)\\link"
check "guarded create through a link: nothing made there" "$(ls -A "$T/far")" ""
wine_run "$T/work/probe.exe" try create-new "$(winpath root)\\link\\made"
check "fixture: unguarded, the create goes through the link" "$OUT|$(ls -A "$T/far")" "ok|made"
start_holder "$T/guard.log" "$T/work/probe.exe" guard-hold "$(winpath root)" "$(winpath root)\\lib\\new.dat"
gp=$HOLDER
wine_run "$T/work/probe.exe" try move "$(winpath root)\\lib" "$(winpath root)\\lib-aside"
check "a held folder cannot be renamed by another process" "$(grep -c '^failed' <<<"$OUT")|$(ls root | tr '\n' ' ')" "1|lib link "
stop_holder "$gp"
wine_run "$T/work/probe.exe" try move "$(winpath root)\\lib" "$(winpath root)\\lib-aside"
check "once the guard ends it can" "$OUT" ok
finish
