#!/usr/bin/env bash
# The real velumor.exe, signed, finds its own patch under Wine: one signed by velumor-make
# (--sign-cert/--sign-key) and one signed afterwards with osslsigncode after its size was
# moved off a multiple of 8 (so that the signer put 3 zero bytes between container and
# certificate table). Each runs from the window to its success line and leaves the new version
# byte for byte, the old one in the backup folder.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
command -v osslsigncode >/dev/null 2>&1 || skip "osslsigncode is not installed"
window_session
export LC_ALL=zh_TW.UTF-8

make_signing_key "$T"
mkdir v1 v2
bytes 1 12000 >v1/app.exe
{ head -c 5000 v1/app.exe; printf 'version two'; tail -c +5012 v1/app.exe; } >v2/app.exe
# More than 22016 bytes of container: a trailer read one byte too late gives a D/256 that fits.
bytes 2 30000 >v2/added.dat
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o made-signed.exe \
  --sign-cert "$T/cert.pem" --sign-key "$T/key.pem" --sign-pass-file "$T/key.pass" >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make --sign-cert"; }
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o plain.exe --quiet || die "velumor-make"
unalign plain.exe 5 moved.exe
osslsigncode sign -certs "$T/cert.pem" -key "$T/key.pem" -readpass "$T/key.pass" \
  -in moved.exe -out signed-afterwards.exe >/dev/null 2>&1 || die "osslsigncode sign"
check "signed afterwards: 3 bytes of padding" \
  "$("$VELUMOR_MAKE" inspect signed-afterwards.exe | sed -n 's/^container end: [0-9]*, //p')" \
  "3 bytes of padding before the table"

for patch in made-signed signed-afterwards; do
  rm -rf target
  cp -a v1 target
  start_app "$T/work/$patch.exe" "$(winpath target)"
  drive wait-window 15000
  check "$patch: window shown" "$DRIVE_RC" 0
  drive wait-idle 60000
  check "$patch: run over" "$DRIVE_RC" 0
  LOG=$(log_lines)
  drive close
  wait_app 20
  check "$patch: exit code" "$APP_RC" 0
  check "$patch: success is the last entry" "$(tail -n 1 <<<"$LOG")" "$SUCCEEDED"
  check "$patch: app.exe new" "$(same v2/app.exe target/app.exe)" same
  check "$patch: added.dat added" "$(same v2/added.dat target/added.dat)" same
  check "$patch: app.exe backed up" "$(same v1/app.exe target/BACKUP/app.exe)" same
done
finish
