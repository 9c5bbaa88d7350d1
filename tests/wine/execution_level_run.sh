#!/usr/bin/env bash
# A patch made with --execution-level highestAvailable, run by Wine: Wine's own manifest reader
# finds that level (without UI access) and the five supported systems in it, as it finds
# asInvoker in velumor.exe itself; the patch starts (Wine elevates nobody), applies itself to
# the folder of its command line, and ends with 0 when its window is closed.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file MANIFEST_PROBE "manifest probe"
window_session
export LC_ALL=zh_TW.UTF-8

readonly SUPPORTED_OS="os {e2011457-1546-43c5-a5fe-008deee3d3f0}
os {35138b9a-5d96-4fbd-8e2d-a2440225f93a}
os {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
os {1f676c76-80e1-4239-95bb-83d0f6d0da78}
os {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

mkdir v1 v2
bytes 3 8000 >v1/app.exe
{ head -c 4000 v1/app.exe; printf 'version two'; tail -c +4012 v1/app.exe; } >v2/app.exe
printf 'new in version two\n' >v2/added.txt
# A name with "update" and "patch" in it, which Windows would take for an installer were
# there no manifest.
"$VELUMOR_MAKE" --quiet --stub "$VELUMOR_EXE" --old v1 --new v2 --execution-level highestAvailable \
  -o update-patch.exe >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make"; }

wine_run "$MANIFEST_PROBE" "$(winpath "$VELUMOR_EXE")"
check "velumor.exe: manifest read" "$RC" 0
check "velumor.exe: run level asInvoker" "$(sed -n 's/^run-level //p' "$T/out")" 1
check "velumor.exe: no UI access" "$(sed -n 's/^ui-access //p' "$T/out")" 0
wine_run "$MANIFEST_PROBE" "$(winpath update-patch.exe)"
check "patch: manifest read" "$RC" 0
check "patch: run level highestAvailable" "$(sed -n 's/^run-level //p' "$T/out")" 2
check "patch: no UI access" "$(sed -n 's/^ui-access //p' "$T/out")" 0
check "patch: supported systems" "$(grep '^os ' "$T/out")" "$SUPPORTED_OS"

cp -a v1 target
start_app "$T/work/update-patch.exe" "$(winpath target)"
drive wait-window 15000
check "window shown" "$DRIVE_RC" 0
drive wait-idle 30000
check "run ended" "$DRIVE_RC" 0
check "success logged" "$(log_lines | grep -c "$SUCCEEDED")" 1
check "app.exe is the new version" "$(same v2/app.exe target/app.exe)" same
check "added.txt added" "$(same v2/added.txt target/added.txt)" same
check "old app.exe in the backup folder" "$(same v1/app.exe target/BACKUP/app.exe)" same
drive close
wait_app 20
check "exit code after closing" "$APP_RC" 0
finish
