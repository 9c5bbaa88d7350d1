#!/usr/bin/env bash
# The vendor's version information and icon in the patch's file (--version-info, --icon and the
# manifest's keys), read back from the written patch with exe_resources.py: the texts, the
# fixed numbers that follow dotted versions, the icon group rebuilt into the very .ico given,
# every other resource and the PE checksum right; the patch still applies, is deterministic,
# and still signs (a stand-in osslsigncode, as in maker_signing_test.sh) and reads back signed.
# A patch without the options keeps the stub's bytes. A signed stub is taken with a warning,
# its signature taken off (the copy is the unsigned stub, byte for byte). Every bad text and
# every bad .ico is refused before anything is written, with its reason. inspect names the
# level and texts in both forms, takes --json anywhere, and says in words what a file that is
# no patch is.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
res=$here/../wine/exe_resources.py
gen=$here/support/identity_stub.py
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
export TMPDIR=$t/tmp; mkdir -p "$TMPDIR"
cd "$t"
fail() { echo "FAIL: $*"; exit 1; }

python3 "$gen" stub stub.exe
python3 "$gen" icon vendor.ico 16x16:bmp4 32x32:bmp32 48x48:bmp32 256x256:png
mkdir v1 v2 out
head -c 5000 /dev/urandom > v1/app.dll
cp v1/app.dll v2/app.dll
printf 'version 2' | dd of=v2/app.dll bs=1 seek=1000 conv=notrunc status=none
stub_size=$(stat -c %s stub.exe)
program_part() { head -c "$2" "$1"; }  # the first $2 bytes of $1

nothing_left() {  # no output, no temporary file beside it or in TMPDIR
  [ -z "$(ls -A out)" ] || fail "left in out: $(ls -A out)"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left: $(ls -A "$TMPDIR")"
}

# ----- the folder form: texts, numbers, icon, everything else kept
id=(--version-info "CompanyName=Acme 公司 😀" --version-info "ProductName=Acme Tools"
    "--version-info=FileDescription=Acme updater" --version-info FileVersion=2.10.3
    --version-info "ProductVersion=2.10 beta" --version-info "LegalCopyright=© 2027 Acme"
    --version-info OriginalFilename=acme-update.exe --icon vendor.ico)
"$make" --stub stub.exe --old v1 --new v2 -o out/p.exe "${id[@]}" --quiet 2> err.txt || fail "made: $(cat err.txt)"
[ ! -s err.txt ] || fail "unexpected messages: $(cat err.txt)"
python3 "$res" version out/p.exe > version.txt || fail "version information unreadable"
cat > want.txt <<'EOF'
file numbers 2.10.3.0
product numbers 0.0.0.0
CompanyName=Acme 公司 😀
FileDescription=Acme updater
FileVersion=2.10.3
InternalName=velumor
LegalCopyright=© 2027 Acme
OriginalFilename=acme-update.exe
ProductName=Acme Tools
ProductVersion=2.10 beta
EOF
diff want.txt version.txt || fail "version information read back differs"
python3 "$res" icon out/p.exe back.ico && cmp back.ico vendor.ico || fail "the icon read back differs from vendor.ico"
python3 "$res" extract out/p.exe 24 1 > manifest.xml && python3 "$res" extract stub.exe 24 1 | cmp - manifest.xml ||
  fail "the manifest changed"
[ "$(python3 "$gen" checksum out/p.exe)" = ok ] || fail "PE checksum: $(python3 "$gen" checksum out/p.exe)"
cp -a v1 target
"$apply" out/p.exe target > /dev/null || fail "velumor-apply on the branded patch: $?"
cmp v2/app.dll target/app.dll || fail "the branded patch applied wrongly"
"$make" --stub stub.exe --old v1 --new v2 -o out/again.exe "${id[@]}" --quiet
cmp out/p.exe out/again.exe || fail "the same inputs gave other bytes"
# Only the texts given change; the level goes in as well.
"$make" --stub stub.exe --old v1 --new v2 -o out/one.exe --version-info ProductVersion=7.1.2.3 \
  --execution-level requireAdministrator --quiet
python3 "$res" version out/one.exe | sed -n '1,2p;/^CompanyName/p;/^ProductVersion/p' > one.txt
printf '%s\n' "file numbers 1.0.0.0" "product numbers 7.1.2.3" "CompanyName=Velumor" "ProductVersion=7.1.2.3" |
  diff - one.txt || fail "one text given"
python3 "$res" icon out/one.exe one.ico && python3 "$res" icon stub.exe own.ico && cmp one.ico own.ico ||
  fail "the icon changed without --icon"
