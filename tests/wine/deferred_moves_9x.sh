#!/usr/bin/env bash
# Replacement deferred to the next start on the 9x family (Wine's win98 mode for this one
# program name), with the current folder as the target root: the "rename" section of
# WININIT.INI gets destination=source lines in record order, every source expanded with the
# current folder and in its short form, every destination prefixed with the short form of the
# current folder and otherwise as written; an added file new to the folder gets only the line
# that moves it in, since its target has nothing to move aside. No delayed move is made. After
# the simulated restart every file is the new version and the backup folder holds the old ones.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file PLATFORM_PROBE "platform probe"
short_probe=$(dirname "$PLATFORM_PROBE")/short_name_probe.exe
[ -f "$short_probe" ] || die "short_name_probe.exe not found beside '$PLATFORM_PROBE'"
window_session
export LC_ALL=zh_TW.UTF-8

timeout 30 wine reg add 'HKCU\Software\Wine\AppDefaults\patch98.exe' /v Version /d win98 /f \
  </dev/null >/dev/null 2>&1 || die "win98 mode for patch98.exe"

mkdir v1 v2
for name in "LongLibraryName.dll" "Second File.txt"; do
  awk -v size=4000 -v seed="${#name}" 'BEGIN { srand(seed); for (i = 0; i < size; i++) printf "%c", int(rand() * 256) }' \
    LC_ALL=C >"v1/$name"
  { cat "v1/$name"; printf 'version two'; } >"v2/$name"
done
printf 'new in version two\n' >"v2/Zebra New.txt"
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch98.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make"; }
app="$T/work/My Application"
cp -a v1 "$app"

cp "$PLATFORM_PROBE" holder.exe
start_holder "$T/hold.log" "$T/work/holder.exe" hold read "$(winpath "$app/LongLibraryName.dll")"
holder=$HOLDER

# No argument: the target root is ".", the program's current folder.
cd "$app" || die "cd"
start_app "$T/work/patch98.exe"
drive wait-window 15000
drive box 60000
check "restart question" "$DRIVE_RC" 0

cwd=$(winpath "$app")
short() {
  timeout 30 wine "$short_probe" "$@" </dev/null 2>/dev/null | tr -d '\r' | sed 's/^short //'
}
mapfile -t s < <(short "$cwd" "$cwd\\.\\LongLibraryName.dll" "$cwd\\.\\PATCH0.TMP\\LongLibraryName.dll" \
  "$cwd\\.\\Second File.txt" "$cwd\\.\\PATCH0.TMP\\Second File.txt" "$cwd\\.\\PATCH0.TMP\\Zebra New.txt")
check "the current folder has a short form unlike its long one" \
  "$([ -n "${s[0]}" ] && [ "${s[0]}" != "$cwd" ] && echo yes)" yes
expected="[rename]
${s[0]}\\.\\BACKUP\\LongLibraryName.dll=${s[1]}
${s[0]}\\.\\LongLibraryName.dll=${s[2]}
${s[0]}\\.\\BACKUP\\Second File.txt=${s[3]}
${s[0]}\\.\\Second File.txt=${s[4]}
${s[0]}\\.\\Zebra New.txt=${s[5]}"
wininit=$(find "$WINEPREFIX/drive_c/windows" -maxdepth 1 -iname wininit.ini | head -n 1)
check "WININIT.INI written" "$([ -n "$wininit" ] && echo yes)" yes
check "its lines in record order" "$(tr -d '\r' <"$wininit" 2>/dev/null)" "$expected"
timeout 30 wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
  /v PendingFileRenameOperations </dev/null >/dev/null 2>&1
check "no delayed move on the 9x family" "$?" 1

drive answer 7 5000
drive wait-idle 15000
drive close
wait_app 20
check "exit code" "$APP_RC" 0
cd "$T/work" || die "cd"

stop_holder "$holder"
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
for name in "LongLibraryName.dll" "Second File.txt" "Zebra New.txt"; do
  check "$name new after the restart" "$(same "v2/$name" "$app/$name")" same
done
for name in "LongLibraryName.dll" "Second File.txt"; do
  check "$name's old version in the backup folder" "$(same "v1/$name" "$app/BACKUP/$name")" same
done
# Only the journal stays, for the next run to remove the folder.
check "the work folder is left empty" "$(find "$app/PATCH0.TMP" -type f ! -name VELUMOR.JNL | wc -l)" 0
finish
