#!/usr/bin/env bash
# velumor-make's container and inspect commands, end to end: a Chinese description given as
# UTF-8 comes back as UTF-8 after the Big5 round trip, for a stored and a deflated body, with
# and without the integrity record (its size and CRC computed here independently), and a
# description Big5 cannot hold is refused without leaving an output file.
set -euo pipefail
make=${VELUMOR_MAKE:?}
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
python3 "$(dirname "$0")/support/write_test_stub.py" "$t/stub.exe"
printf '\000\000\006BACKUP\000' > "$t/script.bin"  # the given folder, no records
printf '修正檔說明\n第二行 (line two)\n' > "$t/notes.txt"
# The CRC register is the complement of the usual CRC-32 of the body: description, script.
checked=$(python3 -c '
import zlib, sys
body = "修正檔說明\0第二行 (line two)".encode("big5") + open(sys.argv[1], "rb").read()
print("integrity record: body of %d bytes with CRC register %08X, checked" % (len(body), zlib.crc32(body) ^ 0xFFFFFFFF))
' "$t/script.bin")
# A body this small deflates smaller than LZMA2 packs it, so the default takes raw deflate.
for mode in --store "" --deflate "--store --no-check" --no-check; do
  "$make" container --stub "$t/stub.exe" --body "$t/script.bin" --description "$t/notes.txt" $mode -o "$t/p.exe" >/dev/null
  out=$("$make" inspect "$t/p.exe")
  record=$checked
  case $mode in *--no-check*) record="integrity record: none (the body is read unchecked)" ;; esac
  body="body: raw deflate"
  case $mode in *--store*) body="body: stored" ;; esac
  expected=$(printf 'description:\n修正檔說明\n第二行 (line two)\nscript start: 28\nscript bytes: 10\n%s\n%s\n%s\n%s\n%s\n%s' \
    "$record" "$body" "branding: none (the program's own caption, vendor line and web address)" "signature: not signed (a PE file without a certificate table)" "container end: $(stat -c %s "$t/p.exe"), the end of the file" \
    'group 0: the given folder; backup folder "BACKUP"')
  [ "$out" = "$expected" ] || { echo "inspect ($mode) printed:"; echo "$out"; exit 1; }
done
# The author's branding: stored as Big5 in the first text, marked in the record, shown back.
"$make" container --stub "$t/stub.exe" --body "$t/script.bin" --caption '晨星資訊 更新程式' \
  --vendor '晨星 Lab' --url 'https://cx.example/help' -o "$t/b.exe" >/dev/null
out=$("$make" inspect "$t/b.exe" | grep -E '^(caption|vendor|url|branding):')
[ "$out" = "$(printf 'caption: 晨星資訊 更新程式\nvendor: 晨星 Lab\nurl: https://cx.example/help')" ] ||
  { echo "inspect of a branded patch printed:"; echo "$out"; exit 1; }
"$make" inspect --json "$t/b.exe" | python3 -c '
import json, sys
b = json.load(sys.stdin)["branding"]
assert b == {"caption": "晨星資訊 更新程式", "vendor": "晨星 Lab", "url": "https://cx.example/help"}, b'
"$make" container --stub "$t/stub.exe" --body "$t/script.bin" --url 'https://cx.example/' -o "$t/u.exe" >/dev/null
[ "$("$make" inspect "$t/u.exe" | grep -E '^(caption|vendor|url|branding):')" = "url: https://cx.example/" ] ||
  { echo "a patch with only an address"; exit 1; }
"$make" inspect --json "$t/p.exe" | python3 -c 'import json, sys; assert json.load(sys.stdin)["branding"] is None'
for bad in "--first-text $t/notes.txt" --no-check; do
  # shellcheck disable=SC2086
  if "$make" container --stub "$t/stub.exe" --body "$t/script.bin" --caption x $bad -o "$t/q.exe" 2>"$t/err"; then
    echo "branding with $bad was accepted"; exit 1
  fi
  grep -q -- '--caption, --vendor and --url' "$t/err" || { cat "$t/err"; exit 1; }
done
[ ! -e "$t/q.exe" ] || { echo "output left behind"; exit 1; }

printf 'smile 😀\n' > "$t/bad.txt"
if "$make" container --stub "$t/stub.exe" --body "$t/script.bin" --description "$t/bad.txt" -o "$t/q.exe" 2>"$t/err"; then
  echo "a description with an emoji was accepted"; exit 1
fi
grep -q '"😀" at line 1, column 7' "$t/err" || { cat "$t/err"; exit 1; }
[ ! -e "$t/q.exe" ] && [ ! -e "$t/q.exe.partial" ] || { echo "output left behind"; exit 1; }
"$make" inspect "$t/stub.exe" 2>"$t/err" && { echo "a file without a container was accepted"; exit 1; }
grep -q 'message 16' "$t/err"
# A location record cut short (the given folder, then a registry location cut in its key):
# the text listing shows the group before it, and the damage is named.
printf '\000\002\001\000\002\000\000\200\002k' > "$t/cut.bin"
"$make" container --stub "$t/stub.exe" --body "$t/cut.bin" -o "$t/c.exe" >/dev/null
if "$make" inspect "$t/c.exe" >"$t/out" 2>"$t/err"; then echo "a cut location record was listed as whole"; exit 1; fi
[ "$(grep '^group' "$t/out")" = 'group 0: the given folder; backup folder ""' ] || { cat "$t/out" "$t/err"; exit 1; }
grep -q 'the patch script is damaged: location record 1 cannot be read' "$t/err" || { cat "$t/err"; exit 1; }
echo "maker container round trip: ok"
