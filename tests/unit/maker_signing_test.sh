#!/usr/bin/env bash
# velumor-make's signing options with a stand-in osslsigncode on PATH (the real one signs the
# real velumor.exe in tests/wine/signing.sh): what it is given (the password only through
# -readpass, never on a command line or in any output), a signed patch that velumor-apply
# applies, and for every failure (bad options, unreadable files, no osslsigncode, a failing
# or lying signer, an interrupt while it runs or after) an error line naming the reason and
# nothing left at -o or beside it. The stub is a minimal PE image, which the stand-in signs as
# a signing tool does: zero padding to 8 bytes, a certificate table, the security entry.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
export TMPDIR=$t/tmp; mkdir -p "$TMPDIR"
cd "$t"
fail() { echo "FAIL: $*"; exit 1; }

python3 - stub.exe <<'EOF'
import struct, sys
f = bytearray(0x400)
f[0:2] = b"MZ"; struct.pack_into("<I", f, 0x3C, 0x40)
f[0x40:0x44] = b"PE\0\0"
struct.pack_into("<HH", f, 0x44, 0x14C, 1); struct.pack_into("<H", f, 0x44 + 16, 224)
opt = 0x58
struct.pack_into("<H", f, opt, 0x10B); struct.pack_into("<I", f, opt + 60, 0x200)
struct.pack_into("<H", f, opt + 68, 2)  # a Windows GUI program
struct.pack_into("<I", f, opt + 92, 16)
sec = opt + 224
f[sec:sec + 5] = b".text"; struct.pack_into("<II", f, sec + 16, 0x200, 0x200)
f[0x200:0x400] = bytes((i * 7 + 3) & 0xFF for i in range(0x200))
open(sys.argv[1], "wb").write(f)
EOF
mkdir -p bin v1 v2
head -c 3000 /dev/urandom > v1/app.dll
cp v1/app.dll v2/app.dll
printf 'version 2' | dd of=v2/app.dll bs=1 seek=1000 conv=notrunc status=none
# A container of more than 22016 bytes: reading its trailer one byte late gives a fitting D/256.
head -c 30000 /dev/urandom > v2/added.bin
printf -- '-----BEGIN CERTIFICATE-----\n' > cert.pem
printf -- '-----BEGIN PRIVATE KEY-----\n' > key.pem
readonly PASSWORD='pw-Zq81-secret'
printf '%s\n' "$PASSWORD" > key.pass

# The stand-in: records its arguments (one a line) in $t/signer.args, then does what
# SIGNER_MODE says: sign (as above), fail (exit 1 with a message), unsigned (copies the input),
# corrupt (signs, but changes a byte of the container), slow (waits, then signs).
cat > bin/osslsigncode <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$@" > "$SIGNER_DIR/signer.args"
in= out=
while [ $# -gt 0 ]; do
  case $1 in -in) in=$2; shift ;; -out) out=$2; shift ;; esac
  shift
done
case ${SIGNER_MODE:-sign} in
  fail) echo "Failed to read key or certificates" >&2; echo "Failed"; exit 1 ;;
  unsigned) cp "$in" "$out"; exit 0 ;;
  slow) sleep 3; touch "$SIGNER_DIR/signer.finished" ;;
esac
exec python3 - "$in" "$out" "${SIGNER_MODE:-sign}" <<'PY'
import struct, sys
f = bytearray(open(sys.argv[1], "rb").read())
if sys.argv[3] == "corrupt":
    f[-100] ^= 0x55
f += bytes(-len(f) % 8)
table = len(f)
f += struct.pack("<IHH", 1024, 0x200, 2) + bytes(1016)
struct.pack_into("<II", f, 0x58 + 96 + 32, table, 1024)
open(sys.argv[2], "wb").write(f)
PY
EOF
chmod +x bin/osslsigncode
export PATH=$t/bin:$PATH SIGNER_DIR=$t
sign=(--sign-cert cert.pem --sign-key key.pem --sign-pass-file key.pass)

