#!/usr/bin/env bash
# --language end to end: velumor-make writes the language section only for a language other
# than Traditional Chinese (a zh-Hant patch is byte for byte one made without the option),
# every form is deterministic, the manifest key does the same; velumor-apply speaks the
# patch's language in its log and --check report, "auto" by the locale, --language overrides;
# wrong values are refused.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
cd "$t"
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 "$here/support/write_test_stub.py" stub.exe
mkdir v1 v2
echo "old contents" >v1/a.txt
echo "new contents" >v2/a.txt
patch() { "$make" --quiet --stub stub.exe --old v1 --new v2 -o "$@"; }

patch plain.exe
patch zh.exe --language zh-Hant
cmp plain.exe zh.exe || fail "--language zh-Hant changed the patch"
for lang in en auto; do
  patch "$lang.exe" --language "$lang"
  patch "$lang-again.exe" --language "$lang"
  cmp "$lang.exe" "$lang-again.exe" || fail "--language $lang is not deterministic"
  ! cmp -s plain.exe "$lang.exe" || fail "--language $lang left the patch as it was"
done
# The first text block is the section alone: "VLNG", its version, the tag's length and "en".
"$make" inspect en.exe | grep -qx "script start: 8" || fail "the English patch's first text: $("$make" inspect en.exe)"
"$make" inspect plain.exe | grep -qx "script start: 0" || fail "the Big5 patch has a first text"

# apply NAME PATCH [OPTIONS...]: a fresh copy of v1 patched; its output in NAME.out.
apply() {
  local name=$1 patchfile=$2
  shift 2
  rm -rf "target-$name" && cp -a v1 "target-$name"
  "$apply" "$@" "$patchfile" "target-$name" >"$name.out" || fail "$name: velumor-apply gave $?"
  cmp v2/a.txt "target-$name/a.txt" || fail "$name: not patched"
}
english='Now updating the file "a.txt": Done'
chinese='目前正執行 「a.txt」 檔案的更新 : 完畢'
apply en en.exe
grep -qF "$english" en.out || fail "the English patch: $(cat en.out)"
grep -qF "Great! The patch was applied successfully!" en.out || fail "the English success line"
LANG=zh_TW.UTF-8 apply auto-zh auto.exe
grep -qF "$chinese" auto-zh.out || fail "auto under zh_TW: $(cat auto-zh.out)"
LANG=en_US.UTF-8 apply auto-en auto.exe
grep -qF "$english" auto-en.out || fail "auto under en_US: $(cat auto-en.out)"
apply forced-zh en.exe --language zh-Hant
grep -qF "$chinese" forced-zh.out || fail "--language zh-Hant on an English patch"
apply forced-en plain.exe --language en
grep -qF "$english" forced-en.out || fail "--language en on a Big5 patch"
apply plain plain.exe
grep -qF "$chinese" plain.out || fail "the Big5 patch: $(cat plain.out)"
"$apply" --check en.exe v1 >check.out || fail "--check gave $?"
grep -qF "Checking whether the patch can really be applied:" check.out || fail "--check report: $(cat check.out)"

# The manifest key.
cat >en.json <<'JSON'
{"language": "en", "groups": [{"old": ["v1"], "new": "v2"}]}
JSON
"$make" --quiet --stub stub.exe --manifest en.json -o manifest-en.exe || fail "manifest with a language"
apply manifest manifest-en.exe
grep -qF "$english" manifest.out || fail "the manifest's English patch: $(cat manifest.out)"

# Refused values.
set +e
patch bad.exe --language fr 2>err.log; rc=$?
set -e
[ "$rc" = 1 ] || fail "--language fr gave $rc"
grep -qF -- '--language is "fr"; it is one of zh-Hant, en, or auto' err.log || fail "message: $(cat err.log)"
[ ! -e bad.exe ] || fail "a patch was written for --language fr"
echo '{"language": "xx", "groups": [{"old": ["v1"], "new": "v2"}]}' >bad.json
set +e
"$make" --quiet --stub stub.exe --manifest bad.json -o bad.exe 2>err.log; rc=$?
"$apply" --language fr plain.exe v1 2>apply-err.log; apply_rc=$?
printf 'script' >body.bin
"$make" container --stub stub.exe --body body.bin --no-check --language en -o c.exe 2>container-err.log; container_rc=$?
set -e
[ "$rc" = 1 ] && grep -qF 'language' err.log || fail "manifest language xx gave $rc: $(cat err.log)"
[ "$apply_rc" = 2 ] || fail "velumor-apply --language fr gave $apply_rc"
[ "$container_rc" = 2 ] && grep -qF -- '--no-check' container-err.log || fail "container --no-check --language gave $container_rc"
echo "language_cli: ok"
