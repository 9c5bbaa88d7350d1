#!/usr/bin/env bash
# velumor-make's folder command as a user meets it: a patch that fails its verification is not
# written and the error names file and folder; the same inputs give the same bytes whatever
# the order the folders were created in; every bad input gets its own message and leaves no
# output (nor a temporary file or folder) behind, and so does an interrupted run; the summary,
# --quiet, --progress and --help.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'chmod -R u+rwx "$t" 2>/dev/null; rm -rf "$t"' EXIT
export TMPDIR=$t/tmp; mkdir -p "$TMPDIR"
bash "$here/sample_versions.sh" "$t/in"
stub=$t/stub.exe; python3 "$here/support/write_test_stub.py" "$stub"
fail() { echo "FAIL: $*"; exit 1; }

nothing_left() {  # $1 output path: neither it, its temporary file nor a verification folder
  [ ! -e "$1" ] || fail "$1 was left behind"
  [ ! -e "$1.partial" ] || fail "$1.partial was left behind"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left: $(ls -A "$TMPDIR")"
}

# A damaged delta: verification fails at the first old version, naming file and folder.
set +e
VELUMOR_MAKE_TEST_DAMAGE=1 "$make" --stub "$stub" --old "$t/in/v1" --old "$t/in/v2" --new "$t/in/v3" \
  -o "$t/damaged.exe" > "$t/out" 2> "$t/err"; rc=$?
set -e
[ "$rc" = 1 ] || fail "a damaged patch gave $rc"
grep -q "verification failed" "$t/err" || fail "no verification message: $(cat "$t/err")"
grep -q "app.exe" "$t/err" && grep -q "$t/in/v1 (old version 1 of 2)" "$t/err" ||
  fail "the message names neither file nor version: $(cat "$t/err")"
[ ! -s "$t/out" ] || fail "a summary was printed for a patch that was not written"
nothing_left "$t/damaged.exe"

# Determinism: copies made file by file in opposite orders (so directory entries come in other
# orders), in other places, with the time stamps kept; two runs must give the same bytes.
copy_in_order() {  # $1 from, $2 to, $3 sort option
  (cd "$1" && find . -type f | sort $3) | while read -r f; do
    mkdir -p "$2/$(dirname "$f")"; cp -p "$1/$f" "$2/$f"
  done
}
# A body of several megabytes is deflated in pieces side by side, and a file of several
# megabytes is scanned in parts side by side: their order must not show.
head -c 3500000 /dev/urandom > "$t/in/v3/lib/big-resource.bin"
head -c 3000000 /dev/urandom > "$t/in/v1/lib/big-table.bin"
cp "$t/in/v1/lib/big-table.bin" "$t/in/v2/lib/big-table.bin"
printf 'edited in v2' | dd of="$t/in/v2/lib/big-table.bin" bs=1 seek=1048000 conv=notrunc 2> /dev/null
cp "$t/in/v2/lib/big-table.bin" "$t/in/v3/lib/big-table.bin"
printf 'and in v3' | dd of="$t/in/v3/lib/big-table.bin" bs=1 seek=2097000 conv=notrunc 2> /dev/null
for v in v1 v2 v3; do
  for extra in a b c d e f; do printf 'extra %s of %s\n' "$extra" "$v" > "$t/in/$v/lib/extra-$extra.txt"; done
  touch -d "2024-05-01 08:00:00" "$t/in/$v/lib"/*
  copy_in_order "$t/in/$v" "$t/forward/$v" ""
  copy_in_order "$t/in/$v" "$t/other/place/reverse/$v" "-r"
done
"$make" --stub "$stub" --old "$t/forward/v1" --old "$t/forward/v2" --new "$t/forward/v3" -o "$t/one.exe" > /dev/null
sleep 2  # past a DOS time's two seconds, so that a clock read while making would show
"$make" --stub "$stub" --old "$t/other/place/reverse/v1" --old "$t/other/place/reverse/v2" \
  --new "$t/other/place/reverse/v3" -o "$t/other/two.exe" > /dev/null
cmp "$t/one.exe" "$t/other/two.exe" || fail "the same folders gave different patches"
rm -f "$t/in/v3/lib/big-resource.bin" "$t/in"/v*/lib/big-table.bin

