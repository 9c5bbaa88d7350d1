#!/usr/bin/env bash
# Files moved, renamed or copied between versions, end to end: velumor-make finds the old file
# a new one came from (same contents, or close enough) or takes the manifest's "from", and
# velumor-apply turns a copy of each old version into the new one byte for byte, with the old
# files in the backup folder. Unrelated files are still carried whole; a swap of two names is
# rebuilt from the installed files before either moves; bad "from" settings are refused
# before anything is diffed.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
cd "$t"
fail() { echo "FAIL: $*"; exit 1; }
python3 "$here/support/write_test_stub.py" stub.exe

# near SOURCE DEST SEED: SOURCE with a few bytes changed at places the seed picks.
near() {
  cp "$1" "$2"
  for at in $(( $3 * 97 % 5000 + 100 )) $(( $3 * 211 % 30000 + 9000 )); do
    printf 'edit %s' "$3" | dd of="$2" bs=1 seek="$at" conv=notrunc status=none
  done
}
head -c 40000 /dev/urandom > r1; head -c 50000 /dev/urandom > r2; head -c 30000 /dev/urandom > r3
head -c 30000 /dev/urandom > r4

# Each case: the old folders (o1, o2, ...) and the new folder (n) of the case's folder.
prepare() {
  local d=$t/$1; rm -rf "$d"; mkdir -p "$d/o1" "$d/n"
  printf 'kept\n' > "$d/o1/keep.txt"; cp "$d/o1/keep.txt" "$d/n/keep.txt"
  case $1 in
    into-folder) cp r1 "$d/o1/lib.dll"; mkdir -p "$d/n/bin"; near r1 "$d/n/bin/lib2.dll" 1 ;;
    same) cp r1 "$d/o1/a.dat"; cp r1 "$d/n/b.dat" ;;
    copy) cp r1 "$d/o1/one.dll"; near r1 "$d/n/two.dll" 2; near r1 "$d/n/three.dll" 3 ;;
    unrelated) cp r3 "$d/o1/x.bin"; cp r4 "$d/n/y.bin" ;;
    closest) near r1 "$d/o1/far.dll" 4; cp r2 "$d/o1/other.dll"; near r1 "$d/o1/close.dll" 5
             near "$d/o1/close.dll" "$d/n/new.dll" 6 ;;
    kept-source) cp r1 "$d/o1/base.dll"; cp r1 "$d/n/base.dll"; near r1 "$d/n/variant.dll" 13 ;;
    patched-source) cp r2 "$d/o1/core.dll"; near r2 "$d/n/core.dll" 14; near r2 "$d/n/core-extra.dll" 15 ;;
    versions) mkdir -p "$d/o2"; cp "$d/o1/keep.txt" "$d/o2/"; cp r1 "$d/o1/name.dll"
              near r1 "$d/o2/renamed.dll" 7; near "$d/o2/renamed.dll" "$d/n/final.dll" 8 ;;
  esac
}
# case|what the summary shows for the new file(s)|records inspect lists as "patched"
while IFS='|' read -r name shows patched; do
  prepare "$name"
  olds=(); for o in "$t/$name"/o*; do olds+=(--old "$o"); done
  "$make" --stub stub.exe "${olds[@]}" --new "$t/$name/n" -o "$name.exe" > "$name.log" ||
    fail "$name: velumor-make: $(cat "$name.log")"
  while IFS= read -r line; do
    grep -qF -- "$line" "$name.log" || fail "$name: no \"$line\" in the summary: $(cat "$name.log")"
  done < <(tr ';' '\n' <<< "$shows")
  "$make" inspect "$name.exe" > "$name.inspect"
  [ "$(grep -c '^ *patched' "$name.inspect" || true)" = "$patched" ] || fail "$name: not $patched patched: $(cat "$name.inspect")"
  for o in "$t/$name"/o*; do
    rm -rf target; cp -a "$o" target
    "$apply" "$name.exe" target > apply.log || fail "$name: apply to ${o##*/}: $(cat apply.log)"
    diff -r --exclude=BACKUP "$t/$name/n" target || fail "$name: target of ${o##*/} is not the new version"
    # Every old file the new version no longer has is in the backup folder, as it was.
    (cd "$o" && find . -type f) | while read -r f; do
      [ -e "$t/$name/n/$f" ] || cmp "$o/$f" "target/BACKUP/$f" || fail "$name: $f not in the backup folder"
    done
  done
