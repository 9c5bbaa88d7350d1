#!/usr/bin/env bash
# make_template.sh DIR: makes the template Wine prefix that every Wine test copies: 32-bit,
# Wine draws its own window frames (no 2 s wait for a missing window manager on
# DestroyWindow), and a crash ends the process instead of opening a debugger dialog.
source "$(dirname "$0")/lib.sh"
require_wine
template=$1
rm -rf "$template"
mkdir -p "$(dirname "$template")"
export WINEPREFIX=$template WINEARCH=win32 WINEDEBUG=-all
unset DISPLAY
trap 'wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1' EXIT

# No Mono or Gecko: nothing here needs them, and their installers would ask.
WINEDLLOVERRIDES='mscoree,mshtml=' timeout 120 wine wineboot -i </dev/null >/dev/null 2>&1 ||
  die "wineboot -i failed"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 ||
  die "setting Managed=N"
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1 || die "setting ShowCrashDialog=0"
# The registry reaches the .reg files that the copies take only when the server ends; it
# saves them when told to stop.
wineserver -k >/dev/null 2>&1
timeout 60 wineserver -w || die "wineserver did not end"
grep -q '"Managed"="N"' "$template/user.reg" || die "Managed=N not saved"
grep -q '"ShowCrashDialog"=dword:00000000' "$template/user.reg" || die "ShowCrashDialog not saved"
echo "template prefix ready in $template"
