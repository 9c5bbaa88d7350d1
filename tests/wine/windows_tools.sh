#!/usr/bin/env bash
# velumor-make.exe and velumor-apply.exe, the tools built for Windows, under Wine (code page 950):
# - velumor-make.exe given Windows paths (Z:\..., "/" too, blanks, Big5 names with the trail
#   byte 0x5C, a new folder deeper than 260 characters given with \\?\) writes byte for byte
#   the patch that the Linux maker writes from the same folders, and velumor.exe applies it;
#   under code page 1252 too, where the Big5 names have no ANSI form (the check then refuses
#   names whose Big5 bytes hold a 0x5C, which it cannot follow, and says why);
# - an interrupt (Ctrl+C: Wine turns SIGINT into the console's CTRL_C_EVENT) while it verifies
#   (also while the engine holds a file open there) or before it renames its output leaves
#   neither the output, nor its partial file, nor the verification's copies;
# - signing is refused with a clear message;
# - velumor-apply.exe applies a patch with a registry block to the real (Wine) registry, and a
#   file held open by another program is left to a real delayed move (exit code 10);
# - the Linux-only options of velumor-apply are refused.
source "$(dirname "$0")/window_lib.sh"
require_window_tools
for tool in VELUMOR_MAKE_EXE VELUMOR_APPLY_EXE; do require_file "$tool" "$tool"; done
require_file FILE_HOLDER "file holder"
window_session
# Wine takes the arguments' and file names' characters through the Unix locale's character
# set, and the ANSI code page from its name: zh_TW.UTF-8 (950), compiled here, and C.UTF-8
# (1252, where the Big5 names have no ANSI form at all).
compile_zh_tw_locale
cp -r /usr/lib/locale/C.utf8 "$T/locale/C.UTF-8" || die "no C.UTF-8 locale"

# ----- the versions: blanks and Big5 names (許 and 功 end in the byte 0x5C), fixed time stamps
src="$T/work/版本 資料夾"
mkdir -p "$src/old 1/lib" "$src/old 2/lib" "$src/新版 2.0/lib/許功蓋"
bytes 1 40000 >"$src/old 1/app.exe"
{ head -c 20000 "$src/old 1/app.exe"; printf 'second version'; tail -c +20100 "$src/old 1/app.exe"; } >"$src/old 2/app.exe"
{ head -c 20000 "$src/old 1/app.exe"; printf 'new version 2.0'; tail -c +20200 "$src/old 1/app.exe"; } >"$src/新版 2.0/app.exe"
printf 'core one\n' >"$src/old 1/lib/核心.dll"
printf 'core two\n' >"$src/old 2/lib/核心.dll"
printf 'core 2.0, rebuilt\n' >"$src/新版 2.0/lib/核心.dll"
printf 'obsolete\n' >"$src/old 1/lib/舊的 plugin.dll"
printf '說明\n' >"$src/新版 2.0/說明 檔.txt"
printf 'added below a Big5 folder\n' >"$src/新版 2.0/lib/許功蓋/功能.dat"
find "$src" -exec touch -h -d '2024-05-17 09:30:12' {} +
touch -d '2023-12-24 18:00:00' "$src/old 1/app.exe" "$src/新版 2.0/lib/許功蓋/功能.dat"

"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old "$src/old 1" --old "$src/old 2" --new "$src/新版 2.0" \
  -o "$T/work/linux.exe" >"$T/linux.log" 2>&1 || { cat "$T/linux.log"; die "the Linux maker"; }

# make_exe ARGS...: velumor-make.exe with ARGS; RC, $OUT (stdout) and $T/err (stderr).
make_exe() { wine_run "$VELUMOR_MAKE_EXE" "$@"; }
stub_w=$(winpath "$VELUMOR_EXE")
make_exe --stub "$stub_w" --old "$(winpath "$src/old 1")" --old "$(realpath "$src/old 2" | sed 's|^|Z:|')" \
  --new "$(winpath "$src/新版 2.0")" -o "$(winpath "$T/work/windows.exe")"
check "make: exit code" "$RC" 0
check "make: the patch is the Linux maker's, byte for byte" "$(same linux.exe windows.exe)" same
check "make: the table names the Big5 files in UTF-8" "$(grep -c '^lib\\許功蓋\\功能.dat  *added ' <<<"$OUT")" 1
check "make: the table's totals as on Linux" "$(grep '^total:' <<<"$OUT")" "$(grep '^total:' "$T/linux.log")"

