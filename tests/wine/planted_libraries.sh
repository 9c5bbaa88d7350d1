#!/usr/bin/env bash
# The three Windows programs run from a Downloads folder, which is also their current folder,
# in which DLLs have been planted under the names of system DLLs that are not KnownDLLs and that
# the programs' system DLLs load (planted_library.cpp: its DllMain leaves a marker). None of
# them is loaded: no marker appears, and Wine's loader trace takes none of them from that
# folder; and each program still does its work: velumor.exe's run without a window and its
# window with the file dialog, velumor-make.exe's patch, velumor-apply.exe's run.
#
# For most system DLLs Wine prefers its builtin to a DLL of the same name that it finds first,
# so WINEDLLOVERRIDES makes the planted comctl32 and uxtheme its first choice, as the DLL found
# first is on Windows; planted shcore and compstui Wine takes by itself.
# version.dll is planted but neither preferred nor looked for in the trace: Wine's own user32
# imports it, and Wine, which has no KnownDLLs, looks for it next to any program that imports
# user32 before the program's first instruction (Windows takes user32's imports from its
# KnownDLLs).
source "$(dirname "$0")/window_lib.sh"
require_window_driver
for tool in VELUMOR_MAKE_EXE VELUMOR_APPLY_EXE PLANTED_LIBRARY; do require_file "$tool" "$tool"; done
window_session

readonly PLANTED="comctl32.dll uxtheme.dll version.dll shcore.dll compstui.dll"
readonly TRACED="comctl32.dll uxtheme.dll shcore.dll compstui.dll"
readonly PREFER_PLANTED="comctl32,uxtheme=n,b"

make_version_pair 2
mkdir Downloads
cp patch.exe "$VELUMOR_MAKE_EXE" "$VELUMOR_APPLY_EXE" Downloads/
for name in $PLANTED; do cp "$PLANTED_LIBRARY" "Downloads/$name"; done
new_version() { diff -r --exclude=BACKUP v2 "$1" >/dev/null 2>&1 && echo new || echo "not new"; }

# loaded_from LOG: the file names (lower case) of the modules that the loader trace in LOG
# took from the Downloads folder.
loaded_from() {
  sed -n 's/.*:loaddll:build_module Loaded L"\(.*\)" at .*/\1/p' "$1" | sed 's/\\\\/\\/g' |
    FOLDER="$(winpath "$T/work/Downloads")\\" awk '
      BEGIN { folder = tolower(ENVIRON["FOLDER"]) }
      index(tolower($0), folder) == 1 { print tolower(substr($0, length(folder) + 1)) }'
}

# check_planted WHAT PROGRAM LOG: no planted DLL ran, and the trace in LOG, which names
# PROGRAM itself from the folder, names none of them; the markers are cleared for the next run.
check_planted() {
  local what=$1 program=$2 loaded name marker ran=
  for marker in Downloads/*.ran; do
    [ -e "$marker" ] && ran+="$(basename "$marker" .ran) in $(tr -d '\r' <"$marker" | paste -sd ,); "
  done
  check "$what: no planted DLL ran" "$ran" ""
  loaded=$(loaded_from "$3")
  check "$what: the trace names the program from its folder" "$(grep -cx "$program" <<<"$loaded")" 1
  for name in $TRACED; do
    check "$what: $name not taken from the program's folder" "$(grep -cx "$name" <<<"$loaded")" 0
  done
  rm -f Downloads/*.ran
}

# ----- velumor.exe without a window
cp -a v1 quiet
cd Downloads || die "cd"
WINEDLLOVERRIDES=$PREFER_PLANTED WINEDEBUG=+loaddll wine_run patch.exe /quiet "$(winpath "$T/work/quiet")"
cd .. || die "cd"
check "velumor.exe /quiet: exit code" "$RC" 0
check "velumor.exe /quiet: the new version" "$(new_version quiet)" new
check_planted "velumor.exe /quiet" patch.exe "$T/err"

# ----- velumor.exe's window, its run and the file dialog (comdlg32 and what it loads)
cp -a v1 window
cd Downloads || die "cd"
WINEDLLOVERRIDES=$PREFER_PLANTED WINEDEBUG=+loaddll start_app patch.exe "$(winpath "$T/work/window")"
cd .. || die "cd"
drive wait-window 15000
drive wait-idle 30000
check "velumor.exe window: the new version" "$(new_version window)" new
drive syschar b
drive file-dialog 15000
check "velumor.exe window: the file dialog" "$DRIVE_RC" 0
drive file-dialog-cancel
drive close
wait_app 20
check "velumor.exe window: exit code" "$APP_RC" 0
check_planted "velumor.exe window" patch.exe "$T/app.log"

# ----- velumor-make.exe: the same patch as the Linux maker's
make_exe=$(basename "$VELUMOR_MAKE_EXE")
cd Downloads || die "cd"
WINEDLLOVERRIDES=$PREFER_PLANTED WINEDEBUG=+loaddll wine_run "$make_exe" --stub "$(winpath "$VELUMOR_EXE")" \
  --old "$(winpath "$T/work/v1")" --new "$(winpath "$T/work/v2")" -o "$(winpath "$T/work/made.exe")"
cd .. || die "cd"
check "velumor-make.exe: exit code" "$RC" 0
check "velumor-make.exe: the Linux maker's patch" "$(same patch.exe made.exe)" same
check_planted "velumor-make.exe" "$make_exe" "$T/err"

# ----- velumor-apply.exe
apply_exe=$(basename "$VELUMOR_APPLY_EXE")
cp -a v1 applied
cd Downloads || die "cd"
WINEDLLOVERRIDES=$PREFER_PLANTED WINEDEBUG=+loaddll wine_run "$apply_exe" \
  "$(winpath "$T/work/Downloads/patch.exe")" "$(winpath "$T/work/applied")"
cd .. || die "cd"
check "velumor-apply.exe: exit code" "$RC" 0
check "velumor-apply.exe: the new version" "$(new_version applied)" new
check_planted "velumor-apply.exe" "$apply_exe" "$T/err"

finish