# The summary: a line per record with its ratio, the totals, the container.
"$make" --stub "$stub" --old "$t/in/v1" --old "$t/in/v2" --new "$t/in/v3" -o "$t/p.exe" > "$t/summary" 2> "$t/err"
grep -Eq '^file +kind +versions +new size +in patch +ratio$' "$t/summary" || fail "no table head: $(cat "$t/summary")"
grep -Eq '^app\.exe +patched +2 +204800 +~?[0-9]+ +[0-9.]+%$' "$t/summary" || fail "no app.exe line: $(cat "$t/summary")"
grep -Eq '^old-plugin\.dll +obsolete +0 +- +~?[0-9]+ +-$' "$t/summary" || fail "no obsolete line: $(cat "$t/summary")"
grep -Eq '^total: 9 patched, 1 added, 1 obsolete; [0-9]+ bytes of new files' "$t/summary" || fail "no totals: $(cat "$t/summary")"
# The output is the stub, 0 to 7 zero bytes that make its size a multiple of 8 (a signing tool
# then adds no padding before its certificate table), and the container.
size=$(sed -n "s|^$t/p.exe: \([0-9]*\) bytes of patch container appended (LZMA2 body)\$|\1|p" "$t/summary")
[ -n "$size" ] || fail "no container size, or not LZMA2: $(cat "$t/summary")"
grep -q '^(~: the LZMA2 body is one stream' "$t/summary" || fail "the estimate is not explained: $(cat "$t/summary")"
padding=$(( $(stat -c %s "$t/p.exe") - $(stat -c %s "$stub") - size ))
[ "$padding" -ge 0 ] && [ "$padding" -le 7 ] && [ $(( $(stat -c %s "$t/p.exe") % 8 )) = 0 ] ||
  fail "the output is not the stub, padding to a multiple of 8 and the container ($padding bytes between)"
[ -z "$(head -c $(( $(stat -c %s "$stub") + padding )) "$t/p.exe" | tail -c "$padding" | tr -d '\0')" ] ||
  fail "the padding is not zero bytes"
# The body: LZMA2, the smaller here, marked in a version 2 record with the dictionary (a power
# of two that holds the body); --deflate keeps the plain layout's raw deflate and a version 1
# record. Both apply exactly.
"$make" --quiet --stub "$stub" --old "$t/in/v1" --old "$t/in/v2" --new "$t/in/v3" --deflate -o "$t/d.exe"
"$make" inspect "$t/p.exe" | grep -Eqx 'body: LZMA2, dictionary of (4096|8192|16384|32768|65536|131072|262144|524288|1048576|2097152|4194304|8388608) bytes' ||
  fail "inspect does not show the LZMA2 body: $("$make" inspect "$t/p.exe")"
"$make" inspect "$t/d.exe" | grep -qx 'body: raw deflate' || fail "--deflate did not give raw deflate"
python3 - "$t/p.exe" "$t/d.exe" <<'PY' || fail "the record versions are not 2 (LZMA2) and 1 (deflate)"
import struct, sys
for path, version, features in ((sys.argv[1], 2, 1), (sys.argv[2], 1, None)):
    data = open(path, "rb").read()
    d = struct.unpack("<I", data[-8:-4])[0]
    record = data[len(data) - d + 10:]
    assert record[:8] == b"VLMRCHK\x1a" and struct.unpack("<H", record[8:10])[0] == version, path
    if features is not None:
        assert struct.unpack("<I", record[28:32])[0] == features, path
        assert data[len(data) - d + 9] & 1 and data[len(data) - d + 78] == 7, "flags bit 0 and the lead byte"