# Under code page 1252 the Big5 names have no ANSI form: they are read as UTF-16 all the same
# and give the same patch. Only the check, which reaches files through the ANSI code page as
# velumor.exe does, cannot follow a name whose Big5 bytes hold a 0x5C: it says so.
small="$T/work/小 set"
mkdir -p "$small/舊版" "$small/新版"
cp "$src/old 1/app.exe" "$small/舊版/app.exe"
cp "$src/新版 2.0/app.exe" "$small/新版/app.exe"
cp "$src/新版 2.0/說明 檔.txt" "$small/新版/"
printf 'core\n' >"$small/舊版/核心.dll"
printf 'core, rebuilt\n' >"$small/新版/核心.dll"
find "$small" -exec touch -h -d '2024-05-17 09:30:12' {} +
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old "$small/舊版" --new "$small/新版" -o "$T/work/small-linux.exe" \
  >"$T/linux.log" 2>&1 || { cat "$T/linux.log"; die "the Linux maker"; }
LC_ALL=C.UTF-8 make_exe --stub "$stub_w" --old "$(winpath "$small/舊版")" --new "$(winpath "$small/新版")" \
  -o "$(winpath "$T/work/small-1252.exe")"
check "code page 1252: exit code" "$RC" 0
check "code page 1252: the Linux maker's patch" "$(same small-linux.exe small-1252.exe)" same
LC_ALL=C.UTF-8 make_exe --stub "$stub_w" --old "$(winpath "$src/old 1")" --new "$(winpath "$src/新版 2.0")" \
  -o "$(winpath "$T/work/cp1252.exe")"
check "code page 1252, 0x5C in a name: refused" "$RC" 1
check "code page 1252, 0x5C in a name: says to use code page 950" "$(grep -c 'set to code page 950' "$T/err")" 1
check "code page 1252, 0x5C in a name: no output" "$(ls "$T/work" | grep -c '^cp1252')" 0

# A new folder whose files lie deeper than 260 characters, named with \\?\ as Windows wants it.
deep="$T/work/deep"
for n in $(seq 6); do deep="$deep/$(printf 'level-%02d-%s' "$n" "$(printf 'x%.0s' $(seq 40))")"; done
mkdir -p "$deep"
cp -a "$src/新版 2.0" "$deep/"
check "deep: the new files' paths are longer than 260 characters" \
  "$([ "$(winpath "$deep/新版 2.0/lib/許功蓋/功能.dat" | wc -c)" -gt 260 ] && echo longer)" longer
make_exe --stub "$stub_w" --old "$(winpath "$src/old 1")" --old "$(winpath "$src/old 2")" \
  --new "\\\\?\\$(winpath "$deep/新版 2.0")" -o "$(winpath "$T/work/deep.exe")"
check "deep: exit code" "$RC" 0
check "deep: the same patch" "$(same linux.exe deep.exe)" same

# velumor.exe applies the patch velumor-make.exe wrote to each old version.
for old in "old 1" "old 2"; do
  target="$T/work/target $old"
  cp -a "$src/$old" "$target"
  wine_run "$T/work/windows.exe" /quiet "$(winpath "$target")"
  check "apply to $old: exit code" "$RC" 0
  check "apply to $old: the new version" \
    "$(diff -r --exclude=BACKUP "$src/新版 2.0" "$target" >/dev/null && echo new)" new
done
check "apply: the obsolete file in the backup folder" \
  "$(same "$src/old 1/lib/舊的 plugin.dll" "$T/work/target old 1/BACKUP/lib/舊的 plugin.dll")" same

# ----- interrupted: at the verification (its folder exists), while the engine holds the
# verification's patch file open (Windows deletes no open file: the handler closes it first)
# and before the rename (the partial output is written). Nothing is left of any, and the exit
# status is the interrupt's.
temp=$(prefix_temp_folder)
for step in verify verify-open write; do
  rm -f "$T/work/cut.exe" "$T/work/cut.exe.partial"
  VELUMOR_MAKE_TEST_HOLD=$step wine "$VELUMOR_MAKE_EXE" --stub "$stub_w" --old "$(winpath "$src/old 1")" \
    --new "$(winpath "$src/新版 2.0")" -o "$(winpath "$T/work/cut.exe")" </dev/null >"$T/cut.out" 2>"$T/cut.err" &
  maker=$!
  HOLDER_PIDS+=("$maker")
  for i in $(seq 300); do
    grep -q "holding at $step" "$T/cut.err" && break
    kill -0 "$maker" 2>/dev/null || break
    sleep 0.1
  done
  check "$step: the maker holds there" "$(grep -c "holding at $step" "$T/cut.err")" 1
  if [ "$step" != write ]; then
    check "$step: its folder is in the temporary folder" "$(find "$temp" -maxdepth 1 -name 'velumor-verify-*' | wc -l)" 1
  else
    check "write: the partial output is there" "$([ -f "$T/work/cut.exe.partial" ] && echo there)" there
  fi
  kill -INT "$maker"
  wait "$maker"
  check "$step: interrupted (STATUS_CONTROL_C_EXIT)" "$?" $((0xC000013A & 0xFF))
  stop_holder "$maker"
  check "$step: no output" "$(ls "$T/work" | grep -c '^cut\.exe')" 0
  check "$step: no verification copies left" "$(find "$temp" -maxdepth 1 -name 'velumor-verify-*' | wc -l)" 0
