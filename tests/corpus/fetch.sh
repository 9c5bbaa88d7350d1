#!/usr/bin/env bash
# Fetches real consecutive releases of real software (32-bit Windows EXE and DLL, and a large
# text file) with `npm pack NAME@VERSION`, for the corpus test and bench/corpus_bench.sh. A
# copy of the team's shared fetch script, used where the checkout has no ../shared beside it.
# usage: fetch.sh DEST   -> DEST/<label>/<version>/<file> and DEST/pairs.tsv (pair, old, new, kind)
set -euo pipefail
dest=${1:?usage: fetch.sh DEST}
mkdir -p "$dest"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
sets=(
  "esbuild-win32-ia32|@esbuild/win32-ia32|package/esbuild.exe|0.19.0 0.19.1"
  "rollup-win32-ia32-dll|@rollup/rollup-win32-ia32-msvc|package/rollup.win32-ia32-msvc.node|4.64.0 4.64.1"
  "typescript-js|typescript|package/lib/typescript.js|5.4.4 5.4.5"
)
for s in "${sets[@]}"; do
  IFS='|' read -r label pkg file versions <<<"$s"
  for ver in $versions; do
    out="$dest/$label/$ver/$(basename "$file")"
    [ -s "$out" ] && continue
    mkdir -p "$tmp/$label-$ver" "$(dirname "$out")"
    ( cd "$tmp/$label-$ver" && npm pack --silent "$pkg@$ver" >/dev/null && tar -xzf ./*.tgz "$file" )
    mv "$tmp/$label-$ver/$file" "$out"
  done
done
printf '%s\n' \
  "esbuild-0.19.0-to-0.19.1	esbuild-win32-ia32/0.19.0/esbuild.exe	esbuild-win32-ia32/0.19.1/esbuild.exe	exe" \
  "rollup-4.64.0-to-4.64.1	rollup-win32-ia32-dll/4.64.0/rollup.win32-ia32-msvc.node	rollup-win32-ia32-dll/4.64.1/rollup.win32-ia32-msvc.node	dll" \
  "typescript-5.4.4-to-5.4.5	typescript-js/5.4.4/typescript.js	typescript-js/5.4.5/typescript.js	text" \
  > "$dest/pairs.tsv"
echo "corpus in $dest: $(du -sh "$dest" | cut -f1)"