PY
[ "$(stat -c %s "$t/p.exe")" -lt "$(stat -c %s "$t/d.exe")" ] || fail "LZMA2 was taken though not smaller"
for patch in p d; do
  rm -rf "$t/target"; cp -a "$t/in/v1" "$t/target"
  "$apply" "$t/$patch.exe" "$t/target" > /dev/null || fail "$patch.exe does not apply"
  rm -rf "$t/target/BACKUP"
  diff -r "$t/in/v3" "$t/target" > /dev/null || fail "$patch.exe did not give the new version"
done
rm -rf "$t/target" "$t/d.exe"
# Standard error is no terminal here: no progress unless asked for.
! grep -q diffing "$t/err" || fail "progress shown without a terminal or --progress"
"$make" --stub "$stub" --old "$t/in/v1" --new "$t/in/v3" -o "$t/p.exe" --progress > /dev/null 2> "$t/err"
grep -q '^diffing app.exe: 204800 of 204800 bytes (100%)$' "$t/err" || fail "no progress with --progress: $(cat "$t/err")"
grep -q '^verifying the patch' "$t/err" || fail "verification not announced"
# On a terminal progress is shown unasked, as one line rewritten in place.
if command -v script > /dev/null; then
  script -qec "'$make' --stub '$stub' --old '$t/in/v1' --new '$t/in/v3' -o '$t/p.exe' > /dev/null" /dev/null > "$t/tty"
  grep -q $'\r\033\\[Kdiffing app.exe: 204800 of 204800 bytes (100%)' "$t/tty" || fail "no progress on a terminal: $(od -c "$t/tty" | head)"
  script -qec "'$make' --quiet --stub '$stub' --old '$t/in/v1' --new '$t/in/v3' -o '$t/p.exe'" /dev/null > "$t/tty"
  [ ! -s "$t/tty" ] || fail "--quiet printed on a terminal: $(cat "$t/tty")"
fi
"$make" --stub "$stub" --old "$t/in/v1" --new "$t/in/v3" -o "$t/p.exe" --progress --quiet > "$t/out" 2> "$t/err"
[ ! -s "$t/out" ] && [ ! -s "$t/err" ] || fail "--quiet still printed: $(cat "$t/out" "$t/err")"
rm -f "$t/p.exe"

# A backup folder name goes into the patch in Big5, as the applier's file system spells it.
"$make" --quiet --stub "$stub" --old "$t/in/v1" --new "$t/in/v3" --backup "舊檔案" -o "$t/p.exe"
cp -a "$t/in/v1" "$t/target"
"$apply" "$t/p.exe" "$t/target" > /dev/null
big5=$(printf '\xc2\xc2\xc0\xc9\xae\xd7')
cmp "$t/in/v1/app.exe" "$t/target/$big5/app.exe" || fail "the replaced file is not in the Big5 backup folder: $(ls "$t/target")"
rm -rf "$t/target" "$t/p.exe"

# --help: usage and examples on standard output; the test seam is not there.
"$make" --help > "$t/help"
grep -q '^examples:' "$t/help" && grep -q -- '--progress' "$t/help" || fail "--help lacks examples or options"
! grep -q DAMAGE "$t/help" || fail "the test seam is in the help"

