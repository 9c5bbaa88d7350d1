#!/usr/bin/env bash
# Makes and applies a patch of many small files in one folder, as a program with a folder of
# plug-ins or data files has them, and prints the time and CPU time of velumor-make (which
# checks the patch by running the engine on copies) and of a whole velumor-apply run, next to
# copying the new folder with cp -r. The files (2 to 8 KiB each) change in one byte each.
#
# usage: bench/many_files_bench.sh [FILES ...]      (default: 200 1000)
#
# Needs the native tree (cmake --preset native && cmake --build --preset native), python3 and
# GNU time (/usr/bin/time). Environment: VELUMOR_BUILD (default build/native),
# VELUMOR_BENCH_RUNS (apply runs, the best is shown; default 3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
runs=${VELUMOR_BENCH_RUNS:-3}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(200 1000)

for program in "$maker" "$applier"; do
  [ -x "$program" ] || { echo "many_files_bench: $program is missing; build the native tree first" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "many_files_bench: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/velumor-many-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/unit/support/write_test_stub.py" "$work/stub.exe"

# timed LABEL COMMAND...: prints wall and CPU seconds of one run.
timed() {
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "many_files_bench: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  read -r wall user sys <"$work/time"
  printf '%-6s %-26s %8.2f %8.2f\n' "$files" "$label" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
}

printf '%-6s %-26s %8s %8s\n' files step "wall s" "CPU s"
for files in "${counts[@]}"; do
  dir=$work/$files
  mkdir -p "$dir/old" "$dir/new"
  python3 - "$dir" "$files" <<'EOF'
import random, sys
folder, count = sys.argv[1], int(sys.argv[2])
r = random.Random(20261221)
for i in range(count):
    data = bytearray(r.getrandbits(8) for _ in range(r.randint(2048, 8192)))
    open(f"{folder}/old/f{i:05d}.dll", "wb").write(data)
    at = r.randrange(len(data))
    data[at] = (data[at] + 1) & 0xFF
    open(f"{folder}/new/f{i:05d}.dll", "wb").write(data)
EOF
  timed "velumor-make" "$maker" --stub "$work/stub.exe" --old "$dir/old" --new "$dir/new" -o "$dir/patch.exe"
  best=""
  for ((i = 0; i < runs; i++)); do
    rm -rf "$dir/target"
    cp -r "$dir/old" "$dir/target"
    line=$(timed "velumor-apply (whole run)" "$applier" "$dir/patch.exe" "$dir/target")
    diff -r -x BACKUP "$dir/target" "$dir/new" >/dev/null ||
      { echo "many_files_bench: velumor-apply did not rebuild the new folder" >&2; exit 1; }
    wall=$(awk '{ print $(NF - 1) }' <<<"$line")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; best_line=$line; fi
  done
  echo "$best_line"
  rm -rf "$dir/copy"
  timed "cp -r of the new folder" cp -r "$dir/new" "$dir/copy"
  rm -rf "$dir"
done
