#!/usr/bin/env bash
# Names as Windows sees them, end to end on Linux: a file and a folder renamed only in letter
# case (ASCII and a full-width letter) become patched files, verified by velumor-make and
# applied by velumor-apply to an installation spelled as the old version and to one spelled
# otherwise; two manifest groups on the folder the user picks are verified in one copy, as
# they run at the user's end; two groups claiming one file are refused.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
export TMPDIR=$t/tmp; mkdir -p "$TMPDIR"
cd "$t"
fail() { echo "FAIL: $*"; exit 1; }
python3 "$here/support/write_test_stub.py" stub.exe
big5() { printf '%s' "$1" | iconv -f UTF-8 -t BIG5; }

# same_tree NEW RESULT [EXCLUDED]: RESULT (names in Big5, as an installation under code page 950
# holds them) is NEW (names in UTF-8) with names compared as Windows compares them and bytes
# exactly, the top folder EXCLUDED (the backup folder) left out; else the differences.
same_tree() {
  python3 - "$@" <<'EOF'
import hashlib, os, sys
def tree(root, encoding, excluded):
    files = {}
    for folder, _, names in os.walk(os.fsencode(root)):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, os.fsencode(root)).decode(encoding)
            if excluded and relative.upper().startswith(excluded.upper() + "/"):
                continue
            with open(path, "rb") as f:
                files[relative.upper()] = hashlib.sha1(f.read()).hexdigest()
    return files
new = tree(sys.argv[1], "utf-8", None)
result = tree(sys.argv[2], "big5", sys.argv[3] if len(sys.argv) > 3 else None)
problems = [n for n in sorted(set(new) | set(result)) if new.get(n) != result.get(n)]
print(" ".join(problems) if problems else "same")
EOF
}

# ----- a case-only rename: App.exe -> app.exe, Lib\ -> lib\, Ａ.txt -> ａ.txt (full width)
mkdir -p v1/Lib v2/lib
head -c 20000 /dev/urandom >v1/App.exe
cp v1/App.exe v2/app.exe
printf 'version two' | dd of=v2/app.exe bs=1 seek=7000 conv=notrunc status=none
printf 'library one\n' >v1/Lib/x.dll
printf 'library two\n' >v2/lib/x.dll
printf 'never changes\n' | tee v1/Lib/same.txt >v2/lib/same.txt
printf 'full-width one\n' >v1/Ａ.txt
printf 'full-width two\n' >v2/ａ.txt
"$make" --stub stub.exe --old v1 --new v2 -o rename.exe >make.log 2>&1 || { cat make.log; fail "velumor-make"; }
grep -Eq '^app\.exe +patched +1 ' make.log || fail "app.exe is not one patched file: $(cat make.log)"
grep -Eq '^lib\\x\.dll +patched +1 ' make.log || fail "lib\\x.dll is not one patched file: $(cat make.log)"
grep -Eq '^ａ\.txt +patched +1 ' make.log || fail "ａ.txt is not one patched file: $(cat make.log)"
grep -q '^total: 3 patched, 0 added, 0 obsolete;' make.log || fail "not three patched files: $(cat make.log)"

# Installed as the old version spells it, and spelled otherwise (as another installer might).
mkdir -p as-old/Lib other/LIB
cp v1/App.exe as-old/App.exe; cp v1/Lib/x.dll v1/Lib/same.txt as-old/Lib/
cp v1/Ａ.txt "as-old/$(big5 Ａ).txt"
cp v1/App.exe other/APP.EXE; cp v1/Lib/x.dll other/LIB/X.DLL; cp v1/Lib/same.txt other/LIB/Same.TXT
cp v1/Ａ.txt "other/$(big5 ａ).TXT"
for target in as-old other; do
  "$apply" rename.exe "$target" >apply.log || { cat apply.log; fail "$target: velumor-apply"; }
  [ "$(same_tree v2 "$target" BACKUP)" = same ] || fail "$target: not the new version: $(same_tree v2 "$target" BACKUP)"
  [ "$(find "$target" -maxdepth 1 -iname 'PATCH*' | wc -l)" = 0 ] || fail "$target: a work folder is left"
  # The old files, and only they, are in the backup folder.
  mkdir -p "expected-backup/$target/lib"
  cp v1/App.exe "expected-backup/$target/app.exe"; cp v1/Lib/x.dll "expected-backup/$target/lib/x.dll"
  cp v1/Ａ.txt "expected-backup/$target/ａ.txt"
  # Beside them, the run's record (VELUMOR.U00, tested on its own by undo_test.cpp).
  [ -f "$target/BACKUP/VELUMOR.U00" ] || fail "$target: no run record"
  cp "$target/BACKUP/VELUMOR.U00" "expected-backup/$target/"
  [ "$(same_tree "expected-backup/$target" "$target/BACKUP")" = same ] ||
    fail "$target: the backup folder: $(same_tree "expected-backup/$target" "$target/BACKUP")"