nothing_left() {  # $1: the output; neither it nor a temporary file beside it
  [ -z "$(ls -A "$(dirname "$1")" | grep -F "$(basename "$1")")" ] ||
    fail "left beside $1: $(ls -A "$(dirname "$1")" | grep -F "$(basename "$1")")"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left: $(ls -A "$TMPDIR")"
}
# expect_error NAME CODE TEXT ARGS...: velumor-make (run with PATH=$MAKE_PATH when that is
# set) fails with CODE, one error line holding TEXT, and leaves nothing behind.
expect_error() {
  local name=$1 code=$2 text=$3 rc=0
  shift 3
  PATH=${MAKE_PATH:-$PATH} "$make" "$@" > out.txt 2> err.txt || rc=$?
  [ "$rc" = "$code" ] || fail "$name: exit code $rc, not $code: $(cat err.txt)"
  grep -qF -- "$text" err.txt || fail "$name: no \"$text\" in: $(cat err.txt)"
  [ "$code" = 2 ] || [ "$(wc -l < err.txt)" = 1 ] || fail "$name: more than one line: $(cat err.txt)"
  ! grep -qF -- "$PASSWORD" out.txt err.txt || fail "$name: the password was shown"
  nothing_left "$t/out/p.exe"
}
mkdir out

# ----- a signed patch: what osslsigncode is given, the read-back, the result
"$make" --stub stub.exe --old v1 --new v2 -o out/p.exe "${sign[@]}" --timestamp-url http://tsa.invalid/tsr \
  > out.txt 2> err.txt || fail "signed patch: $(cat err.txt)"
mapfile -t args < signer.args
expected=(sign -certs cert.pem -key key.pem -readpass key.pass -h sha256 -ts http://tsa.invalid/tsr
          -in out/p.exe.partial -out out/p.exe.signed.partial)
[ "${args[*]}" = "${expected[*]}" ] || fail "osslsigncode was given: ${args[*]}"
! grep -qF -- "$PASSWORD" signer.args out.txt err.txt || fail "the password was on a command line or shown"
grep -q "^out/p.exe: signed$" out.txt || fail "no signed line: $(cat out.txt)"
[ "$(ls out)" = p.exe ] || fail "beside the output: $(ls out)"
"$make" inspect out/p.exe > inspect.txt
grep -q "^signature: signed: a certificate table of 1024 bytes at " inspect.txt &&
  grep -q "^container end: [0-9]*, 0 bytes of padding before the table$" inspect.txt ||
  fail "inspect: $(cat inspect.txt)"
cp -a v1 target
"$apply" out/p.exe target > /dev/null || fail "velumor-apply on the signed patch: $?"
cmp v2/app.dll target/app.dll && cmp v2/added.bin target/added.bin || fail "the signed patch applied wrongly"
rm -rf out/p.exe target

# The manifest form and the container command take the same options.
printf '{"groups": [{"old": ["v1"], "new": "v2"}]}' > app.json
"$make" --stub stub.exe --manifest app.json -o out/m.exe "${sign[@]}" > /dev/null 2> err.txt ||
  fail "manifest: $(cat err.txt)"
grep -qx -- "-readpass" signer.args || fail "manifest: no -readpass"
printf 'script' > script.bin
"$make" container --stub stub.exe --body script.bin -o out/c.exe "${sign[@]}" > out.txt 2> err.txt ||
  fail "container: $(cat err.txt)"
grep -q "deflated body, checked, signed)$" out.txt || fail "container: $(cat out.txt)"
for f in m c; do
  [ "$("$make" inspect out/$f.exe | sed -n 's/^signature: \(signed\):.*/\1/p')" = signed ] || fail "$f.exe not signed"
