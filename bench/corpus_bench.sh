#!/usr/bin/env bash
# Makes and applies patches of real release pairs (32-bit Windows EXE and DLL files and a large
# JavaScript file) with velumor-make, bsdiff, xdelta3, zstd and, where it is installed, hdiffz
# with LZMA2, on the same files in one run, and prints one table: patch size (ours is the whole
# appended container, counted in full), its share of the new file, what a user downloads (ours:
# the stub velumor.exe plus the container), make time, make peak memory and apply time of each
# tool. Two more rows a pair compare the matchers under one compressor: our five delta streams
# and hdiffz's uncompressed patch, each compressed with xz -9e.
#
# usage: bench/corpus_bench.sh [CORPUS_DIR]
#
# CORPUS_DIR holds pairs.tsv and the files (as tests/corpus/fetch.sh writes them); when
# absent or empty it is fetched there (default build/corpus). A pair of kind "folder" names two
# folders (an unpacked package of each version, say): ours patches the folders, every other
# tool gets a tar of each side (fixed names, owners and times), and its share is of the new
# side's tar. Needs the native tree
# (cmake --preset native && cmake --build --preset native), bsdiff, xdelta3, zstd, xz and GNU
# time. The download column needs the Windows build's stub (cmake --preset win32 && cmake
# --build --preset win32); without it the patches are made with a test stub and the column
# says so. hdiffz (HDiffPatch) is not packaged by Debian: it is looked for on the PATH and in
# ../shared/tools or ../../shared/tools, and left out, with a note, where it is not found.
#
# Environment: VELUMOR_BUILD (default build/native), VELUMOR_STUB (default
# build/win32/src/shell/win32/velumor.exe), VELUMOR_HDIFFZ (default: hdiffz on the PATH, else
# ../shared/tools/hdiffz), VELUMOR_BENCH_DIR (scratch folder, default a fresh one in /tmp,
# removed afterwards).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
stub=${VELUMOR_STUB:-$root/build/win32/src/shell/win32/velumor.exe}
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
tool=$build/bench/delta_bench_tool
corpus=${1:-$root/build/corpus}

for program in "$maker" "$applier" "$tool"; do
  [ -e "$program" ] || { echo "corpus_bench: $program is missing; build it first" >&2; exit 1; }
done
for program in bsdiff bspatch xdelta3 zstd xz /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "corpus_bench: $program is missing" >&2; exit 1; }
done
hdiffz=${VELUMOR_HDIFFZ:-$(command -v hdiffz || true)}
if [ -z "$hdiffz" ]; then
  # beside the checkout, or beside its parent (a worktree)
  hdiffz=$root/../shared/tools/hdiffz
  [ -x "$hdiffz" ] || hdiffz=$root/../../shared/tools/hdiffz
fi
hpatchz=$(dirname "$hdiffz")/hpatchz
if [ ! -x "$hdiffz" ] || [ ! -x "$hpatchz" ]; then
  echo "corpus_bench: hdiffz is not installed (Debian has no package of it); going on without it" >&2
  hdiffz=
fi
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
if [ -e "$stub" ]; then
  real_stub=yes
  stub_note="the download is the stub velumor.exe ($(stat -c %s "$stub") bytes) plus the container"
else
  echo "corpus_bench: $stub is not built; the patches get a test stub and no download size" >&2
  real_stub=no
  stub=$work/test-stub.exe
  python3 "$root/tests/unit/support/write_test_stub.py" "$stub"
  stub_note="the stub velumor.exe is not built (cmake --preset win32): no download size"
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

# tar_of FOLDER OUT: the folder as a tar with fixed names, owners and times, so that the tools
# that take one file each get the same bytes for the same folder.
tar_of() {
  tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf "$2" .
}

