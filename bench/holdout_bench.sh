#!/usr/bin/env bash
# Makes our patch (folder form, default body, test stub counted out) and hdiffz's
# (-m-6 -SD -c-lzma2-9-16m) for every pair of a pairs file and prints, in one run, both sizes,
# their ratio and our make time and peak memory. Each patch is applied and compared with the
# new side. A pair is two files (each copied alone into a folder for us) or two folders (for
# hdiffz then a tar of each side, made with fixed names, owners and times).
#
# usage: bench/holdout_bench.sh PAIRS_FILE
#
# PAIRS_FILE: lines of NAME<TAB>OLD<TAB>NEW<TAB>KIND, OLD and NEW relative to the pairs file's
# folder (the layout of build/corpus/pairs.tsv). Needs the native tree (cmake --preset native
# && cmake --build --preset native), GNU time and hdiffz (VELUMOR_HDIFFZ, else hdiffz on the
# PATH, else shared/tools/hdiffz beside the checkout or beside its parent, for a worktree).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
pairs=${1:?usage: holdout_bench.sh PAIRS_FILE}
base=$(cd "$(dirname "$pairs")" && pwd)
hdiffz=${VELUMOR_HDIFFZ:-$(command -v hdiffz || true)}
if [ -z "$hdiffz" ]; then
  hdiffz=$root/../shared/tools/hdiffz
  [ -x "$hdiffz" ] || hdiffz=$root/../../shared/tools/hdiffz
fi
hpatchz=$(dirname "$hdiffz")/hpatchz
for program in "$maker" "$applier" "$hdiffz" "$hpatchz" /usr/bin/time; do
  [ -x "$program" ] || { echo "holdout_bench: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velumor-holdout-XXXXXX)
trap 'rm -rf "$work"' EXIT
stub=$work/test-stub.exe
python3 "$root/tests/unit/support/write_test_stub.py" "$stub"
stub_size=$(stat -c %s "$stub")

# side PATH DIR: DIR holds PATH's file alone, or a copy of PATH's folder.
side() {
  mkdir -p "$2"
  if [ -d "$1" ]; then cp -a "$1/." "$2/"; else cp -p "$1" "$2/"; fi
}
# tarred DIR OUT: a tar of DIR whose bytes depend on the files alone.
tarred() {
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$1" -cf "$2" .
}

printf '%-34s %-6s %10s %10s %7s %7s %8s\n' pair kind ours hdiffz ratio "make s" "make MiB"
while IFS=$'\t' read -r pair old new kind; do
  [ -n "$pair" ] || continue
  dir=$work/$pair
  mkdir -p "$dir"
  side "$base/$old" "$dir/old"
  side "$base/$new" "$dir/new"
  /usr/bin/time -f '%e %M' -o "$dir/time" "$maker" --stub "$stub" --old "$dir/old" --new "$dir/new" \
    -o "$dir/patch.exe" --quiet
  read -r seconds peak_kb <"$dir/time"
  cp -a "$dir/old" "$dir/target"
  "$applier" "$dir/patch.exe" "$dir/target" >/dev/null
  # The applier keeps the files it replaced or took away in BACKUP and leaves their folders.
  rm -rf "$dir/target/BACKUP"
  find "$dir/target" -mindepth 1 -type d -empty -delete
  diff -r "$dir/target" "$dir/new" >/dev/null || { echo "holdout_bench: $pair rebuilt differently" >&2; exit 1; }
  ours=$(($(stat -c %s "$dir/patch.exe") - stub_size))
  if [ -d "$base/$old" ]; then
    tarred "$dir/old" "$dir/old.tar"
    tarred "$dir/new" "$dir/new.tar"
    a=$dir/old.tar b=$dir/new.tar
  else
    a=$base/$old b=$base/$new
  fi
  "$hdiffz" -m-6 -SD -c-lzma2-9-16m -f "$a" "$b" "$dir/hdiffz.patch" >/dev/null
  "$hpatchz" -f "$a" "$dir/hdiffz.patch" "$dir/hdiffz.out" >/dev/null
  cmp -s "$dir/hdiffz.out" "$b" || { echo "holdout_bench: hpatchz rebuilt $pair differently" >&2; exit 1; }
  theirs=$(stat -c %s "$dir/hdiffz.patch")
  printf '%-34s %-6s %10s %10s %7s %7s %8s\n' "$pair" "$kind" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.3f", a/b}')" "$seconds" \
    "$(awk -v k="$peak_kb" 'BEGIN{printf "%.1f", k/1024}')"
  rm -rf "$dir"
done <"$pairs"