done

make_exe --stub "$stub_w" --old "$(winpath "$src/old 1")" --new "$(winpath "$src/新版 2.0")" \
  -o "$(winpath "$T/work/signed.exe")" --sign-cert "$(winpath "$T/work/c.pem")" --sign-key "$(winpath "$T/work/k.pem")"
check "signing: refused" "$RC" 1
check "signing: says why" "$(grep -c 'signing is available in the Linux build of velumor-make only' "$T/err")" 1
check "signing: no output" "$([ -e "$T/work/signed.exe" ] && echo there || echo none)" none

# ----- velumor-apply.exe: a registry block into Wine's registry, and a held file left to a
# real delayed move.
reg() { timeout 30 wine reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }
reg add 'HKLM\Software\Acme\App' /v InstallPath /d 'C:\Program Files\App' /f >/dev/null
"$VELUMOR_TEST_SCRIPT" "$T/work/registry.script" --added a.txt "new a" \
  --condition HKLM 'Software\Acme\App' InstallPath \
  --open HKCU 'Software\Acme\Settings' --set Name 1 56656c756d6f72207465787400 --set Count 4 2a000000 ||
  die "make_test_script"
reg add 'HKCU\Software\Acme\Settings' /v Kept /d 'as it was' /f >/dev/null
"$VELUMOR_MAKE" container --stub "$VELUMOR_EXE" --body "$T/work/registry.script" -o "$T/work/registry.exe" \
  >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make container"; }
mkdir "$T/work/registry target"
printf 'old a' >"$T/work/registry target/a.txt"
wine_run "$VELUMOR_APPLY_EXE" "$(winpath "$T/work/registry.exe")" "$(winpath "$T/work/registry target")"
check "apply.exe registry: exit code" "$RC" 0
check "apply.exe registry: the success line on the console" "$(grep -cxF "$SUCCEEDED" <<<"$OUT")" 1
check "apply.exe registry: a.txt new" "$(cat "$T/work/registry target/a.txt")" "new a"
value() { reg query "$1" /v "$2" | sed -n "s/^ *$2 \{2,\}\(REG_[A-Z_]*\) *\(.*\)\$/\1 \2/p" | sed 's/ *$//'; }
check "apply.exe registry: REG_SZ written" "$(value 'HKCU\Software\Acme\Settings' Name)" "REG_SZ Velumor text"
check "apply.exe registry: REG_DWORD written" "$(value 'HKCU\Software\Acme\Settings' Count)" "REG_DWORD 0x2a"
check "apply.exe registry: other values kept" "$(value 'HKCU\Software\Acme\Settings' Kept)" "REG_SZ as it was"

cp "$FILE_HOLDER" "$T/work/file_holder.exe"
cp -a "$src/old 2" "$T/work/held"
start_holder "$T/hold.log" "$T/work/file_holder.exe" hold r r "$(winpath "$T/work/held/app.exe")"
wine_run "$VELUMOR_APPLY_EXE" --restart=no "$(winpath "$T/work/windows.exe")" "$(winpath "$T/work/held")"
check "apply.exe held: scheduled, no restart (10)" "$RC" 10
pending=$(reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations)
check "apply.exe held: the move waits in PendingFileRenameOperations" \
  "$(grep -qiF "$(winpath "$T/work/held")\\" <<<"$pending" && echo listed)" listed
stop_holder "$HOLDER"

for option in "--registry x.reg" "--pending x.pending" "--complete-pending" "--windows-dir C:\\"; do
  # shellcheck disable=SC2086
  wine_run "$VELUMOR_APPLY_EXE" $option "$(winpath "$T/work/windows.exe")"
  check "apply.exe ${option%% *}: a Linux-only option, refused" "$RC:$(grep -c "unknown option ${option%% *}" "$T/err")" 2:1
done

finish
