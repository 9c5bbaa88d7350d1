#!/usr/bin/env bash
# signing.sh: signed patches of the real velumor.exe (a PE32 program), without Wine.
# velumor-make --sign-cert/--sign-key signs with osslsigncode (a certificate made here, its key
# behind a password file); osslsigncode verify accepts the signature and velumor-apply applies
# the patch byte for byte. Patches signed afterwards with plain osslsigncode sign apply too,
# also when their size was no multiple of 8 (the signer's zero padding then lies between the
# container and the table: 1 to 7 bytes, each tried). A patch whose security directory is bad
# is refused with one line naming the reason, and no crash (velumor-apply runs under ASan).
# Environment from CTest: VELUMOR_MAKE, VELUMOR_APPLY, VELUMOR_EXE.
source "$(dirname "$0")/lib.sh"
require_maker
[ -x "${VELUMOR_APPLY:-}" ] ||
  die "velumor-apply not found at '${VELUMOR_APPLY:-}': build the native-asan tree first or set -DVELUMOR_APPLY"
command -v osslsigncode >/dev/null 2>&1 || skip "osslsigncode is not installed"
T=$(mktemp -d "${TMPDIR:-/tmp}/velumor-signing.XXXXXX") || die "mktemp"
trap 'rm -rf "$T"' EXIT
cd "$T" || die "cd"
make_signing_key "$T"
sign=(-certs cert.pem -key key.pem -readpass key.pass)

# bytes SEED SIZE: reproducible pseudo-random bytes.
bytes() {
  awk -v seed="$1" -v size="$2" 'BEGIN { srand(seed); for (i = 0; i < size; i++) printf "%c", int(rand() * 256) }' LC_ALL=C
}
mkdir v1 v2
bytes 1 20000 >v1/app.exe
{ head -c 8000 v1/app.exe; printf 'version two'; tail -c +8012 v1/app.exe; } >v2/app.exe
printf 'only the old version has it\n' >v1/gone.txt
# More than 22016 bytes of container: a trailer read one byte too late gives a D/256 that fits.
bytes 2 40000 >v2/added.bin

verified() { osslsigncode verify -CAfile cert.pem -in "$1" >/dev/null 2>&1 && echo verified || echo refused; }
inspect_line() { "$VELUMOR_MAKE" inspect "$1" 2>&1 | sed -n "s/^$2: //p"; }
# applies NAME PATCH: velumor-apply brings a copy of v1 to v2: the exit code and the result.
applies() {
  rm -rf target
  cp -a v1 target
  "$VELUMOR_APPLY" "$2" target >"$T/apply.out" 2>&1
  check "$1: velumor-apply exit code" "$?" 0
  check "$1: the new version" "$(diff -r -x BACKUP v2 target >/dev/null && echo same)" same
  check "$1: the old files backed up" \
    "$(cmp -s v1/app.exe target/BACKUP/app.exe && cmp -s v1/gone.txt target/BACKUP/gone.txt && echo same)" same
}

# ----- signed by velumor-make
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o signed.exe \
  --sign-cert cert.pem --sign-key key.pem --sign-pass-file key.pass >make.log 2>&1 ||
  { cat make.log; die "velumor-make --sign-cert"; }
check "made signed: osslsigncode verify" "$(verified signed.exe)" verified
check "made signed: the stub without the signature is not verified" "$(verified "$VELUMOR_EXE")" refused
check "made signed: inspect" "$(inspect_line signed.exe signature | cut -d: -f1)" signed
check "made signed: no padding before the table" \
  "$(inspect_line signed.exe 'container end' | sed 's/^[0-9]*, //')" "0 bytes of padding before the table"
applies "made signed" signed.exe

# ----- signed afterwards with osslsigncode: as made (a multiple of 8), and moved off that by
# 1 to 7 bytes between stub and container (1 to 7 bytes of padding)
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o plain.exe --quiet || die "velumor-make"
check "as made: a multiple of 8 bytes" "$(($(stat -c %s plain.exe) % 8))" 0
for k in 0 1 2 3 4 5 6 7; do
  name="signed afterwards, moved by $k"
  unalign plain.exe "$k" "moved-$k.exe"
  osslsigncode sign "${sign[@]}" -in "moved-$k.exe" -out "after-$k.exe" >/dev/null 2>&1 ||
    die "osslsigncode sign moved-$k.exe"
  check "$name: osslsigncode verify" "$(verified "after-$k.exe")" verified
  check "$name: padding" "$(inspect_line "after-$k.exe" 'container end' | sed 's/^[0-9]*, //')" \
    "$(((8 - k) % 8)) byte$([ $(((8 - k) % 8)) = 1 ] || echo s) of padding before the table"
  applies "$name" "after-$k.exe"
done

# ----- a bad security directory: one line naming it, exit code 255, nothing changed
entry=$(($(od -An -tu4 -j 60 -N4 signed.exe | tr -d ' ') + 24 + 96 + 32))
table=$(od -An -tu4 -j "$entry" -N4 signed.exe | tr -d ' ')
table_size=$(od -An -tu4 -j $((entry + 4)) -N4 signed.exe | tr -d ' ')
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
with_entry() {  # OUT OFFSET SIZE: signed.exe with that security entry
  cp signed.exe "$1"
  { le32 "$2"; le32 "$3"; } | dd of="$1" bs=1 seek="$entry" conv=notrunc status=none
}
cp signed.exe trailing.exe
printf 'appended' >>trailing.exe
with_entry outside.exe "$table" $((table_size + 8))
with_entry small.exe "$table" 4
with_entry wrapped.exe "$table" 4294967288
cases=(
  "trailing|the certificate table does not end at the end of the file"
  "outside|the certificate table lies outside the file"
  "wrapped|the certificate table lies outside the file"
  "small|the certificate table is too small to hold a certificate"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name reason <<<"$row"
  rm -rf target
  cp -a v1 target
  "$VELUMOR_APPLY" "$name.exe" target >apply.out 2>apply.err
  check "bad entry, $name: exit code" "$?" 255
  check "bad entry, $name: the reason" "$(grep -c "^velumor-apply: $name.exe: $reason\$" apply.err)" 1
  check "bad entry, $name: message 16" "$(grep -c '不是一個更新程式檔案' apply.err)" 1
  check "bad entry, $name: no sanitizer report" "$(grep -c 'Sanitizer' apply.err)" 0
  check "bad entry, $name: nothing changed" "$(diff -r v1 target >/dev/null && echo same)" same
  check "bad entry, $name: inspect names it" \
    "$("$VELUMOR_MAKE" inspect "$name.exe" 2>&1 | grep -c "; $reason\$")" 1
done
finish
