#!/usr/bin/env bash
# Runs one fuzz target for a fixed time from freshly written seeds; fails on a crash, a leak
# or a hang (libFuzzer exits non-zero and leaves the input that caused it in the log).
# usage: run_fuzzer.sh FUZZER SEEDER SECONDS
set -euo pipefail
fuzzer=$1 seeder=$2 seconds=$3
corpus=$(mktemp -d) scratch=$(mktemp -d); trap 'rm -rf "$corpus" "$scratch"' EXIT
# The targets' own files go into a folder of this run's, removed with it: libFuzzer ends a run
# without running destructors, so the targets cannot remove them themselves.
export TMPDIR=$scratch
"$seeder" "$corpus"
cd "$corpus"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
