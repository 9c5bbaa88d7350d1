#!/usr/bin/env bash
# Makes and applies patches of real release pairs (32-bit Windows EXE and DLL files and a large
# JavaScript file) with velumor-make, bsdiff, xdelta3 and zstd, on the same files in one run,
# and prints one table: patch size (ours is the whole appended container, counted in full),
# its share of the new file, make time, make peak memory and apply time of each tool.
#
# usage: bench/corpus_bench.sh [CORPUS_DIR]
#
# CORPUS_DIR holds pairs.tsv and the files (as tests/corpus/fetch.sh writes them); when
# absent or empty it is fetched there (default build/corpus). Needs the native tree
# (cmake --preset native && cmake --build --preset native), the Windows build for the stub
# (cmake --preset win32 && cmake --build --preset win32), bsdiff, xdelta3, zstd and GNU time.
#
# Environment: VELUMOR_BUILD (default build/native), VELUMOR_STUB (default
# build/win32/src/shell/win32/velumor.exe), VELUMOR_BENCH_DIR (scratch folder, default a fresh
# one in /tmp, removed afterwards).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
stub=${VELUMOR_STUB:-$root/build/win32/src/shell/win32/velumor.exe}
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
corpus=${1:-$root/build/corpus}

for program in "$maker" "$applier" "$stub"; do
  [ -e "$program" ] || { echo "corpus_bench: $program is missing; build it first" >&2; exit 1; }
done
for program in bsdiff bspatch xdelta3 zstd /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "corpus_bench: $program is missing" >&2; exit 1; }
done
if [ ! -s "$corpus/pairs.tsv" ]; then
  fetch=$root/../shared/corpus/fetch.sh
  [ -r "$fetch" ] || fetch=$root/tests/corpus/fetch.sh
  bash "$fetch" "$corpus" >&2
fi

if [ -n "${VELUMOR_BENCH_DIR:-}" ]; then
  work=$VELUMOR_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/velumor-corpus-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
stub_size=$(stat -c %s "$stub")

# timed COMMAND...: runs it under GNU time; sets seconds and peak_kb.
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>&1 || {
    echo "corpus_bench: failed: $*" >&2
    cat "$work/out" >&2
    exit 1
  }
  read -r seconds peak_kb <"$work/time"
}

same_or_fail() {
  cmp -s "$1" "$2" || { echo "corpus_bench: $3 rebuilt a different file" >&2; exit 1; }
}

rows=()
while IFS=$'\t' read -r pair old new kind; do
  old=$corpus/$old
  new=$corpus/$new
  name=$(basename "$new")
  new_size=$(stat -c %s "$new")
  dir=$work/$pair
  rm -rf "$dir"
  mkdir -p "$dir/old" "$dir/new"
  cp -p "$old" "$dir/old/$name"
  cp -p "$new" "$dir/new/$name"

  add_row() {  # tool size make_s make_kb apply_s
    rows+=("$pair|$kind|$1|$2|$(awk -v s="$2" -v n="$new_size" 'BEGIN{printf "%.2f", 100*s/n}')|$3|$4|$5")
  }

  timed "$maker" --stub "$stub" --old "$dir/old" --new "$dir/new" -o "$dir/patch.exe" --quiet
  make_s=$seconds make_kb=$peak_kb
  rm -rf "$dir/target" && cp -rp "$dir/old" "$dir/target"
  timed "$applier" "$dir/patch.exe" "$dir/target"
  same_or_fail "$dir/target/$name" "$new" velumor-apply
  add_row velumor-make $(($(stat -c %s "$dir/patch.exe") - stub_size)) "$make_s" "$make_kb" "$seconds"

  timed bsdiff "$old" "$new" "$dir/bsdiff.patch"
  make_s=$seconds make_kb=$peak_kb
  timed bspatch "$old" "$dir/bsdiff.out" "$dir/bsdiff.patch"
  same_or_fail "$dir/bsdiff.out" "$new" bspatch
  add_row bsdiff "$(stat -c %s "$dir/bsdiff.patch")" "$make_s" "$make_kb" "$seconds"

  timed xdelta3 -e -9 -S djw -f -s "$old" "$new" "$dir/xdelta3.patch"
  make_s=$seconds make_kb=$peak_kb
  timed xdelta3 -d -f -s "$old" "$dir/xdelta3.patch" "$dir/xdelta3.out"
  same_or_fail "$dir/xdelta3.out" "$new" xdelta3
  add_row "xdelta3 -9 -S djw" "$(stat -c %s "$dir/xdelta3.patch")" "$make_s" "$make_kb" "$seconds"

  timed zstd -q -f --patch-from="$old" --ultra -22 --long=27 "$new" -o "$dir/zstd.patch"
  make_s=$seconds make_kb=$peak_kb
  timed zstd -q -d -f --patch-from="$old" --long=27 "$dir/zstd.patch" -o "$dir/zstd.out"
  same_or_fail "$dir/zstd.out" "$new" zstd
  add_row "zstd -22 --long=27" "$(stat -c %s "$dir/zstd.patch")" "$make_s" "$make_kb" "$seconds"
done <"$corpus/pairs.tsv"

printf '%-28s %-5s %-20s %10s %7s %8s %9s %8s\n' pair kind tool "patch B" "% new" "make s" "make MiB" "apply s"
for row in "${rows[@]}"; do
  IFS='|' read -r pair kind tool size share make_s make_kb apply_s <<<"$row"
  printf '%-28s %-5s %-20s %10s %7s %8s %9s %8s\n' "$pair" "$kind" "$tool" "$size" "$share" \
    "$make_s" "$(awk -v k="$make_kb" 'BEGIN{printf "%.1f", k/1024}')" "$apply_s"
done
echo "velumor-make scans the new file in parts and deflates the container in pieces on up to 8 threads (this machine: $(nproc) processors); the others run on one."