done
rm -f out/*

# ----- refused before any work: no "diffing" line although progress is asked for
expect_error "key without certificate" 2 "--sign-key needs --sign-cert" \
  --stub stub.exe --old v1 --new v2 -o out/p.exe --sign-key key.pem
expect_error "certificate without key" 2 "--sign-cert needs --sign-key" \
  container --stub stub.exe --body script.bin -o out/p.exe --sign-cert cert.pem
expect_error "password file without signing" 2 "--sign-pass-file needs --sign-cert and --sign-key" \
  --stub stub.exe --manifest app.json -o out/p.exe --sign-pass-file key.pass
expect_error "missing certificate" 1 "cannot read the certificate $t/none.pem: No such file or directory" \
  --stub stub.exe --old v1 --new v2 -o out/p.exe --progress --sign-cert "$t/none.pem" --sign-key key.pem
expect_error "key is a folder" 1 "the key bin is not a file" \
  --stub stub.exe --old v1 --new v2 -o out/p.exe --progress --sign-cert cert.pem --sign-key bin
expect_error "missing password file" 1 "cannot read the password file nopass" \
  --stub stub.exe --manifest app.json -o out/p.exe --progress "${sign[@]/key.pass/nopass}"
mkdir nobin
MAKE_PATH=$t/nobin expect_error "no osslsigncode" 1 "osslsigncode, which signs the patch, is not installed" \
  --stub stub.exe --old v1 --new v2 -o out/p.exe --progress "${sign[@]}"

# ----- the signer fails, or gives back what is not the signed patch
SIGNER_MODE=fail expect_error "osslsigncode fails" 1 \
  "cannot sign out/p.exe: osslsigncode exited with code 1: Failed to read key or certificates; Failed" \
  --stub stub.exe --old v1 --new v2 -o out/p.exe "${sign[@]}"
SIGNER_MODE=unsigned expect_error "not signed" 1 \
  "cannot sign out/p.exe: the signed patch reads as not signed (a PE file without a certificate table)" \
  --stub stub.exe --old v1 --new v2 -o out/p.exe "${sign[@]}"
# A changed body: the integrity record refuses it on reading back; without the record the
# comparison with what was meant finds it.
SIGNER_MODE=corrupt expect_error "body changed" 1 "cannot sign out/p.exe: the signed patch cannot be read back (message 1)" \
  container --stub stub.exe --body v2/added.bin --store -o out/p.exe "${sign[@]}"
SIGNER_MODE=corrupt expect_error "body changed, unchecked" 1 "cannot sign out/p.exe: the signed patch gives back a different patch body" \
  container --stub stub.exe --body v2/added.bin --store --no-check -o out/p.exe "${sign[@]}"

# ----- interrupted while osslsigncode runs (it is killed: it never finishes), or after it
set -m
rm -f signer.args
SIGNER_MODE=slow "$make" --stub stub.exe --old v1 --new v2 -o out/p.exe "${sign[@]}" > /dev/null 2>&1 &
pid=$!
for _ in $(seq 1 300); do [ -e signer.args ] && break; sleep 0.1; done
[ -e signer.args ] || fail "osslsigncode never started"
kill -TERM "$pid"
set +e; wait "$pid"; rc=$?; set -e
[ "$rc" = 143 ] || fail "SIGTERM while signing: exit status $rc"
sleep 4
[ ! -e signer.finished ] || fail "osslsigncode went on after the interrupt"
nothing_left "$t/out/p.exe"
VELUMOR_MAKE_TEST_HOLD=sign "$make" --stub stub.exe --old v1 --new v2 -o out/p.exe "${sign[@]}" \
  > /dev/null 2> err.txt &
pid=$!
for _ in $(seq 1 300); do grep -qs "holding at sign" err.txt && break; sleep 0.1; done
grep -qs "holding at sign" err.txt || fail "never held at sign: $(cat err.txt)"
[ -e out/p.exe.signed.partial ] || fail "no signed file to clean up"
kill -INT "$pid"
set +e; wait "$pid"; rc=$?; set -e
[ "$rc" = 130 ] || fail "SIGINT after signing: exit status $rc"
nothing_left "$t/out/p.exe"
set +m

echo "maker signing: options, read-back, failures and interrupts: ok"
