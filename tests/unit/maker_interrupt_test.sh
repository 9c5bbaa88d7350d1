#!/usr/bin/env bash
# An interrupted velumor-make leaves nothing behind: interrupted during the verification (its
# copies of every folder are in a temporary folder) and while the output is being written (as
# OUT.partial), by SIGINT, SIGTERM and SIGHUP, it ends as the signal would end it and leaves
# neither the output, nor its temporary file, nor the verification's folder. A signal that the
# run was started ignoring stays ignored.
# Job control on, so that the run in the background does not start with SIGINT ignored (it
# would go on ignoring it, as it should).
set -euo pipefail -m
make=${VELUMOR_MAKE:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
export TMPDIR=$t/tmp; mkdir -p "$TMPDIR"
bash "$here/sample_versions.sh" "$t/in"
stub=$t/stub.exe; printf "MZ any program file serves as the stub" > "$stub"
fail() { echo "FAIL: $*"; exit 1; }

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
    [ ! -e "$t/patch.exe" ] || fail "$what: the output was left behind"
    [ ! -e "$t/patch.exe.partial" ] || fail "$what: patch.exe.partial was left behind"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$what: temporary files left: $(ls -A "$TMPDIR")"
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

# Not interrupted, the same run writes the patch.
"$make" --stub "$stub" --old "$t/in/v1" --old "$t/in/v2" --new "$t/in/v3" -o "$t/patch.exe" --quiet
[ -s "$t/patch.exe" ] || fail "no patch without an interrupt"
echo "maker interrupt tests passed"