done
# A file the patch replaces gets the new version's spelling; a folder on its way keeps its own.
[ -f as-old/app.exe ] && [ ! -e as-old/App.exe ] || fail "app.exe not spelled as new: $(ls as-old)"
[ -f "as-old/$(big5 ａ).txt" ] || fail "ａ.txt not spelled as new: $(ls as-old | iconv -f BIG5 -t UTF-8)"
[ -f as-old/Lib/x.dll ] && [ -f other/LIB/x.dll ] || fail "lib\\x.dll not in the folder there: $(ls as-old other)"

# ----- two groups on the folder the user picks, patching different files of it (and both
# holding a file that neither changes): verified together and applied.
mkdir -p g0old g0new g1old g1new
head -c 9000 /dev/urandom >g0old/a.dll
cp g0old/a.dll g0new/a.dll; printf 'a two' | dd of=g0new/a.dll bs=1 seek=100 conv=notrunc status=none
head -c 9000 /dev/urandom >g1old/b.dll
cp g1old/b.dll g1new/b.dll; printf 'b two' | dd of=g1new/b.dll bs=1 seek=200 conv=notrunc status=none
printf 'shared\n' | tee g0old/readme.txt g0new/readme.txt g1old/readme.txt >g1new/readme.txt
manifest() {  # $1 output, $2 the second group's new folder, $3 its old folder, $4 its backup
  printf '{"groups": [{"old": ["g0old"], "new": "g0new"},
                      {"old": ["%s"], "new": "%s", "backup": "%s"}]}' "$3" "$2" "$4" >"$1"
}
manifest two.json g1new g1old BACKUP-B
"$make" --stub stub.exe --manifest two.json -o two.exe >make.log 2>&1 || { cat make.log; fail "two groups on one root"; }
mkdir both; cp g0old/a.dll g1old/b.dll g0old/readme.txt both/
"$apply" two.exe both >apply.log || { cat apply.log; fail "two groups: velumor-apply"; }
cmp g0new/a.dll both/a.dll && cmp g1new/b.dll both/b.dll && cmp g0old/readme.txt both/readme.txt ||
  fail "two groups: not the new versions"
cmp g0old/a.dll both/BACKUP/a.dll && cmp g1old/b.dll both/BACKUP-B/b.dll || fail "two groups: backups"

# A file of one group where the other group makes a folder: separate copies hide that the
# folder cannot be made at the user's end; one copy shows it.
mkdir -p g2old g2new/docs
printf 'a file named docs\n' | tee g1old/docs >g1new/docs
printf 'unchanged\n' | tee g2old/c.txt >g2new/c.txt
printf 'the new readme\n' >g2new/docs/readme.txt
printf '{"groups": [{"old": ["g2old"], "new": "g2new"}, {"old": ["g1old"], "new": "g1new"}]}' >clash.json
set +e
"$make" --stub stub.exe --manifest clash.json -o clash.exe >make.log 2>err.log; rc=$?
set -e
[ "$rc" = 1 ] || fail "a folder where a file of the other group is gave $rc: $(cat err.log make.log)"
grep -q 'verification failed: applying the patch to location group 1, the old version .*g2old (old version 1 of 1) fails at docs\\readme.txt' err.log ||
  fail "the clash is not named: $(cat err.log)"
[ ! -e clash.exe ] || fail "clash.exe was left"

# Two groups claiming one file, under one spelling or two: refused before any diffing, naming
# both groups and the file; nothing left behind.
mkdir -p g3old g3new
cp g0old/a.dll g3old/A.DLL; cp g0new/a.dll g3new/A.DLL; printf 'more\n' >>g3new/A.DLL
for spelling in same other; do
  if [ $spelling = same ]; then manifest claim.json g0new g0old BACKUP-B; want='both have a record for "a.dll",'
  else manifest claim.json g3new g3old BACKUP-B; want='both have a record for "a.dll" and "A.DLL", which Windows takes for one file,'; fi
  set +e
  "$make" --progress --stub stub.exe --manifest claim.json -o claim.exe >make.log 2>err.log; rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$spelling: two groups claiming a file gave $rc"
  grep -qF "claim.json: group 0 and group 1 $want and both groups' files are in the folder the user picks" err.log ||
    fail "$spelling: the claim is not named: $(cat err.log)"
  ! grep -q '^diffing' err.log || fail "$spelling: refused only after diffing"
  [ ! -e claim.exe ] && [ -z "$(ls -A "$TMPDIR")" ] || fail "$spelling: something was left behind"
done
# Settings for two spellings of one file.
printf '{"groups": [{"old": ["v1"], "new": "v2", "files": {"app.exe": {}, "APP.EXE": {"whole": true}}}]}' >keys.json
set +e
"$make" --stub stub.exe --manifest keys.json -o keys.exe 2>err.log; rc=$?
set -e
[ "$rc" = 1 ] && grep -qF 'differ only in letter case, and Windows takes them for one file' err.log ||
  fail "two spellings of one file's settings: $rc: $(cat err.log)"
echo "names as Windows sees them: ok"
