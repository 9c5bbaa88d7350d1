#!/usr/bin/env bash
# The main job: builds velumor.exe, velumor-make and velumor-apply, makes a patch from three
# sample versions of a small application (generated here), and applies it to a copy of the
# oldest one. Prints where the result is and what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
make=build/native/maker/velumor-make
apply=build/native/src/shell/console/velumor-apply
stub=build/win32/src/shell/win32/velumor.exe
demo=build/demo
mkdir -p "$demo"
bash tests/unit/sample_versions.sh "$demo"

echo "=== making the patch: v1 and v2 to v3"
"$make" --stub "$stub" --old "$demo/v1" --old "$demo/v2" --new "$demo/v3" \
  --description samples/description.txt -o "$demo/Patchname.exe"
"$make" inspect "$demo/Patchname.exe" | sed -n '1,4p'

echo "=== applying it to a copy of v1 ($demo/installed)"
rm -rf "$demo/installed"
cp -a "$demo/v1" "$demo/installed"
set +e
"$apply" "$demo/Patchname.exe" "$demo/installed"
rc=$?
set -e
echo "=== result $rc"
if diff -r --exclude=BACKUP "$demo/v3" "$demo/installed" >/dev/null; then
  echo "$demo/installed now equals v3 byte for byte; the replaced and removed files are in $demo/installed/BACKUP:"
  (cd "$demo/installed/BACKUP" && find . -type f | sort | sed 's/^/  /')
else
  echo "$demo/installed differs from v3" >&2
  exit 1
fi
