#!/usr/bin/env bash
# The main job so far: builds velumor.exe and velumor-make, makes a sample patch (stored and
# deflated) with a Chinese description, and reads it back with the applier's container reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
make=build/native/maker/velumor-make
stub=build/win32/src/shell/win32/velumor.exe
out=build/demo
mkdir -p "$out"
# The patch script grows with the engine; for now any bytes stand for it.
printf 'patch script bytes of the sample\n' > "$out/script.bin"
for mode in stored deflated; do
  flag=; [ "$mode" = stored ] && flag=--store
  "$make" container --stub "$stub" --body "$out/script.bin" \
    --description samples/description.txt $flag -o "$out/Patchname-$mode.exe"
  echo "--- $out/Patchname-$mode.exe, read back:"
  "$make" inspect "$out/Patchname-$mode.exe"
done
