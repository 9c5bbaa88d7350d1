#!/usr/bin/env bash
# Applies a delta with our engine, bspatch, xdelta3 and plain cp on the same files in one run,
# copies the new file durably (as a staged file must be before the commit), and prints the
# times (best of several runs), peak memory and patch sizes as ratios to ours.
#
# usage: bench/delta_bench.sh [SIZE_MIB ...]      (default: 16 64 256)
#
# For each size a binary-like old file and a new one with SIZE*64 small edits (replacements,
# insertions, deletions of 1 to 16 bytes) are generated from a fixed seed. Patches are made
# with bsdiff, "xdelta3 -e -9 -S djw" and velumor-make; ours is applied as a whole
# velumor-apply run (identification, stream extraction, rebuild, commit) and, on its own, by
# the interpreter driver. Needs the native tree (cmake --preset native && cmake --build
# --preset native), bsdiff, xdelta3, dd and GNU time (/usr/bin/time).
#
# Then it times the commit's moves of many small files (old file into the backup folder, staged
# file into place) as plain renames and as MoveFileTo makes them (each move flushed to the disk
# with both its folders), which is what the commit of every file pays for durable moves.
#
# Environment: VELUMOR_BUILD (default build/native), VELUMOR_BENCH_RUNS (default 5),
# VELUMOR_BENCH_MOVES (files of the move rows, default 1000),
# VELUMOR_BENCH_DIR (default a fresh folder in /tmp, removed afterwards),
# VELUMOR_BENCH_BSDIFF_MAX (largest size in MiB to run bsdiff on, default 256: it needs about
# 17 bytes of memory per old byte and minutes at 256 MiB).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
tool=$build/bench/delta_bench_tool
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
runs=${VELUMOR_BENCH_RUNS:-5}
moves=${VELUMOR_BENCH_MOVES:-1000}
bsdiff_max=${VELUMOR_BENCH_BSDIFF_MAX:-256}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 64 256)

for program in "$tool" "$maker" "$applier"; do
  [ -x "$program" ] || { echo "delta_bench: $program is missing; build the native tree first" >&2; exit 1; }
done
for program in bsdiff bspatch xdelta3 dd /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "delta_bench: $program is missing" >&2; exit 1; }
done

if [ -n "${VELUMOR_BENCH_DIR:-}" ]; then
  work=$VELUMOR_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/velumor-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# Whether velumor-make can build a patch from folders (else only the interpreter is timed).
# (grep reads the whole help: with -q it would stop early, and under pipefail the maker's
# broken pipe would count as a failure.)
whole_run=no
if "$maker" --help 2>&1 | grep -- '--old DIR' >/dev/null; then whole_run=yes; fi

now_ns() { date +%s%N; }