python3 "$res" extract out/one.exe 24 1 > one.xml && grep -q 'level="requireAdministrator"' one.xml || fail "level lost"
# Without the options the stub's bytes go in untouched.
"$make" --stub stub.exe --old v1 --new v2 -o out/plain.exe --quiet
program_part out/plain.exe "$stub_size" | cmp - stub.exe || fail "a patch without the options changed the stub"

# ----- inspect: level and texts in both forms, --json before or after the file
"$make" inspect out/p.exe > inspect.txt
grep -qx "execution level: asInvoker" inspect.txt && grep -qx "version CompanyName: Acme 公司 😀" inspect.txt ||
  fail "inspect: $(cat inspect.txt)"
for order in "--json out/p.exe" "out/p.exe --json"; do
  # shellcheck disable=SC2086
  "$make" inspect $order | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["executionLevel"] == "asInvoker", d["executionLevel"]
assert d["versionInfo"]["OriginalFilename"] == "acme-update.exe", d["versionInfo"]
assert d["signature"] == {"signed": False, "state": "not signed (a PE file without a certificate table)"}, d["signature"]
assert d["containerEnd"]["offset"] == int(sys.argv[1]) and d["containerEnd"]["paddingBeforeTable"] == 0, d["containerEnd"]
assert list(d).index("signature") == list(d).index("branding") + 1
' "$(stat -c %s out/p.exe)" || fail "inspect $order"
done
rc=0; "$make" inspect stub.exe > /dev/null 2> err.txt || rc=$?
[ "$rc" = 1 ] && grep -qx "velumor-make: stub.exe: it is not a patch: no patch container ends it (message 16)" err.txt ||
  fail "inspect of a stub: $rc $(cat err.txt)"
rc=0; "$make" inspect none.exe > /dev/null 2> err.txt || rc=$?
[ "$rc" = 1 ] && grep -qx "velumor-make: none.exe: it does not exist" err.txt || fail "inspect of nothing: $(cat err.txt)"
for bad in "" "--json" "a.exe b.exe" "--jsn a.exe"; do
  rc=0
  # shellcheck disable=SC2086
  "$make" inspect $bad > /dev/null 2> err.txt || rc=$?
  [ "$rc" = 2 ] || fail "inspect $bad: exit code $rc"