# Bad input: each case is a fixture command, the exit code and a part of the message. A usage
# error is one line. Made first: a patch, which is no stub.
"$make" --quiet --stub "$stub" --old "$t/in/v1" --new "$t/in/v3" -o "$t/made.exe"
cp "$stub" "$t/stub.copy"
mkdir -p "$t/bad"
prepare() {  # $1 case: builds $t/bad/<case>/{old,new} as the case needs
  local d=$t/bad/$1; rm -rf "$d"; mkdir -p "$d/old" "$d/new"
  printf 'old\n' > "$d/old/a.txt"; printf 'new\n' > "$d/new/a.txt"
  case $1 in
    huge) truncate -s 4G "$d/new/huge.bin" ;;
    # Sizes that differ: a delta the encoder would refuse, told before gigabytes are read.
    old-4gib) truncate -s 4294967295 "$d/old/big.bin"; truncate -s 1000M "$d/new/big.bin" ;;
    new-4gib) truncate -s 1000M "$d/old/big.bin"; truncate -s 4294967295 "$d/new/big.bin" ;;
    long) long=$(printf 'n%.0s' $(seq 1 200))/$(printf 'm%.0s' $(seq 1 60)); mkdir -p "$d/new/${long%/*}"; printf x > "$d/new/$long" ;;
    work-folder-file) mkdir -p "$d/new/PATCH0.TMP"; printf x > "$d/new/PATCH0.TMP/a.dll" ;;
    versions) rm -rf "$d/old"; for i in $(seq 1 21); do mkdir -p "$d/old$i"; printf 'version %s\n' "$i" > "$d/old$i/a.txt"; done ;;
    stub-*) printf 'MZ but no more' > "$d/text.exe"; python3 "$here/support/write_test_stub.py" "$d/console.exe" 3
            python3 "$here/support/write_test_stub.py" "$d/x64.exe" 2 0x8664 ;;
    clash-description) printf 'notes\n' > "$d/d.txt" ;;
    same-files) printf 'new\n' > "$d/old/a.txt" ;;
    linked-file) ln -s ../old/a.txt "$d/new/b.txt" ;;
    linked-folder) mkdir -p "$d/elsewhere"; printf x > "$d/elsewhere/c.txt"; ln -s ../elsewhere "$d/new/lib" ;;
    fifo) mkfifo "$d/new/pipe" ;;
    file-to-folder) printf 'a file\n' > "$d/old/data"; mkdir -p "$d/new/data"; printf x > "$d/new/data/x.txt" ;;
    folder-to-file) mkdir -p "$d/old/Data"; printf x > "$d/old/Data/x.txt"; printf 'a file\n' > "$d/new/data" ;;
    description-*) head -c 70000 /dev/zero | tr '\0' 'd' > "$d/huge.txt"; printf '\xa7\xf3\xb7\x73' > "$d/big5.txt" ;;
    # Names Windows cannot hold, or takes for one name; also in an old folder, in a folder on
    # the way, and after a file that would be diffed first if names were checked late.
    question) printf x > "$d/new/what?.txt" ;;
    colon) printf x > "$d/new/c:d.txt" ;;
    star-in-folder) mkdir -p "$d/new/a*b"; printf x > "$d/new/a*b/x.txt" ;;
    control) printf x > "$d/new/$(printf 'bell\a').txt" ;;
    backslash) printf x > "$d/old/a\\b.txt" ;;
    aux) printf x > "$d/new/aux.txt" ;;
    con-folder) mkdir -p "$d/new/lib/con"; printf x > "$d/new/lib/con/x.dll" ;;
    com1) printf x > "$d/old/COM1" ;;
    lpt9-blank) printf x > "$d/new/lpt9 .log" ;;
    dot-end) printf x > "$d/new/name." ;;
    big5-dot-end) printf x > "$d/new/中." ;;  # A4 A4 2E: the dot follows a second byte 0xA4
    blank-end-folder) mkdir -p "$d/new/dir "; printf x > "$d/new/dir /x.txt" ;;
    two-cases) printf x > "$d/new/App.exe"; printf y > "$d/new/app.exe" ;;
    two-cases-old) printf x > "$d/old/README"; printf y > "$d/old/readme" ;;
    two-folder-cases) mkdir -p "$d/new/Lib" "$d/new/lib"; printf x > "$d/new/Lib/a.dll"; printf y > "$d/new/lib/b.dll" ;;
    full-width-cases) printf x > "$d/new/Ａ.txt"; printf y > "$d/new/ａ.txt" ;;
  esac
}
olds() {  # the --old options of case $1
  if [ "$1" = versions ]; then for i in $(seq 1 21); do printf -- '--old\n%s\n' "$t/bad/$1/old$i"; done
  else printf -- '--old\n%s\n' "$t/bad/$1/old"; fi
}
while IFS='|' read -r name code pattern extra; do
  prepare "$name"
  mapfile -t oldargs < <(olds "$name")
  out=$t/bad/$name.exe
  eval "args=($extra)"
  set +e
  "$make" --progress --stub "$stub" "${oldargs[@]}" --new "$t/bad/$name/new" -o "$out" "${args[@]}" > /dev/null 2> "$t/err"; rc=$?
  set -e
  [ "$rc" = "$code" ] || fail "$name: exit code $rc, not $code: $(cat "$t/err")"
  grep -qF -- "$pattern" "$t/err" || fail "$name: no \"$pattern\" in: $(cat "$t/err")"
  # Refused from the listing, before a.txt (which differs) is diffed; in one line.
  ! grep -q '^diffing' "$t/err" || fail "$name: refused only after diffing: $(cat "$t/err")"
  [ "$(grep -c . "$t/err")" = 1 ] || fail "$name: not one line: $(cat "$t/err")"
  nothing_left "$out"
  case $name in
    output-is-folder) [ ! -e "$t/bad.partial" ] || fail "$name: a temporary file was left" ;;
    output-*) nothing_left "${args[-1]}" ;;
  esac
  rm -rf "$t/bad/$name"