done <<'CASES'
into-folder|bin\lib2.dll;(from lib.dll)|1
same|b.dat;(from a.dat)|1
copy|three.dll;(from one.dll);two.dll|2
unrelated|y.bin                           added|0
closest|(from close.dll)|1
versions|(from name.dll, renamed.dll)|1
kept-source|variant.dll;(from base.dll)|1
patched-source|core-extra.dll;(from core.dll)|2
CASES
# The near files went in as deltas, not whole; the unrelated one whole.
grep -q 'obsolete' unrelated.log && ! grep -q '(from' unrelated.log || fail "unrelated: $(cat unrelated.log)"
size=$(stat -c %s into-folder.exe); [ "$size" -lt 30000 ] || fail "into-folder: the patch is $size bytes"
# inspect names the old version's name.
grep -qF "1 old version (40000 bytes as lib.dll)" into-folder.inspect || fail "inspect shows no old name: $(cat into-folder.inspect)"

# The manifest's "from": a swap of two names (both there before and after, contents swapped),
# and a named source that wins over the closer file the search would take.
mkdir -p m/o1 m/n
cp r1 m/o1/a.dll; cp r2 m/o1/b.dll; near r2 m/n/a.dll 9; near r1 m/n/b.dll 10
near r3 m/o1/named.dat 11; cp r4 m/o1/close.dat; near r4 m/n/picked.dat 12
cat > m/m.json <<'JSON'
{"groups": [{"old": ["o1"], "new": "n",
  "files": {"a.dll": {"from": "b.dll"}, "b.dll": {"from": ["a.dll"]}, "picked.dat": {"from": "named.dat"}}}]}
JSON
"$make" --stub stub.exe --manifest m/m.json -o swap.exe > swap.log || fail "swap: $(cat swap.log)"
for line in 'a.dll' '(from b.dll)' '(from a.dll)' '(from named.dat)'; do
  grep -qF -- "$line" swap.log || fail "swap: no \"$line\" in the summary: $(cat swap.log)"
done
rm -rf target; cp -a m/o1 target
"$apply" swap.exe target > apply.log || fail "swap: apply: $(cat apply.log)"
diff -r --exclude=BACKUP m/n target || fail "swap: the target is not the new version"
for f in a.dll b.dll named.dat close.dat; do cmp "m/o1/$f" "target/BACKUP/$f" || fail "swap: $f not backed up"; done
# Again: everything is found already new.
"$apply" swap.exe target > again.log || fail "swap: second run: $(cat again.log)"
diff -r --exclude=BACKUP m/n target || fail "swap: the second run changed the target"

# A kept file that an installation may lack (optional) or whose window differs between
# installations is no source: a variant of it is carried whole; without either setting the
# same variant is patched from it.
mkdir -p k/o1 k/n
cp r1 k/o1/base.dll; cp r1 k/n/base.dll; near r1 k/n/variant.dll 16
while IFS='|' read -r settings shows; do
  printf '{"groups": [{"old": ["o1"], "new": "n", "files": {"base.dll": %s}}]}' "$settings" > k/m.json
  "$make" --stub stub.exe --manifest k/m.json -o kept.exe > kept.log || fail "$settings: $(cat kept.log)"
  grep -qF -- "$shows" kept.log || fail "$settings: no \"$shows\" in the summary: $(cat kept.log)"
done <<'KEPT'
{}|(from base.dll)
{"optional": true}|variant.dll                     added
{"window": {"start": 0, "length": 16}}|variant.dll                     added
KEPT

# Bad "from" settings: refused with the key path, before any diffing, nothing left behind.
while IFS='|' read -r settings pattern; do
  printf '{"groups": [{"old": ["o1"], "new": "n", "files": {"a.dll": %s}}]}' "$settings" > m/bad.json
  set +e; "$make" --progress --stub stub.exe --manifest m/bad.json -o bad.exe > /dev/null 2> err; rc=$?; set -e
  [ "$rc" = 1 ] || fail "$settings: exit code $rc: $(cat err)"
  grep -qF -- "$pattern" err || fail "$settings: no \"$pattern\" in: $(cat err)"
  ! grep -q '^diffing' err || fail "$settings: refused only after diffing: $(cat err)"
  [ ! -e bad.exe ] || fail "$settings: an output was left"
done <<'BAD'
{"from": "missing.dll"}|groups[0].files["a.dll"].from: "missing.dll" is no file of the old folder
{"from": ["lib/none.dll"]}|groups[0].files["a.dll"].from[0]: "lib\none.dll" is no file of the old folder
BAD
echo "moved files: ok"