done
rm -rf out/* target

# ----- the manifest form and the container command take them too
mkdir icons
cp vendor.ico icons/
cat > app.json <<'EOF'
{"groups": [{"old": ["v1"], "new": "v2"}],
 "versionInfo": {"CompanyName": "Acme", "FileVersion": "3.0"}, "icon": "icons/vendor.ico"}
EOF
"$make" --stub stub.exe --manifest app.json -o out/m.exe --quiet || fail "manifest form"
python3 "$res" version out/m.exe > m.txt && grep -qx "file numbers 3.0.0.0" m.txt && python3 "$res" icon out/m.exe m.ico &&
  cmp m.ico vendor.ico || fail "manifest form: version or icon"
printf 'script' > script.bin
"$make" container --stub stub.exe --body script.bin -o out/c.exe --version-info CompanyName=Acme --icon vendor.ico \
  > /dev/null || fail "container command"
python3 "$res" version out/c.exe > c.txt && grep -qx "CompanyName=Acme" c.txt && python3 "$res" icon out/c.exe c.ico &&
  cmp c.ico vendor.ico || fail "container command: version or icon"
rc=0; "$make" --stub stub.exe --manifest app.json -o out/x.exe --icon vendor.ico 2> err.txt || rc=$?
[ "$rc" = 2 ] && grep -qF -- "--icon cannot be given with --manifest" err.txt || fail "--icon beside --manifest: $(cat err.txt)"
rm -rf out/*

# ----- refused before anything is written: exit code, the reason, nothing left
printf 'not an icon at all' > text.ico
python3 "$gen" icon one.ico 32x32:bmp4
python3 - <<'EOF'
import struct
ico = bytearray(open("one.ico", "rb").read())
cut = ico[:-10]
open("cut.ico", "wb").write(cut)
wrong = bytearray(ico); wrong[6] = 48          # the entry says 48 by 32
open("entry.ico", "wb").write(wrong)
many = struct.pack("<HHH", 0, 1, 33) + bytes(16 * 33)
open("many.ico", "wb").write(many)
none = struct.pack("<HHH", 0, 1, 0)
open("none.ico", "wb").write(none)
cursor = bytearray(ico); cursor[2] = 2       # a cursor file
open("cursor.ico", "wb").write(cursor)
packed = bytearray(ico); struct.pack_into("<I", packed, 22 + 16, 2)  # BI_RLE4
open("rle.ico", "wb").write(packed)
open("big.ico", "wb").write(bytes(ico) + bytes(1024 * 1024))
EOF
python3 "$gen" icon png.ico 48x48:png
python3 - <<'EOF'
ico = bytearray(open("png.ico", "rb").read()); ico[6] = 32  # the entry says 32 by 48
open("pngsize.ico", "wb").write(ico)
EOF
python3 "$gen" icon twice.ico 32x32:bmp4 32x32:bmp4
long=$(printf 'x%.0s' $(seq 1 257))
while IFS='|' read -r name code text args; do
  [ -n "$name" ] || continue
  rc=0
  eval "\"\$make\" --stub stub.exe --old v1 --new v2 -o out/p.exe --progress $args" > /dev/null 2> err.txt || rc=$?
  [ "$rc" = "$code" ] || fail "$name: exit code $rc, not $code: $(cat err.txt)"
  grep -qF -- "$text" err.txt || fail "$name: no \"$text\" in: $(cat err.txt)"
  ! grep -q "diffing" err.txt || fail "$name: refused only after diffing"
  nothing_left
done <<EOF
unknown key|2|unknown version information key "Company": it is CompanyName, ProductName, FileDescription, FileVersion, ProductVersion, LegalCopyright or OriginalFilename|--version-info Company=x
no value form|2|--version-info takes KEY=VALUE, not "CompanyName"|--version-info CompanyName
empty text|2|the version information text ProductName is empty|--version-info ProductName=
given twice|2|the version information key FileVersion is given twice|--version-info FileVersion=1 --version-info FileVersion=2
too long|2|the version information text CompanyName is 257 UTF-16 units long; at most 256 are taken|--version-info CompanyName=$long
control character|2|the version information text CompanyName holds a control character|--version-info "\$(printf 'CompanyName=a\tb')"
not UTF-8|2|the version information text CompanyName is not UTF-8|--version-info "\$(printf 'CompanyName=\xff')"
icon twice|2|--icon is given twice|--icon vendor.ico --icon vendor.ico
no icon file|1|cannot read the icon none-such.ico|--icon none-such.ico
not an icon|1|the icon text.ico cannot be used: it is no icon|--icon text.ico
a cursor|1|the icon cursor.ico cannot be used: it is no icon|--icon cursor.ico
cut short|1|the icon cut.ico cannot be used: image 1 (32 by 32) lies outside the file|--icon cut.ico
entry and bitmap differ|1|image 1 (48 by 32) is a bitmap of 32 by 32 where its entry says 48 by 32|--icon entry.ico
entry and PNG differ|1|image 1 (32 by 48) is a PNG image of 48 by 48 where its entry says 32 by 48|--icon pngsize.ico
compressed bitmap|1|image 1 (32 by 32) is a compressed bitmap|--icon rle.ico
no image|1|the icon none.ico cannot be used: it holds no image|--icon none.ico
too many images|1|it holds 33 images; at most 32 are taken|--icon many.ico
too large|1|the icon big.ico is 1049342 bytes; it may be at most 1048576|--icon big.ico
one size twice|1|image 2 (32 by 32) is there twice in 4 bits per pixel|--icon twice.ico
no stub|1|cannot read the stub none.exe: it does not exist|--stub none.exe --icon vendor.ico
EOF

# ----- stubs whose layout cannot take the rewrite: refused before anything is written
python3 - <<'EOF2'
import struct
f = bytearray(open("stub.exe", "rb").read())
open("overlay.exe", "wb").write(f + b"extra bytes")             # bytes after the last section
g = bytearray(f); struct.pack_into("<II", g, 0x58 + 96 + 8 * 5, 0, 0)
open("unknown-after.exe", "wb").write(g)                          # .reloc no longer the relocations
h = bytearray(f); struct.pack_into("<II", h, 0x58 + 96 + 8 * 2, 0, 0)
open("no-resources.exe", "wb").write(h)
EOF2
while IFS='|' read -r name stub text; do
  rc=0
  "$make" --stub "$stub" --old v1 --new v2 -o out/p.exe --icon vendor.ico --progress > /dev/null 2> err.txt || rc=$?
  [ "$rc" = 1 ] || fail "$name: exit code $rc: $(cat err.txt)"
  grep -qF -- "the stub $stub cannot take the version information and icon: $text" err.txt ||
    fail "$name: $(cat err.txt)"
  ! grep -q "diffing" err.txt || fail "$name: refused only after diffing"
  nothing_left
done <<EOF2
overlay|overlay.exe|it has 11 bytes after its last section
another section after|unknown-after.exe|its resource section is followed by a section other than the base relocations
no resources|no-resources.exe|it has no resources
EOF2

# ----- signing: the branded patch signs and reads back signed with its texts and icon
mkdir bin
cat > bin/osslsigncode <<'EOF'
#!/usr/bin/env bash
in= out=
while [ $# -gt 0 ]; do
  case $1 in -in) in=$2; shift ;; -out) out=$2; shift ;; esac
  shift
done
exec python3 - "$in" "$out" <<'PY'
import struct, sys
f = bytearray(open(sys.argv[1], "rb").read())
f += bytes(-len(f) % 8)
table = len(f)
f += struct.pack("<IHH", 1024, 0x200, 2) + bytes(1016)
struct.pack_into("<II", f, 0x58 + 96 + 32, table, 1024)
open(sys.argv[2], "wb").write(f)
PY
EOF
chmod +x bin/osslsigncode
printf -- '-----BEGIN CERTIFICATE-----\n' > cert.pem
printf -- '-----BEGIN PRIVATE KEY-----\n' > key.pem
PATH=$t/bin:$PATH "$make" --stub stub.exe --old v1 --new v2 -o out/s.exe "${id[@]}" \
  --sign-cert cert.pem --sign-key key.pem > out.txt 2> err.txt || fail "signed: $(cat err.txt)"
grep -qx "out/s.exe: signed" out.txt || fail "not signed: $(cat out.txt)"
"$make" inspect out/s.exe > inspect.txt && grep -q "^signature: signed: a certificate table of 1024 bytes" inspect.txt || fail "inspect: not signed"
"$make" inspect out/s.exe --json | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["signature"]["signed"] and d["signature"]["tableSize"] == 1024, d["signature"]
assert d["containerEnd"]["offset"] == d["signature"]["tableOffset"], d["containerEnd"]
' || fail "inspect --json of the signed patch"
python3 "$res" version out/s.exe | diff want.txt - || fail "signed: version information"
python3 "$res" icon out/s.exe s.ico && cmp s.ico vendor.ico || fail "signed: icon"
cp -a v1 target
"$apply" out/s.exe target > /dev/null && cmp v2/app.dll target/app.dll || fail "the signed branded patch"
rm -rf target out/*

# ----- a signed stub: taken with a warning, its copy the unsigned stub byte for byte
PATH=$t/bin:$PATH osslsigncode sign -in stub.exe -out signed-stub.exe
"$make" --stub signed-stub.exe --old v1 --new v2 -o out/u.exe --quiet 2> err.txt || fail "signed stub: $(cat err.txt)"
grep -qx "velumor-make: warning: the stub signed-stub.exe is signed; the patch goes without that signature, which would not hold for it with the patch appended (sign the patch itself: --sign-cert and --sign-key)" err.txt ||
  fail "signed stub: $(cat err.txt)"
program_part out/u.exe "$stub_size" | cmp - stub.exe || fail "the signed stub's copy is not the unsigned stub"
"$make" inspect out/u.exe > inspect.txt && grep -qx "signature: not signed (a PE file without a certificate table)" inspect.txt ||
  fail "the patch from a signed stub reads as signed"
cp -a v1 target
"$apply" out/u.exe target > /dev/null && cmp v2/app.dll target/app.dll || fail "the patch from a signed stub"
# A signed patch given as the stub still carries a patch; a table that is not where signing
# tools put it is refused.
PATH=$t/bin:$PATH "$make" --stub stub.exe --old v1 --new v2 -o out/sp.exe --sign-cert cert.pem --sign-key key.pem --quiet
rc=0; "$make" --stub out/sp.exe --old v1 --new v2 -o out/x.exe 2> err.txt || rc=$?
[ "$rc" = 1 ] && grep -q "already carries a patch" err.txt || fail "a signed patch as the stub: $(cat err.txt)"
python3 - <<'EOF'
import struct
f = bytearray(open("signed-stub.exe", "rb").read())
table = struct.unpack_from("<I", f, 0x58 + 96 + 32)[0]
f[table:table] = b"\1" * 8                      # bytes between the sections and the table
struct.pack_into("<I", f, 0x58 + 96 + 32, table + 8)
open("odd-stub.exe", "wb").write(f)
EOF
rc=0; "$make" --stub odd-stub.exe --old v1 --new v2 -o out/x.exe 2> err.txt || rc=$?
[ "$rc" = 1 ] && grep -q "names a certificate table that is not where a signing tool puts it" err.txt ||
  fail "an odd signed stub: $rc $(cat err.txt)"
echo "maker identity: version information, icon, read-back, signing, signed stubs, inspect: ok"
