#!/usr/bin/env bash
# The same patch with a raw deflate body and with an LZMA2 body, each applied as a whole
# velumor-apply run (best of several runs, with peak memory), beside a durable copy of the new
# file (dd conv=fsync): what the body's codec adds to a run.
#
# usage: bench/body_codec_bench.sh [SIZE_MIB ...]      (default: 16 64 256)
#
# The files are delta_bench.sh's: a binary-like old file and a new one with SIZE*64 small
# edits from a fixed seed. Needs the native tree (cmake --preset native && cmake --build
# --preset native), dd and GNU time. Environment: VELUMOR_BUILD (default build/native),
# VELUMOR_BENCH_RUNS (default 7), VELUMOR_APPLY_BEFORE (a second velumor-apply, say of an
# earlier commit, timed on the same patches beside this tree's).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
tool=$build/bench/delta_bench_tool
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
before=${VELUMOR_APPLY_BEFORE:-}
runs=${VELUMOR_BENCH_RUNS:-7}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 64 256)
for program in "$tool" "$maker" "$applier" $before; do
  [ -x "$program" ] || { echo "body_codec_bench: $program is missing; build the native tree first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velumor-codec-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# best PREPARE COMMAND...: the best wall time in ms (one decimal) and the largest peak RSS in
# KiB of $runs runs, PREPARE (untimed) before each.
best() {
  local prepare=$1
  shift
  local i start end tenths best_tenths="" peak=0 kb
  for ((i = 0; i < runs; i++)); do
    $prepare
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" ||
      { echo "body_codec_bench: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s%N)
    tenths=$(( (end - start) / 100000 ))
    kb=$(tail -n 1 "$work/rss")
    if [ -z "$best_tenths" ] || [ "$tenths" -lt "$best_tenths" ]; then best_tenths=$tenths; fi
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  echo "$((best_tenths / 10)).$((best_tenths % 10)) $peak"
}

python3 "$root/tests/unit/support/write_test_stub.py" "$work/stub.exe"
printf '%-5s %-8s %-7s %12s %9s %9s\n' MiB body applier "patch bytes" "time ms" "peak KiB"
for size in "${sizes[@]}"; do
  dir=$work/$size
  mkdir -p "$dir/old" "$dir/new"
  "$tool" generate 20240601 $((size * 1024 * 1024)) $((size * 64)) "$dir/old/app.bin" "$dir/new/app.bin"
  "$maker" --stub "$work/stub.exe" --old "$dir/old" --new "$dir/new" -o "$dir/lzma2.exe" >/dev/null
  "$maker" --stub "$work/stub.exe" --old "$dir/old" --new "$dir/new" -o "$dir/deflate.exe" --deflate >/dev/null
  fresh_target() { rm -rf "$dir/target"; cp -r "$dir/old" "$dir/target"; }
  for body in deflate lzma2; do
    for program in $before "$applier"; do
      label=this
      [ "$program" = "$applier" ] || label=before
      read -r ms kb < <(best fresh_target "$program" "$dir/$body.exe" "$dir/target")
      cmp -s "$dir/target/app.bin" "$dir/new/app.bin" ||
        { echo "body_codec_bench: $program did not rebuild the new file" >&2; exit 1; }
      printf '%-5s %-8s %-7s %12s %9s %9s\n' "$size" "$body" "$label" "$(stat -c %s "$dir/$body.exe")" "$ms" "$kb"
    done
  done
  clear_out() { rm -f "$dir/out"; }
  read -r ms kb < <(best clear_out dd if="$dir/new/app.bin" of="$dir/out" bs=1M conv=fsync status=none)
  printf '%-5s %-8s %-7s %12s %9s %9s\n' "$size" "dd fsync" - - "$ms" "$kb"
  rm -rf "$dir"
done
