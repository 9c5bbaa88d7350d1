#!/usr/bin/env bash
# velumor-make --execution-level on the real velumor.exe, needing no Wine: every level through
# every form of the maker (folders, --manifest, container) gives a patch whose manifest has
# that level, is well formed (xmllint and Python) and keeps its length, the copy of the stub
# differing from velumor.exe only inside the manifest, and the patch opens and applies with
# velumor-apply. Without the option the stub is copied untouched. A level that does not exist,
# a stub without a slot and one with two are refused at once (before any delta is made), with
# nothing left at -o, and so is nothing left by an interrupted run.
source "$(dirname "$0")/lib.sh"
require_maker
[ -x "${VELUMOR_APPLY:-}" ] || die "velumor-apply not found at '${VELUMOR_APPLY:-}': build the native-asan tree first"
[ -x "${VELUMOR_TEST_SCRIPT:-}" ] || die "make_test_script not found at '${VELUMOR_TEST_SCRIPT:-}'"
command -v xmllint >/dev/null || die "xmllint is not installed (libxml2-utils, see scripts/setup.sh)"
here=$(cd "$(dirname "$0")" && pwd)
resources() { python3 "$here/exe_resources.py" "$@"; }
version=$1
T=$(mktemp -d) || die "mktemp"
trap 'rm -rf "$T"' EXIT
export TMPDIR=$T/tmp
mkdir "$TMPDIR"
cd "$T" || die "cd"

stub=$VELUMOR_EXE
stub_size=$(stat -c %s "$stub")
read -r manifest_at manifest_size < <(resources locate "$stub" 24 1) || die "no manifest in $stub"
[ -n "$manifest_size" ] || die "no manifest in $stub"

# Two versions of a small application: a patched, an added and an obsolete file.
mkdir v1 v2
head -c 20000 /dev/urandom >v1/app.exe
{ head -c 9000 v1/app.exe; printf 'version two'; tail -c +9012 v1/app.exe; } >v2/app.exe
printf 'only the old version has it\n' >v1/gone.txt
printf 'new in version two\n' >v2/added.txt
printf '{"groups": [{"old": ["v1"], "new": "v2", "backup": "OLD"}]}' >app.json
"$VELUMOR_TEST_SCRIPT" body.script --added note.txt "carried by the container" || die "make_test_script"

# make FORM OUT ARGS...: the maker's form FORM writing OUT from $stub; RC, its standard error
# in make.err (with the progress of the forms that make deltas).
make() {
  local form=$1 out=$2
  shift 2
  case $form in
    folders) "$VELUMOR_MAKE" --progress --stub "$stub" --old v1 --new v2 -o "$out" "$@" ;;
    manifest) "$VELUMOR_MAKE" --progress --stub "$stub" --manifest app.json -o "$out" "$@" ;;
    container) "$VELUMOR_MAKE" container --stub "$stub" --body body.script -o "$out" "$@" ;;
  esac >/dev/null 2>make.err
  RC=$?
}

# applies FORM PATCH: velumor-apply brings a copy of v1 to what FORM's patch makes of it.
applies() {
  rm -rf target
  cp -a v1 target
  "$VELUMOR_APPLY" "$2" target >apply.log 2>&1 || { echo "apply: $?"; cat apply.log; return; }
  case $1 in
    container) [ "$(cat target/note.txt)" == "carried by the container" ] && echo applied ;;
    *) diff -r -x OLD -x BACKUP v2 target >/dev/null && echo applied ;;
  esac
}

# outside_manifest PATCH: the byte positions (from 0) at which the stub's part of PATCH
# differs from velumor.exe outside its manifest, or "none".
outside_manifest() {
  local differing
  differing=$(cmp -l -n "$stub_size" "$stub" "$1" | awk -v from="$manifest_at" -v to=$((manifest_at + manifest_size)) \
    '{ at = $1 - 1; if (at < from || at >= to) print at }' | head -n 5)
  echo "${differing:-none}"
}

