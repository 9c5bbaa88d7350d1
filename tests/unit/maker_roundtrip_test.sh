#!/usr/bin/env bash
# Round trips through the two programs: for every family of generated files velumor-make
# builds a patch from the old versions (oldest first) to the newest, velumor-apply applies it
# to a copy of each old version, and the copy must then hold the newest bytes. The families
# are the shapes deltas meet: unrelated bytes, scattered edits, bytes inserted at the front or
# in the middle, bytes deleted, repeated patterns, all-zero files, empty and one-byte files,
# and chains of three to five versions.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
stub=$t/stub.exe; python3 "$(cd "$(dirname "$0")" && pwd)/support/write_test_stub.py" "$stub"

# family|versions: each version a Python expression of the previous one (p) and a seeded
# random generator (r); v1 is the expression with p = b"".
python3 - "$t/families" <<'EOF'
import os, random, sys
dest = sys.argv[1]
def rnd(seed, n):
    return random.Random(seed).randbytes(n)
def edit(p, seed, step):
    b = bytearray(p); g = random.Random(seed)
    for i in range(g.randrange(step), len(b), step): b[i] = (b[i] + g.randrange(1, 256)) % 256
    return bytes(b)
families = {
    "random-unrelated": [rnd(1, 70000), rnd(2, 90000)],
    "random-edited": [rnd(3, 200000), edit(rnd(3, 200000), 4, 997)],
    "shifted-front": [rnd(5, 120000), rnd(6, 333) + rnd(5, 120000)],
    "inserted-middle": [rnd(7, 120000), rnd(7, 120000)[:50000] + rnd(8, 4096) + rnd(7, 120000)[50000:]],
    "deleted-middle": [rnd(9, 120000), rnd(9, 120000)[:30000] + rnd(9, 120000)[41000:]],
    "deleted-front-back": [rnd(10, 90000), rnd(10, 90000)[777:-1234]],
    "repeated-pattern": [b"abcdefgh" * 20000, b"abcdefgh" * 9000 + b"XYZ" + b"abcdefgh" * 12000],
    "pattern-to-other-period": [b"0123456789" * 8000, b"012345678" * 9000],
    "all-zero": [bytes(65536), bytes(70000)],
    "zero-to-random": [bytes(40000), rnd(11, 40000)],
    "random-to-zero": [rnd(12, 40000), bytes(40000)],
    "empty-to-bytes": [b"", rnd(13, 5000)],
    "bytes-to-empty": [rnd(14, 5000), b""],
    "one-byte": [b"\x00", b"\xff"],
    "one-to-many": [b"A", b"A" * 1000 + b"B"],
    "many-to-one": [rnd(15, 3000), b"Q"],
    "chain-3": [rnd(16, 150000), edit(rnd(16, 150000), 17, 1500),
                edit(edit(rnd(16, 150000), 17, 1500), 18, 700)[:-300] + rnd(19, 900)],
    "chain-4-shifting": [rnd(20, 80000), rnd(21, 100) + rnd(20, 80000), rnd(22, 200) + rnd(21, 100) + rnd(20, 80000),
                         rnd(22, 200) + rnd(21, 100) + rnd(20, 80000)[:60000]],
    "chain-5-mixed": [b"", b"x", bytes(1000), rnd(23, 30000), edit(rnd(23, 30000), 24, 300)],
}
for name, versions in families.items():
    for i, data in enumerate(versions, 1):
        folder = os.path.join(dest, name, "v%d" % i)
        os.makedirs(folder)
        with open(os.path.join(folder, "data.bin"), "wb") as f: f.write(data)
        # A second file that changes along, so each patch has more than one record.
        with open(os.path.join(folder, "notes.txt"), "wb") as f: f.write(b"notes of version %d\n" % i * (i + 3))
EOF

failed=()
for family in "$t/families"/*; do
  name=$(basename "$family")
  versions=("$family"/v*)
  newest=${versions[-1]}
  olds=()
  for v in "${versions[@]:0:${#versions[@]}-1}"; do olds+=(--old "$v"); done
  if ! "$make" --quiet --stub "$stub" "${olds[@]}" --new "$newest" -o "$t/$name.exe" 2> "$t/$name.err"; then
    echo "$name: velumor-make failed: $(cat "$t/$name.err")"; failed+=("$name"); continue
  fi
  for v in "${versions[@]}"; do
    target=$t/target-$name-$(basename "$v")
    cp -a "$v" "$target"
    if ! "$apply" "$t/$name.exe" "$target" > "$t/apply.log"; then
      echo "$name: applying to $(basename "$v") failed: $(tail -3 "$t/apply.log")"; failed+=("$name/$(basename "$v")"); continue
    fi
    for f in data.bin notes.txt; do
      cmp -s "$newest/$f" "$target/$f" || { echo "$name: $f from $(basename "$v") differs from the newest"; failed+=("$name/$(basename "$v")"); }
    done
    rm -rf "$target"
  done
done
if [ ${#failed[@]} -gt 0 ]; then echo "round trips failed: ${failed[*]}"; exit 1; fi
echo "round trips of $(ls "$t/families" | wc -l) families: ok"
