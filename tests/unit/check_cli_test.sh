#!/usr/bin/env bash
# velumor-apply --check, the dry run: on every old version, on the new one, on a folder that
# does not exist and on a damaged install the folder is byte-identical afterwards, file list
# included; the exit code says whether the patch applies; a damaged install has every file that
# matches no version named on standard error with its size and CRC-32 (or "missing") and the
# sizes the patch knows. Beside it, the diagnostics of real runs: the step and file where one
# failed, and the registry key and value that a registry location looked for.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
bash "$here/sample_versions.sh" "$t"
stub=$t/stub.exe; python3 "$here/support/write_test_stub.py" "$stub"
"$make" --stub "$stub" --old "$t/v1" --old "$t/v2" --new "$t/v3" -o "$t/patch.exe" > "$t/make.log"
# Names, kinds, modes and contents of everything in a folder, and the files' sizes and times.
# (A folder's own time tells that something was made and removed in it: the check stages in
# a work folder inside the target, since nothing may be written outside it.)
listing() {
  [ -d "$1" ] || return 0
  (cd "$1" && find . -type d -printf '%y %m %p\n' | sort && find . ! -type d -printf '%y %s %m %T@ %p\n' | sort &&
    find . -type f -exec sha1sum {} + | sort)
}

# check NAME FOLDER WANT-RC: a dry run that must leave FOLDER as it was.
check() {
  local name=$1 folder=$2 want=$3 rc=0
  listing "$folder" > "$t/before" 2>/dev/null || true
  "$apply" --check "$t/patch.exe" "$folder" > "$t/$name.out" 2> "$t/$name.err" || rc=$?
  [ "$rc" = "$want" ] || { cat "$t/$name.out" "$t/$name.err"; fail "$name: exit code $rc, want $want"; }
  listing "$folder" 2>/dev/null | cmp -s - "$t/before" || fail "$name: the folder changed"
}

for v in v1 v2 v3; do
  cp -a "$t/$v" "$t/check-$v"
  check "$v" "$t/check-$v" 0
done
grep -q '目前正執行 「app.exe」 檔案的更新 : 完畢' "$t/v1.out" || fail "v1: app.exe was not rebuilt"
grep -q '(檔案早就已經更新了)' "$t/v3.out" || fail "v3: not found already new"
[ ! -s "$t/v1.err" ] || { cat "$t/v1.err"; fail "v1: diagnostics on a good install"; }

# A target folder that does not exist: made for the lock and the work folder, then gone again.
check missing "$t/no/such/folder" 33
[ ! -e "$t/no" ] || fail "missing: the folder made for the check stayed"

# Damaged: two files changed, so both are named, not only the first; then the real run on the
# same folder, which fails at the first of them in the test pass and changes nothing either.
cp -a "$t/v1" "$t/damaged"
printf 'hand edit' | dd of="$t/damaged/app.exe" bs=1 seek=5000 conv=notrunc status=none
printf 'not a version\n' > "$t/damaged/readme.txt"
rm "$t/damaged/lib/core.dll"
check damaged "$t/damaged" 33
[ "$(grep -c '(沒有符合的來源檔案)' "$t/damaged.out")" = 3 ] || { cat "$t/damaged.out"; fail "damaged: not every file logged"; }
app_crc=$(python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$t/damaged/app.exe")
readme_size=$(stat -c %s "$t/damaged/readme.txt")
v1_size=$(stat -c %s "$t/v1/app.exe") v2_size=$(stat -c %s "$t/v2/app.exe") v3_size=$(stat -c %s "$t/v3/app.exe")
grep -qF "velumor-apply: app.exe matches no version that the patch knows: in $t/damaged it is $v1_size bytes, CRC-32 $app_crc; the patch knows old versions of $v1_size, $v2_size bytes and the new version of $v3_size bytes" "$t/damaged.err" ||
  { cat "$t/damaged.err"; fail "damaged: app.exe not described"; }
grep -qF "readme.txt matches no version that the patch knows: in $t/damaged it is $readme_size bytes, CRC-32 " "$t/damaged.err" ||
  { cat "$t/damaged.err"; fail "damaged: readme.txt not described"; }
grep -qF "lib\\core.dll matches no version that the patch knows: in $t/damaged it is missing;" "$t/damaged.err" ||
  { cat "$t/damaged.err"; fail "damaged: the missing lib/core.dll not described"; }

rc=0; listing "$t/damaged" > "$t/before"
"$apply" "$t/patch.exe" "$t/damaged" > "$t/real.out" 2> "$t/real.err" || rc=$?
[ "$rc" = 33 ] || fail "the real run on the damaged folder gave $rc"
listing "$t/damaged" | cmp -s - "$t/before" || fail "the failed real run changed the folder"
[ "$(grep -c 'matches no version' "$t/real.err")" = 1 ] || { cat "$t/real.err"; fail "the real run named more than the first file"; }
grep -qF "velumor-apply: the run failed in the test pass at app.exe in $t/damaged with message 33" "$t/real.err" ||
  { cat "$t/real.err"; fail "the real run's failure does not name the step and the file"; }
# The log itself is only the catalogue's texts.
! grep -q 'velumor-apply\|CRC' "$t/real.out" || fail "diagnostics in the progress log"

# A registry location whose value is missing: the key and the value are named.
printf '{"groups": [{"location": {"kind": "registry", "root": "HKLM", "key": "Software\\\\Acme", "value": "Home"}, "old": ["%s"], "new": "%s"}]}' \
  "$t/v1" "$t/v3" > "$t/registry.json"
"$make" --quiet --stub "$stub" --manifest "$t/registry.json" -o "$t/registry.exe"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n"Other"="x"\n' > "$t/store.reg"
rc=0; "$apply" --check --registry "$t/store.reg" "$t/registry.exe" > "$t/reg.out" 2> "$t/reg.err" || rc=$?
[ "$rc" = 40 ] || fail "a missing install-path value gave $rc"
grep -qF 'install path: the value "Home" of the registry key HKEY_LOCAL_MACHINE\Software\Acme is missing' "$t/reg.err" ||
  { cat "$t/reg.err"; fail "the registry value looked for is not named"; }
printf 'REGEDIT4\n' > "$t/store.reg"
rc=0; "$apply" --registry "$t/store.reg" "$t/registry.exe" > "$t/reg.out" 2> "$t/reg.err" || rc=$?
[ "$rc" = 40 ] || fail "a missing install-path key gave $rc"
grep -qF 'install path: the registry key HKEY_LOCAL_MACHINE\Software\Acme cannot be opened for reading (looked for the value "Home")' "$t/reg.err" ||
  { cat "$t/reg.err"; fail "the registry key looked for is not named"; }

set +e
"$apply" --check --complete-pending "$t/patch.exe" > /dev/null 2>&1; rc=$?
[ "$rc" = 2 ] || fail "--check with --complete-pending gave $rc"
echo "all checks passed"