rows=()
while IFS=$'\t' read -r pair old new kind; do
  old=$corpus/$old
  new=$corpus/$new
  name=$(basename "$new")
  dir=$work/$pair
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$kind" = folder ]; then
    # A folder pair: ours patches the folders; the other tools get a tar of each side.
    cp -rp "$old" "$dir/old"
    cp -rp "$new" "$dir/new"
    tar_of "$dir/old" "$dir/old.tar"
    tar_of "$dir/new" "$dir/new.tar"
    old=$dir/old.tar
    new=$dir/new.tar
  else
    mkdir -p "$dir/old" "$dir/new"
    cp -p "$old" "$dir/old/$name"
    cp -p "$new" "$dir/new/$name"
  fi
  new_size=$(stat -c %s "$new")

  add_row() {  # tool size make_s make_kb apply_s [download]
    rows+=("$pair|$kind|$1|$2|$(awk -v s="$2" -v n="$new_size" 'BEGIN{printf "%.2f", 100*s/n}')|${6:--}|$3|$4|$5")
  }

  timed "$maker" --stub "$stub" --old "$dir/old" --new "$dir/new" -o "$dir/patch.exe" --quiet
  make_s=$seconds make_kb=$peak_kb
  rm -rf "$dir/target" && cp -rp "$dir/old" "$dir/target"
  timed "$applier" "$dir/patch.exe" "$dir/target"
  if [ "$kind" = folder ]; then
    # The files must be the new folder's, byte for byte; the applier leaves the folders that
    # held only removed files in place, empty.
    (cd "$dir/target" && find . -path ./BACKUP -prune -o -type f -print | sort) >"$work/got"
    (cd "$dir/new" && find . -type f | sort) >"$work/want"
    cmp -s "$work/got" "$work/want" || { echo "corpus_bench: $pair: not the new folder's files" >&2; exit 1; }
    while read -r f; do same_or_fail "$dir/target/$f" "$dir/new/$f" velumor-apply; done <"$work/want"
  else
    same_or_fail "$dir/target/$name" "$new" velumor-apply
  fi
  download=-
  [ "$real_stub" = yes ] && download=$(stat -c %s "$dir/patch.exe")
  add_row velumor-make $(($(stat -c %s "$dir/patch.exe") - stub_size)) "$make_s" "$make_kb" "$seconds" "$download"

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

  if [ -n "$hdiffz" ]; then
    timed "$hdiffz" -m-6 -SD -c-lzma2-9-16m -f "$old" "$new" "$dir/hdiffz.patch"
    make_s=$seconds make_kb=$peak_kb
    timed "$hpatchz" -f "$old" "$dir/hdiffz.patch" "$dir/hdiffz.out"
    same_or_fail "$dir/hdiffz.out" "$new" hpatchz
    add_row "hdiffz lzma2" "$(stat -c %s "$dir/hdiffz.patch")" "$make_s" "$make_kb" "$seconds"
  fi

  # The matchers under one compressor: our delta streams back to back, and hdiffz's patch
  # without compression, each through xz -9e (sizes only).
  [ "$kind" = folder ] && continue
  mkdir -p "$dir/streams"
  "$tool" encode "$old" "$new" "$dir/streams" >/dev/null
  add_row "ours streams, xz -9e" "$(cat "$dir"/streams/stream-* | xz -9e -T1 -c | wc -c)" - - -
  if [ -n "$hdiffz" ]; then
    "$hdiffz" -m-6 -SD -f "$old" "$new" "$dir/hdiffz.raw" >/dev/null
    add_row "hdiffz raw, xz -9e" "$(xz -9e -T1 -c "$dir/hdiffz.raw" | wc -c)" - - -
  fi
done <"$corpus/pairs.tsv"

printf '%-28s %-5s %-20s %10s %7s %10s %8s %9s %8s\n' pair kind tool "patch B" "% new" "download B" \
  "make s" "make MiB" "apply s"
for row in "${rows[@]}"; do
  IFS='|' read -r pair kind tool size share download make_s make_kb apply_s <<<"$row"
  [ "$make_kb" = - ] || make_kb=$(awk -v k="$make_kb" 'BEGIN{printf "%.1f", k/1024}')
  printf '%-28s %-5s %-20s %10s %7s %10s %8s %9s %8s\n' "$pair" "$kind" "$tool" "$size" "$share" \
    "$download" "$make_s" "$make_kb" "$apply_s"
done
echo "$stub_note."
[ -n "$hdiffz" ] || echo "hdiffz is not installed (not in Debian): its rows are left out."
echo "velumor-make scans the new file in parts and deflates the container in pieces on up to 8 threads (this machine: $(nproc) processors); the others run on one."