done <<EOF
huge|1|is 4 GiB or larger|
old-4gib|1|the old file is 4 GiB - 1 bytes or larger, more than a delta reads|
new-4gib|1|the new file is 4 GiB - 1 bytes or larger, more than a delta rebuilds|
long|1|bytes in Big5; a patch holds names of at most 255|
stub-text|1|is not velumor.exe: it is no Windows program|--stub "$t/bad/\$name/text.exe"
stub-console|1|is a console program, and the patch program is a Windows GUI one|--stub "$t/bad/\$name/console.exe"
stub-x64|1|is no 32-bit x86 Windows program|--stub "$t/bad/\$name/x64.exe"
stub-patch|1|already carries a patch; give the plain velumor.exe|--stub "$t/made.exe"
clash-stub|1|is the stub; name another file|-o "$stub"
clash-new|1|inside the new folder|-o "$t/bad/\$name/new/p.exe"
clash-description|1|is the description|--description "$t/bad/\$name/d.txt" -o "$t/bad/\$name/d.txt"
old-is-new|1|is the new folder: there is nothing to patch|--old "$t/bad/\$name/new"
old-twice|1|is given twice|--old "$t/bad/\$name/old"
same-files|1|holds the same files as the new folder|
linked-file|1|b.txt is a symbolic link|
linked-folder|1|lib is a symbolic link|
fifo|1|pipe is not a regular file|
file-to-folder|1|"data" is a file in the old folder $t/bad/file-to-folder/old and a folder in the new folder|
folder-to-file|1|"data" is a folder in the old folder $t/bad/folder-to-file/old (it holds "Data|
description-device|1|the description /dev/zero is not a regular file|--description /dev/zero
description-huge|1|is 70000 bytes; it may be at most 65536|--description "$t/bad/\$name/huge.txt"
description-big5|1|not UTF-8: byte 0xA7 at line 1, column 1 (save the file as UTF-8)|--description "$t/bad/\$name/big5.txt"
unknown-option|2|unknown option --frobnicate (see velumor-make --help)|--frobnicate
flag-with-value|2|option --store takes no value|--store=yes
deflate-with-value|2|option --deflate takes no value|--deflate=yes
store-and-deflate|2|give either --store or --deflate (see velumor-make --help)|--store --deflate
dictionary-too-large|2|--lzma2-dictionary takes a whole number of MiB from 1 to 16, not "17"|--lzma2-dictionary 17
dictionary-not-a-number|2|--lzma2-dictionary takes a whole number of MiB from 1 to 16, not "8M"|--lzma2-dictionary 8M
dictionary-missing|2|option --lzma2-dictionary needs a value|--lzma2-dictionary
question|1|the file name "what?.txt" cannot go into a patch: Windows does not allow the character "?" in a name|
colon|1|the file name "c:d.txt" cannot go into a patch: Windows does not allow the character ":" in a name|
star-in-folder|1|the file name "a*b\x.txt" cannot go into a patch: "a*b": Windows does not allow the character "*" in a name|
control|1|Windows does not allow the control character 0x07 in a name|
backslash|1|in $t/bad/backslash/old cannot go into a patch: Windows takes the character "\" for a folder separator|
aux|1|the file name "aux.txt" cannot go into a patch: AUX is a device name on Windows, with or without an extension|
con-folder|1|the file name "lib\con\x.dll" cannot go into a patch: "con": CON is a device name on Windows|
com1|1|the file name "COM1" cannot go into a patch: COM1 is a device name on Windows|
lpt9-blank|1|the file name "lpt9 .log" cannot go into a patch: LPT9 is a device name on Windows|
dot-end|1|the file name "name." cannot go into a patch: it ends in a dot, which Windows drops from a name|
big5-dot-end|1|the file name "中." cannot go into a patch: it ends in a dot|
blank-end-folder|1|the file name "dir \x.txt" cannot go into a patch: "dir ": it ends in a blank, which Windows drops|
two-cases|1|the folder $t/bad/two-cases/new holds both "App.exe" and "app.exe", which differ only in letter case: Windows takes them for one|
two-cases-old|1|the folder $t/bad/two-cases-old/old holds both "README" and "readme", which differ only in letter case|
two-folder-cases|1|the folder $t/bad/two-folder-cases/new holds both "Lib" and "lib", which differ only in letter case|
full-width-cases|1|holds both "Ａ.txt" and "ａ.txt", which differ only in letter case|
device-backup|1|the backup folder name "old\aux" cannot go into a patch: "aux": AUX is a device name on Windows|--backup 'old\aux'
question-backup|1|the backup folder name "old?" cannot go into a patch: Windows does not allow the character "?" in a name|--backup 'old?'
dot-end-backup|1|the backup folder name "old." cannot go into a patch: it ends in a dot|--backup old.
versions|1|has 21 distinct old versions; a patch carries at most 20|
empty-backup|2|the backup folder name must not be empty|--backup ""
leaving-backup|1|must be relative to the target folder|--backup ../elsewhere
dot-backup|1|must be relative to the target folder, with no component of only dots|--backup .
work-folder-backup|1|and not in a work folder PATCH<n>.TMP|--backup patch3.tmp/old
work-folder-file|1|the file name "PATCH0.TMP\a.dll" cannot go into a patch|
missing-old|1|the folder $t/nowhere does not exist|--old "$t/nowhere"
old-is-a-file|1|$stub is not a folder|--old "$stub"
missing-stub|1|cannot read the stub|--stub "$t/nowhere.exe"
output-folder-missing|1|the output folder $t/nowhere does not exist|-o "$t/nowhere/p.exe"
output-not-writable|1|cannot write the output|-o /proc/velumor-test-output.exe
output-is-folder|1|is a folder|-o "$t/bad"
caption-too-wide|1|--caption is 65 characters; at most 64 fit|--caption '中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中'
caption-control|1|--caption holds a control character|--caption "$(printf 'a\tb')"
caption-empty|1|--caption is empty|--caption ''
vendor-too-wide|1|--vendor is 61 characters; at most 60 fit|--vendor '一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一一'
url-scheme|1|--url is not an http:// or https:// address|--url 'file:///C:/Windows/calc.exe'
url-quote|1|--url is not an http:// or https:// address|--url 'http://cx.example/" calc'
url-ampersand|1|--url is not an http:// or https:// address|--url 'http://cx.example/?a=1&calc'
EOF
# The other characters Windows does not allow (the table's separator among them).
for c in '<' '>' '"' '|'; do
  d=$t/bad/char; rm -rf "$d"; mkdir -p "$d/old" "$d/new"; printf x > "$d/new/x${c}y.txt"
  set +e
  "$make" --stub "$stub" --old "$d/old" --new "$d/new" -o "$t/bad/char.exe" > /dev/null 2> "$t/err"; rc=$?
  set -e
  [ "$rc" = 1 ] && grep -qF "the file name \"x${c}y.txt\" cannot go into a patch: Windows does not allow the character \"$c\"" "$t/err" ||
    fail "x${c}y.txt: exit code $rc: $(cat "$t/err")"
  nothing_left "$t/bad/char.exe"
done
cmp "$stub" "$t/stub.copy" || fail "a refused run changed the stub"

# What is accepted: a description with a UTF-8 byte order mark (as Notepad writes it), options
# as --option=value, an old folder that already holds the new version beside one that does
# not (with a warning), --version.
mkdir -p "$t/ok"; cp -a "$t/in/v3" "$t/ok/same"
printf '\xef\xbb\xbfnotes\n' > "$t/ok/bom.txt"
"$make" --quiet --stub="$stub" --old "$t/in/v1" --old="$t/ok/same" --new "$t/in/v3" \
  --description="$t/ok/bom.txt" -o "$t/ok/p.exe" 2> "$t/err" || fail "refused: $(cat "$t/err")"
grep -q "warning: the old folder $t/ok/same already holds the new version" "$t/err" || fail "no warning: $(cat "$t/err")"
"$make" inspect "$t/ok/p.exe" | sed -n 2p | grep -qx notes || fail "the mark went into the description"
"$make" --version | grep -Eq '^velumor-make [0-9]+\.[0-9]+\.[0-9]+$' || fail "no --version"
rm -rf "$t/ok"
# Interrupted during the verification (its copies of the folders are in a temporary folder) or
# while the output is written (as OUT.partial), by SIGINT, SIGTERM or SIGHUP, a run ends as the
# signal would end it and leaves nothing behind. Job control is on here, so that a run in the
# background does not start with SIGINT ignored: a signal the run was started ignoring (as
# nohup does with SIGHUP) stays ignored.
set -m
for step in verify write; do
  for signal in INT TERM HUP; do
    what="$signal at $step" err=$t/err-$step-$signal
    VELUMOR_MAKE_TEST_HOLD=$step "$make" --stub "$stub" --old "$t/in/v1" --old "$t/in/v2" \
      --new "$t/in/v3" -o "$t/patch.exe" --quiet 2> "$err" &
    pid=$!
    for _ in $(seq 1 300); do grep -qs "holding at $step" "$err" && break; sleep 0.1; done
    grep -qs "holding at $step" "$err" || fail "$what: velumor-make never got there: $(cat "$err")"
    case $step in
      verify) [ -n "$(ls -A "$TMPDIR")" ] || fail "$what: no verification folder to clean up" ;;
      write) [ -e "$t/patch.exe.partial" ] || fail "$what: no partial output to clean up" ;;
    esac
    kill -"$signal" "$pid"
    set +e; wait "$pid"; rc=$?; set -e
    [ "$rc" = $((128 + $(kill -l "$signal"))) ] || fail "$what: exit status $rc"
    nothing_left "$t/patch.exe"
  done
done

# A signal the run was started ignoring (as nohup does with SIGHUP) stays ignored.
(trap '' HUP; VELUMOR_MAKE_TEST_HOLD=verify exec "$make" --stub "$stub" --old "$t/in/v1" \
  --new "$t/in/v3" -o "$t/patch.exe" --quiet 2> "$t/err-nohup") &
pid=$!
for _ in $(seq 1 300); do grep -qs "holding at verify" "$t/err-nohup" && break; sleep 0.1; done
kill -HUP "$pid"; sleep 0.5
kill -0 "$pid" 2> /dev/null || fail "an ignored SIGHUP ended the run"
kill -TERM "$pid"
set +e; wait "$pid"; rc=$?; set -e
[ "$rc" = 143 ] || fail "SIGTERM after an ignored SIGHUP: exit status $rc"
[ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left after SIGTERM: $(ls -A "$TMPDIR")"

set +m

echo "maker command line: verification, determinism, summary, errors and interrupts: ok"
