#!/usr/bin/env bash
# Two velumor-apply runs started together on one folder, many times over: the second waits
# for the first one's lock and then finds everything already new, so nothing is lost. After
# every pair the folder holds exactly the new version and the backup folder the old one (as
# after two runs one after the other), no work folder or lock file is left, and both runs
# succeed.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
pairs=${PAIRS:-30}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
bash "$here/sample_versions.sh" "$t"
stub=$t/stub.exe; python3 "$here/support/write_test_stub.py" "$stub"
"$make" --stub "$stub" --old "$t/v1" --old "$t/v2" --new "$t/v3" -o "$t/patch.exe" > "$t/make.log"

# What two runs one after the other leave: the second one finds every patched file new, and
# moves the file that the first one added into the backup folder before adding it again.
cp -a "$t/v1" "$t/expected"
"$apply" "$t/patch.exe" "$t/expected" > /dev/null
"$apply" "$t/patch.exe" "$t/expected" > /dev/null
cmp "$t/v1/app.exe" "$t/expected/BACKUP/app.exe"

failed=0
for pair in $(seq "$pairs"); do
  rm -rf "$t/target" "$t/go" "$t/ready-1" "$t/ready-2"
  cp -a "$t/v1" "$t/target"
  # Both wait at a spin barrier and start the applier the moment the mark appears.
  pids=()
  for run in 1 2; do
    ( touch "$t/ready-$run"; until [ -e "$t/go" ]; do :; done
      exec "$apply" "$t/patch.exe" "$t/target" > "$t/run-$run.log" 2>&1 ) &
    pids+=($!)
  done
  until [ -e "$t/ready-1" ] && [ -e "$t/ready-2" ]; do :; done
  touch "$t/go"
  rc1=0; wait "${pids[0]}" || rc1=$?
  rc2=0; wait "${pids[1]}" || rc2=$?
  why=()
  [ "$rc1 $rc2" = "0 0" ] || why+=("exit codes $rc1 and $rc2")
  diff -r --exclude=BACKUP -q "$t/v3" "$t/target" > /dev/null 2>&1 || why+=("not the new version")
  diff -r -q "$t/expected/BACKUP" "$t/target/BACKUP" > /dev/null 2>&1 || why+=("backup folder differs")
  leftovers=$(find "$t/target" -maxdepth 1 \( -iname 'PATCH*.TMP' -o -name VELUMOR.LCK \) -printf '%f ')
  [ -z "$leftovers" ] || why+=("left behind: $leftovers")
  if [ ${#why[@]} -gt 0 ]; then
    failed=$((failed + 1))
    echo "pair $pair: $(IFS=';'; echo "${why[*]}")"
    # The first failure in detail.
    [ "$failed" -gt 1 ] || { diff -rq "$t/expected" "$t/target" 2>&1 || :; cat "$t/run-1.log" "$t/run-2.log"; }
  fi
done
[ "$failed" = 0 ] || { echo "$failed of $pairs pairs lost or left something"; exit 1; }
echo "$pairs pairs of runs started together on one folder: ok"
