#!/usr/bin/env bash
# velumor-make's container and inspect commands, end to end: a Chinese description given as
# UTF-8 comes back as UTF-8 after the Big5 round trip, for a stored and a deflated body, and a
# description Big5 cannot hold is refused without leaving an output file.
set -euo pipefail
make=${VELUMOR_MAKE:?}
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
printf 'MZ stub' > "$t/stub.exe"
printf 'script bytes\001\002' > "$t/script.bin"
printf '修正檔說明\n第二行 (line two)\n' > "$t/notes.txt"
for mode in --store ""; do
  "$make" container --stub "$t/stub.exe" --body "$t/script.bin" --description "$t/notes.txt" $mode -o "$t/p.exe" >/dev/null
  out=$("$make" inspect "$t/p.exe")
  expected=$(printf 'description:\n修正檔說明\n第二行 (line two)\nscript start: 28\nscript bytes: 14\n%s\n%s' \
    "signature: not signed (not a PE file)" "container end: $(stat -c %s "$t/p.exe"), the end of the file")
  [ "$out" = "$expected" ] || { echo "inspect ($mode) printed:"; echo "$out"; exit 1; }
done
printf 'smile 😀\n' > "$t/bad.txt"
if "$make" container --stub "$t/stub.exe" --body "$t/script.bin" --description "$t/bad.txt" -o "$t/q.exe" 2>"$t/err"; then
  echo "a description with an emoji was accepted"; exit 1
fi
grep -q '"😀" at line 1, column 7' "$t/err" || { cat "$t/err"; exit 1; }
[ ! -e "$t/q.exe" ] && [ ! -e "$t/q.exe.partial" ] || { echo "output left behind"; exit 1; }
"$make" inspect "$t/stub.exe" 2>"$t/err" && { echo "a file without a container was accepted"; exit 1; }
grep -q 'message 16' "$t/err"
echo "maker container round trip: ok"