# measure NAME PREPARE COMMAND...: runs PREPARE (untimed) and then COMMAND, $runs times; keeps
# the best wall time in ms and the largest peak RSS in KiB in best_ms and peak_kb.
measure() {
  local prepare=$1
  shift
  best_ms=""
  peak_kb=0
  local i start end ms kb
  for ((i = 0; i < runs; i++)); do
    $prepare
    start=$(now_ns)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" ||
      { echo "delta_bench: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    end=$(now_ns)
    ms=$(( (end - start) / 1000000 ))
    kb=$(tail -n 1 "$work/rss")
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
  done
}

same_or_fail() {
  cmp -s "$1" "$2" || { echo "delta_bench: $3 did not rebuild the new file" >&2; exit 1; }
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }

rows=()
for size in "${sizes[@]}"; do
  dir=$work/$size
  rm -rf "$dir"
  mkdir -p "$dir/old" "$dir/new" "$dir/streams"
  edits=$((size * 64))
  "$tool" generate 20240601 $((size * 1024 * 1024)) "$edits" "$dir/old/app.bin" "$dir/new/app.bin"
  old=$dir/old/app.bin new=$dir/new/app.bin out=$dir/out.bin

  # Patches (their making is not timed against each other; bsdiff is by far the slowest).
  have_bsdiff=no
  if [ "$size" -le "$bsdiff_max" ]; then
    bsdiff "$old" "$new" "$dir/patch.bsdiff"
    have_bsdiff=yes
  fi
  xdelta3 -e -9 -S djw -f -s "$old" "$new" "$dir/patch.xd3"
  "$tool" encode "$old" "$new" "$dir/streams"
  streams_bytes=$(cat "$dir"/streams/stream-* | wc -c)
  if [ "$whole_run" = yes ]; then
    python3 "$root/tests/unit/support/write_test_stub.py" "$dir/stub.exe"
    "$maker" --stub "$dir/stub.exe" --old "$dir/old" --new "$dir/new" -o "$dir/patch.exe" >/dev/null
  fi

  clear_out() { rm -f "$out"; }
  fresh_target() { rm -rf "$dir/target"; cp -r "$dir/old" "$dir/target"; }

  if [ "$whole_run" = yes ]; then
    measure fresh_target "$applier" "$dir/patch.exe" "$dir/target"
    same_or_fail "$dir/target/app.bin" "$new" velumor-apply
    ours_ms=$best_ms
    rows+=("$size|velumor-apply (whole run)|$(stat -c %s "$dir/patch.exe")|$best_ms|$peak_kb")
  fi
  measure clear_out "$tool" apply "$old" "$dir/streams" "$out"
  same_or_fail "$out" "$new" "the interpreter"
  [ "$whole_run" = yes ] || ours_ms=$best_ms
  rows+=("$size|interpreter alone (raw streams)|$streams_bytes|$best_ms|$peak_kb")
  if [ "$have_bsdiff" = yes ]; then
    measure clear_out bspatch "$old" "$out" "$dir/patch.bsdiff"
    same_or_fail "$out" "$new" bspatch
    rows+=("$size|bspatch|$(stat -c %s "$dir/patch.bsdiff")|$best_ms|$peak_kb")
  fi
  measure clear_out xdelta3 -d -f -s "$old" "$dir/patch.xd3" "$out"
  same_or_fail "$out" "$new" "xdelta3 -d"
  rows+=("$size|xdelta3 -d|$(stat -c %s "$dir/patch.xd3")|$best_ms|$peak_kb")
  measure clear_out cp "$new" "$out"
  rows+=("$size|cp of the new file|-|$best_ms|$peak_kb")
  # What a copy costs that is on the disk when it ends, as a staged file must be before the
  # commit relies on it: cp leaves it in the page cache.
  measure clear_out dd if="$new" of="$out" bs=1M conv=fsync status=none
  rows+=("$size|durable copy (dd conv=fsync)|-|$best_ms|$peak_kb")
  rows+=("$size|=ours|$ours_ms")
  rm -rf "$dir"
done

echo
echo "Best of $runs runs; 'ours ÷ it' divides our time (the whole velumor-apply run when"
echo "available, else the interpreter alone) by the tool's: below 1 we are faster."
printf '%-5s %-32s %12s %9s %10s %9s\n' MiB tool "patch bytes" "time ms" "peak MiB" "ours ÷ it"
ours=0
for row in "${rows[@]}"; do
  IFS='|' read -r size name bytes ms kb <<<"$row"
  [ "$name" = "=ours" ] && continue
  # Our time of this size, from its marker row.
  for r in "${rows[@]}"; do
    IFS='|' read -r s n o _ <<<"$r"
    if [ "$s" = "$size" ] && [ "$n" = "=ours" ]; then ours=$o; fi
  done
  printf '%-5s %-32s %12s %9s %10s %9s\n' "$size" "$name" "$bytes" "$ms" \
    "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$(ratio "$ours" "$ms")"
done

# The commit's moves: best of $runs, in ms, for $moves files (two moves each).
best_moves() {
  local best="" i ms
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/moves"
    ms=$("$tool" moves "$moves" "$work/moves" "$1") || { echo "delta_bench: moves ($1) failed" >&2; exit 1; }
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  rm -rf "$work/moves"
  echo "$best"
}
plain_ms=$(best_moves plain)
durable_ms=$(best_moves durable)
echo
echo "The commit's moves of $moves files ($((2 * moves)) moves), best of $runs:"
printf '%-44s %9s %12s\n' moves "time ms" "ms per file"
printf '%-44s %9s %12s\n' "plain renames" "$plain_ms" "$(awk -v t="$plain_ms" -v n="$moves" 'BEGIN { printf "%.3f", t / n }')"
printf '%-44s %9s %12s\n' "MoveFileTo (both folders flushed)" "$durable_ms" "$(awk -v t="$durable_ms" -v n="$moves" 'BEGIN { printf "%.3f", t / n }')"
