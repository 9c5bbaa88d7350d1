#!/usr/bin/env bash
# The vendor's version information and icon on a patch of the real velumor.exe: the texts and
# the icon read back from the written file (exe_resources.py), every other resource as the
# stub's; the patch signs with osslsigncode, which verifies it, and reads back the same; the
# real program signed with osslsigncode and given as the stub is taken without its signature,
# its copy velumor.exe byte for byte. Under Wine the patch runs as before (its window comes,
# it applies itself, it ends with 0), and the window's class icon is drawn as the vendor's
# icon from the patch's resources, not as the program's own.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FONT_PROBE "font probe"
window_session
export LC_ALL=zh_TW.UTF-8
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
res=$here/exe_resources.py
gen=$here/../unit/support/identity_stub.py

mkdir v1 v2
bytes 3 8000 >v1/app.exe
{ head -c 4000 v1/app.exe; printf 'version two'; tail -c +4012 v1/app.exe; } >v2/app.exe
printf 'new in version two\n' >v2/added.txt
mkdir probe
cp "$FONT_PROBE" probe/
python3 "$gen" icon vendor.ico 16x16:bmp4 32x32:bmp32 48x48:bmp32 256x256:png
id=(--version-info "CompanyName=晨星資訊 Acme" --version-info "FileDescription=Acme Viewer update"
    --version-info FileVersion=2.1.0.7 --version-info ProductVersion=2.1 --icon vendor.ico)
"$VELUMOR_MAKE" --quiet --stub "$VELUMOR_EXE" --old v1 --new v2 "${id[@]}" -o acme-update.exe \
  >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make"; }

python3 "$res" version acme-update.exe >version.txt
check "version read back" "$?" 0
check "texts and numbers" "$(sed -n '1,2p;/^CompanyName=/p;/^FileDescription=/p;/^FileVersion=/p;/^ProductVersion=/p;/^ProductName=/p' version.txt)" \
  "$(printf '%s\n' 'file numbers 2.1.0.7' 'product numbers 2.1.0.0' 'CompanyName=晨星資訊 Acme' \
       'FileDescription=Acme Viewer update' 'FileVersion=2.1.0.7' 'ProductName=Velumor' 'ProductVersion=2.1')"
python3 "$res" icon acme-update.exe back.ico
check "icon read back as vendor.ico" "$(same back.ico vendor.ico)" same
python3 "$res" extract acme-update.exe 24 1 >manifest.xml
python3 "$res" extract "$VELUMOR_EXE" 24 1 >own-manifest.xml
check "manifest kept" "$(same manifest.xml own-manifest.xml)" same

# ----- signed: osslsigncode verifies it, and it reads back the same
if command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1; then
  make_signing_key "$T"
  "$VELUMOR_MAKE" --quiet --stub "$VELUMOR_EXE" --old v1 --new v2 "${id[@]}" -o signed.exe \
    --sign-cert "$T/cert.pem" --sign-key "$T/key.pem" --sign-pass-file "$T/key.pass" >"$T/make.log" 2>&1 ||
    { cat "$T/make.log"; die "velumor-make --sign-cert"; }
  check "signed: osslsigncode verify" \
    "$(osslsigncode verify -CAfile "$T/cert.pem" -in signed.exe >/dev/null 2>&1 && echo verified)" verified
  python3 "$res" version signed.exe >signed-version.txt
  check "signed: texts" "$(same version.txt signed-version.txt)" same
  python3 "$res" icon signed.exe signed.ico
  check "signed: icon" "$(same signed.ico vendor.ico)" same
  # The program itself signed, given as the stub: taken without its signature.
  osslsigncode sign -certs "$T/cert.pem" -key "$T/key.pem" -readpass "$T/key.pass" -h sha256 \
    -in "$VELUMOR_EXE" -out signed-stub.exe >/dev/null 2>&1 || die "osslsigncode sign"
  "$VELUMOR_MAKE" --quiet --stub signed-stub.exe --old v1 --new v2 -o from-signed.exe 2>"$T/warn.txt"
  check "signed stub: made" "$?" 0
  check "signed stub: warned" "$(grep -c 'is signed; the patch goes without that signature' "$T/warn.txt")" 1
  check "signed stub: the copy is velumor.exe" \
    "$(head -c "$(stat -c %s "$VELUMOR_EXE")" from-signed.exe | cmp -s - "$VELUMOR_EXE" && echo same)" same
else
  echo "note: osslsigncode or openssl missing, the signing checks are left out"
fi

# ----- under Wine: the window's icon is the vendor's, and the patch applies as before
drive icon-pixels "$(winpath acme-update.exe)"
vendor_pixels=$(driven_line pixels)
drive icon-pixels "$(winpath "$VELUMOR_EXE")"
own_pixels=$(driven_line pixels)
check "the vendor's icon loads at 32 by 32" "${vendor_pixels%% *}" 32x32
[ "$vendor_pixels" != "$own_pixels" ] || die "the vendor's icon draws as the program's own: $vendor_pixels"
cp -a v1 target
start_app "$T/work/acme-update.exe" "$(winpath target)"
drive wait-window 15000
check "window shown" "$DRIVE_RC" 0
drive class-icon "$(winpath "$T/work/probe/font_probe.dll")" "$(winpath "$T/work/probe/icon_probe.txt")" 15000
check "the window's icon is the vendor's" "$(driven_line pixels)" "$vendor_pixels"
drive wait-idle 30000
check "run ended" "$DRIVE_RC" 0
check "success logged" "$(log_lines | grep -c "$SUCCEEDED")" 1
check "app.exe is the new version" "$(same v2/app.exe target/app.exe)" same
check "added.txt added" "$(same v2/added.txt target/added.txt)" same
check "old app.exe in the backup folder" "$(same v1/app.exe target/BACKUP/app.exe)" same
drive close
wait_app 20
check "exit code after closing" "$APP_RC" 0
# The program's own patch: its window shows its own icon.
rm -rf target && cp -a v1 target
"$VELUMOR_MAKE" --quiet --stub "$VELUMOR_EXE" --old v1 --new v2 -o plain.exe || die "velumor-make plain"
start_app "$T/work/plain.exe" "$(winpath target)"
drive wait-window 15000
drive class-icon "$(winpath "$T/work/probe/font_probe.dll")" "$(winpath "$T/work/probe/icon_probe.txt")" 15000
check "a patch without --icon: the program's own icon" "$(driven_line pixels)" "$own_pixels"
drive wait-idle 30000
drive close
wait_app 20
check "plain patch: exit code after closing" "$APP_RC" 0
finish
