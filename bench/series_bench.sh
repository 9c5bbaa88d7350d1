#!/usr/bin/env bash
# Makes patches of a synthetic series of large files with velumor-make and hdiffz (-m-6 and
# -s-64, LZMA2 as in corpus_bench.sh) and prints make time, peak memory and patch size of
# each, with ours divided by each of hdiffz's. Each patch is applied and compared.
#
# usage: bench/series_bench.sh [SIZE_MIB ...]      (default: 64 256)
#
# For each size the old file is real binaries joined end to end (the files of at least 64 KiB
# under /usr/lib/x86_64-linux-gnu, /usr/bin and /usr/libexec, by name, from the first again
# if they run out; VELUMOR_SERIES_LIST names another list, one file a line), and the new one
# has a change of 1 to 16 bytes (replaced, inserted or deleted) every 2 to 8 KiB and a block
# of 16 to 256 KiB moved 1 to 8 MiB on every 1 to 4 MiB (delta_bench_tool series, seed 7).
# Ours is the container alone (the test stub counted out). Needs the native tree, GNU time
# and hdiffz (VELUMOR_HDIFFZ, else on the PATH, else shared/tools beside the checkout or its
# parent). VELUMOR_BENCH_DIR: scratch folder (default a fresh one in /tmp, removed after).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
tool=$build/bench/delta_bench_tool
hdiffz=${VELUMOR_HDIFFZ:-$(command -v hdiffz || true)}
if [ -z "$hdiffz" ]; then
  hdiffz=$root/../shared/tools/hdiffz
  [ -x "$hdiffz" ] || hdiffz=$root/../../shared/tools/hdiffz
fi
hpatchz=$(dirname "$hdiffz")/hpatchz
for program in "$maker" "$applier" "$tool" "$hdiffz" "$hpatchz" /usr/bin/time; do
  [ -x "$program" ] || { echo "series_bench: $program is missing" >&2; exit 1; }
done
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64 256)

if [ -n "${VELUMOR_BENCH_DIR:-}" ]; then
  work=$VELUMOR_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/velumor-series-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
list=${VELUMOR_SERIES_LIST:-$work/files}
if [ -z "${VELUMOR_SERIES_LIST:-}" ]; then
  find /usr/lib/x86_64-linux-gnu /usr/bin /usr/libexec -type f -size +64k ! -name '*.a' 2>/dev/null |
    LC_ALL=C sort >"$list"
fi
stub=$work/test-stub.exe
python3 "$root/tests/unit/support/write_test_stub.py" "$stub"
stub_size=$(stat -c %s "$stub")

# timed NAME COMMAND...: sets seconds and mib from GNU time.
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "series_bench: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  read -r seconds kb <"$work/time"
  mib=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
}

printf '%-5s %-10s %9s %8s %10s %8s %8s %8s\n' MiB tool "time s" "peak MiB" "patch" "÷ time" "÷ mem" "÷ size"
for size in "${sizes[@]}"; do
  dir=$work/$size
  rm -rf "$dir"
  mkdir -p "$dir/old" "$dir/new"
  "$tool" series 7 $((size * 1024 * 1024)) "$list" "$dir/old/app.bin" "$dir/new/app.bin"
  timed "$maker" --stub "$stub" --old "$dir/old" --new "$dir/new" -o "$dir/patch.exe" --quiet
  ours=("$seconds" "$mib" $(($(stat -c %s "$dir/patch.exe") - stub_size)))
  cp -a "$dir/old" "$dir/target"
  "$applier" "$dir/patch.exe" "$dir/target" >/dev/null
  cmp -s "$dir/target/app.bin" "$dir/new/app.bin" || { echo "series_bench: ours rebuilt $size differently" >&2; exit 1; }
  rm -rf "$dir/target"
  printf '%-5s %-10s %9s %8s %10s\n' "$size" ours "${ours[0]}" "${ours[1]}" "${ours[2]}"
  for mode in -m-6 -s-64; do
    timed "$hdiffz" "$mode" -SD -c-lzma2-9-16m -f "$dir/old/app.bin" "$dir/new/app.bin" "$dir/hdiffz.patch"
    "$hpatchz" -f "$dir/old/app.bin" "$dir/hdiffz.patch" "$dir/hdiffz.out" >/dev/null
    cmp -s "$dir/hdiffz.out" "$dir/new/app.bin" || { echo "series_bench: hpatchz rebuilt $size differently" >&2; exit 1; }
    bytes=$(stat -c %s "$dir/hdiffz.patch")
    printf '%-5s %-10s %9s %8s %10s %8s %8s %8s\n' "$size" "hdiffz$mode" "$seconds" "$mib" "$bytes" \
      "$(awk -v a="${ours[0]}" -v b="$seconds" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="${ours[1]}" -v b="$mib" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="${ours[2]}" -v b="$bytes" 'BEGIN { printf "%.3f", a / b }')"
    rm -f "$dir/hdiffz.patch" "$dir/hdiffz.out"
  done
  rm -rf "$dir"
done