for level in asInvoker highestAvailable requireAdministrator; do
  for form in folders manifest container; do
    name="$form, $level"
    out=$T/$form-$level.exe
    make "$form" "$out" --execution-level "$level"
    check "$name: made" "$RC" 0
    [ "$RC" == 0 ] || cat make.err
    resources check "$out" "$version" "$level" >resources.log
    check "$name: manifest and version information" "$?" 0
    grep -v '^ok' resources.log
    resources extract "$out" 24 1 >manifest.xml
    check "$name: manifest length" "$(stat -c %s manifest.xml)" "$manifest_size"
    xmllint --noout manifest.xml 2>xmllint.log
    check "$name: xmllint" "$? $(cat xmllint.log)" "0 "
    check "$name: the stub's other bytes" "$(outside_manifest "$out")" none
    check "$name: applies" "$(applies "$form" "$out")" applied
  done
done

# Without the option: velumor.exe as it is, asInvoker.
for form in folders manifest container; do
  make "$form" "$T/plain-$form.exe"
  check "$form without the option: made" "$RC" 0
  check "$form without the option: stub copied untouched" \
    "$(cmp -n "$stub_size" "$stub" "$T/plain-$form.exe" && echo same)" same
done

# Refusals: one line naming the reason, no delta made, nothing left at -o.
python3 "$here/../unit/support/write_test_stub.py" bare.exe  # a GUI program without a manifest
# The manifest's text a second time, after the program.
{ cat "$stub"; resources extract "$stub" 24 1; } >twice.exe
# name | stub | level | exit code | first line of standard error
cases=(
  "unknown level|$stub|admin|2|velumor-make: unknown execution level \"admin\": it is asInvoker, highestAvailable or requireAdministrator (see velumor-make --help)"
  "level in another case|$stub|asinvoker|2|velumor-make: unknown execution level \"asinvoker\": it is asInvoker, highestAvailable or requireAdministrator (see velumor-make --help)"
  "empty level|$stub||2|velumor-make: unknown execution level \"\": it is asInvoker, highestAvailable or requireAdministrator (see velumor-make --help)"
  "stub without a slot|$T/bare.exe|requireAdministrator|1|velumor-make: the stub $T/bare.exe has no execution-level slot (no application manifest that opens its requestedExecutionLevel element with the level attribute)"
  "stub with two slots|$T/twice.exe|highestAvailable|1|velumor-make: the stub $T/twice.exe has no execution-level slot (the text that opens its requestedExecutionLevel element occurs 2 times, where it must occur once)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name case_stub level code message <<<"$row"
  for form in folders manifest container; do
    out=$T/refused.exe
    stub=$case_stub
    make "$form" "$out" --execution-level "$level"
    check "$name, $form: exit code" "$RC" "$code"
    check "$name, $form: message" "$(head -n 1 make.err)" "$message"
    check "$name, $form: no delta made" "$(grep -c diffing make.err)" 0
    check "$name, $form: nothing left" "$(ls -d "$out"* 2>/dev/null) $(ls -A "$TMPDIR")" " "
  done
done
stub=$VELUMOR_EXE

# Interrupted while writing, with the copy of the stub made: neither it nor the output stays.
out=$T/interrupted.exe
VELUMOR_MAKE_TEST_HOLD=write "$VELUMOR_MAKE" --quiet --stub "$stub" --old v1 --new v2 \
  --execution-level requireAdministrator -o "$out" 2>hold.err &
maker=$!
for _ in $(seq 100); do grep -q holding hold.err && break; sleep 0.1; done
check "interrupted: held with the stub's copy made" "$(ls "$out".stub.partial 2>/dev/null)" "$out.stub.partial"
kill -TERM "$maker"
wait "$maker"
check "interrupted: ended by the signal" "$?" 143
check "interrupted: nothing left" "$(ls -d "$out"* 2>/dev/null) $(ls -A "$TMPDIR")" " "
finish
