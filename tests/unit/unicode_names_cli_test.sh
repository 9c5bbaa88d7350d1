#!/usr/bin/env bash
# Unicode names and texts end to end on Linux: velumor-make writes a UTF-8 patch
# (kFeatureUtf8Texts) only when a name or text needs it or --utf8 asks, and velumor-apply
# applies it: Latin with accents, Cyrillic, Greek, Japanese, a Chinese character outside Big5,
# a case-only rename in a non-ASCII letter; two names of one version differing only so are
# refused; limits count characters.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
export TMPDIR=$t/tmp; mkdir -p "$TMPDIR"
cd "$t"
fail() { echo "FAIL: $*"; exit 1; }
python3 "$here/support/write_test_stub.py" stub.exe
texts() { "$make" inspect --json "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["texts"])'; }

# ----- a patch whose names all fit Big5 stays Big5, and --utf8 makes it UTF-8
mkdir -p plain/old plain/new
printf 'one\n' >plain/old/readme.txt; printf 'two\n' >plain/new/readme.txt
"$make" --quiet --stub stub.exe --old plain/old --new plain/new -o plain.exe --caption "Acme" || fail "plain patch"
"$make" --quiet --stub stub.exe --old plain/old --new plain/new -o plain2.exe --caption "Acme"
cmp -s plain.exe plain2.exe || fail "the plain patch is not made alike twice"
[ "$(texts plain.exe)" = Big5 ] || fail "a patch Big5 holds is not Big5"
"$make" --quiet --stub stub.exe --old plain/old --new plain/new -o forced.exe --caption "Acme" --utf8 || fail "--utf8"
[ "$(texts forced.exe)" = UTF-8 ] || fail "--utf8 does not make a UTF-8 patch"
cmp -s plain.exe forced.exe && fail "--utf8 made the Big5 patch"
mkdir -p target-forced; cp plain/old/readme.txt target-forced/
"$apply" forced.exe target-forced >/dev/null || fail "the --utf8 patch does not apply"
cmp -s target-forced/readme.txt plain/new/readme.txt || fail "the --utf8 patch did not patch readme.txt"

# Texts past the Big5 layout's room (a 27-byte vendor line, a caption with é, an address shown
# longer than 25) need the UTF-8 one, whose limits count characters.
"$make" --quiet --stub stub.exe --old plain/old --new plain/new -o vendor.exe \
  --vendor "Acme Software GmbH & Co. KG" --caption "Café" --url https://a-very-long-host-name.example.com/ ||
  fail "texts past the Big5 room"
[ "$(texts vendor.exe)" = UTF-8 ] || fail "texts past the Big5 room did not make a UTF-8 patch"
"$make" inspect vendor.exe | grep -q '^vendor: Acme Software GmbH & Co. KG$' || fail "vendor line of vendor.exe"

# ----- names of every script, a case-only rename in Ü, a folder of Cyrillic name
mkdir -p uni/old/Справка uni/new/Справка
head -c 5000 /dev/urandom >uni/old/Übersicht.txt
cp uni/old/Übersicht.txt uni/new/übersicht.txt
printf 'neu' | dd of=uni/new/übersicht.txt bs=1 seek=2000 conv=notrunc status=none
printf 'r1\n' >uni/old/résumé.txt; printf 'r2\n' >uni/new/résumé.txt
printf 'c1\n' >uni/old/Справка/Ελληνικά.txt; printf 'c2\n' >uni/new/Справка/Ελληνικά.txt
printf 'help\n' >uni/new/ヘルプ.txt
printf 'ext-a\n' >uni/new/䶵.txt
printf 'gone\n' >uni/old/Старый.txt
printf 'Zeile eins\nÄnderungen für 䶵\n' >uni/notes.txt
"$make" --stub stub.exe --old uni/old --new uni/new -o uni.exe --description uni/notes.txt \
  --caption "Mise à jour Acme" --vendor "Acme Software GmbH & Co. KG" >make.log 2>&1 ||
  { cat make.log; fail "velumor-make of Unicode names"; }
"$make" --quiet --stub stub.exe --old uni/old --new uni/new -o uni2.exe --description uni/notes.txt \
  --caption "Mise à jour Acme" --vendor "Acme Software GmbH & Co. KG"
cmp -s uni.exe uni2.exe || fail "the UTF-8 patch is not made alike twice"
[ "$(texts uni.exe)" = UTF-8 ] || fail "names Big5 cannot hold did not make a UTF-8 patch"
grep -Eq '^übersicht\.txt +patched +1 ' make.log || fail "übersicht.txt is not one patched file: $(cat make.log)"
grep -q '^total: 3 patched, 2 added, 1 obsolete;' make.log || fail "not the records expected: $(cat make.log)"
"$make" inspect uni.exe >inspect.log
grep -q '^caption: Mise à jour Acme$' inspect.log || fail "caption: $(cat inspect.log)"
grep -q '^vendor: Acme Software GmbH & Co. KG$' inspect.log || fail "vendor: $(cat inspect.log)"
grep -q 'Änderungen für 䶵' inspect.log || fail "description: $(cat inspect.log)"

mkdir -p target; cp -a uni/old/. target/
"$apply" uni.exe target >apply.log || { cat apply.log; fail "velumor-apply"; }
diff -r --exclude=BACKUP uni/new target >/dev/null || fail "not the new version: $(diff -r --exclude=BACKUP uni/new target)"
[ -f target/übersicht.txt ] && [ ! -e target/Übersicht.txt ] || fail "the case-only rename: $(ls target)"
cmp -s uni/old/Übersicht.txt target/BACKUP/übersicht.txt || fail "the old Übersicht.txt is not backed up"
cmp -s uni/old/Старый.txt target/BACKUP/Старый.txt || fail "the obsolete file is not backed up"
grep -q '「Справка\\Ελληνικά.txt」' apply.log || fail "the log does not name the file in UTF-8: $(cat apply.log)"
grep -q '「䶵.txt」' apply.log || fail "the log does not name 䶵.txt: $(cat apply.log)"

# Installed spelled otherwise (upper case of every script): found as Windows finds it.
mkdir -p other/СПРАВКА; cp uni/old/Übersicht.txt other/ÜBERSICHT.TXT; cp uni/old/résumé.txt other/RÉSUMÉ.TXT
cp uni/old/Справка/Ελληνικά.txt other/СПРАВКА/ΕΛΛΗΝΙΚΆ.TXT; cp uni/old/Старый.txt other/СТАРЫЙ.TXT
"$apply" uni.exe other >apply-other.log || { cat apply-other.log; fail "velumor-apply, spelled otherwise"; }
cmp -s other/übersicht.txt uni/new/übersicht.txt || fail "ÜBERSICHT.TXT was not patched: $(ls other)"
cmp -s other/СПРАВКА/Ελληνικά.txt uni/new/Справка/Ελληνικά.txt || fail "ΕΛΛΗΝΙΚΆ.TXT was not patched: $(ls other/*)"
[ ! -e other/СТАРЫЙ.TXT ] || fail "СТАРЫЙ.TXT is still there"

# ----- refused: two names that differ only in a non-ASCII letter's case, limits in characters
mkdir -p twice/old twice/new
printf 'x' >twice/new/Übersicht.txt; printf 'y' >twice/new/übersicht.txt
if "$make" --quiet --stub stub.exe --old twice/old --new twice/new -o twice.exe 2>twice.err; then
  fail "two names Windows takes for one were accepted"
fi
grep -q 'differ only in letter case' twice.err || fail "twice: $(cat twice.err)"
[ ! -e twice.exe ] || fail "twice.exe was written"
expect_refused() {  # WHAT MESSAGE ARGS...
  local what=$1 message=$2; shift 2
  if "$make" --quiet --stub stub.exe --old uni/old --new uni/new -o refused.exe "$@" 2>refused.err; then
    fail "$what was accepted"
  fi
  grep -qF "$message" refused.err || fail "$what: $(cat refused.err)"
}
expect_refused "a caption of 65 characters" "is 65 characters; at most 64 fit" --caption "$(printf 'Ж%.0s' $(seq 65))"
expect_refused "a vendor line of 61 characters" "is 61 characters; at most 60 fit" --vendor "$(printf 'é%.0s' $(seq 61))"
"$make" --quiet --stub stub.exe --old uni/old --new uni/new -o sixty.exe --vendor "$(printf 'é%.0s' $(seq 60))" ||
  fail "a vendor line of 60 characters"
echo "unicode names: ok"
