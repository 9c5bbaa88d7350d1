#!/usr/bin/env bash
# Wide deltas through the two programs. With VELUMOR_MAKE_WIDE_DELTAS (the maker's test aid)
# every delta of the patch is a wide one and the integrity record names kFeatureWideDelta (bit
# 2); velumor-apply rebuilds each old version into the new one byte for byte; the same inputs
# give the same bytes twice; without the variable the patch has no bit 2 and differs. A wide
# patch whose record loses the bit (its CRC made to match again) is a damaged patch: the run
# fails and the old files stay as they were.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
stub=$t/stub.exe; python3 "$(cd "$(dirname "$0")" && pwd)/support/write_test_stub.py" "$stub"

python3 - "$t" <<'EOF'
import os, random, sys
t = sys.argv[1]
def rnd(seed, n): return random.Random(seed).randbytes(n)
def edit(p, seed, step):
    b = bytearray(p); g = random.Random(seed)
    for i in range(g.randrange(step), len(b), step): b[i] = (b[i] + g.randrange(1, 256)) % 256
    return bytes(b)
base = rnd(1, 150000)
versions = {
    "v1": {"data.bin": base, "shifted.bin": rnd(2, 60000), "gone.txt": b"old only\n"},
    "v2": {"data.bin": edit(base, 3, 997), "shifted.bin": rnd(4, 99) + rnd(2, 60000), "small.txt": b"x" * 10},
    "v3": {"data.bin": edit(edit(base, 3, 997), 5, 331)[:-700] + rnd(6, 2000),
           "shifted.bin": rnd(4, 99) + rnd(2, 60000)[:40000], "small.txt": b"x" * 9 + b"y", "added.txt": b"new\n"},
}
for v, files in versions.items():
    os.makedirs(os.path.join(t, v))
    for name, data in files.items():
        with open(os.path.join(t, v, name), "wb") as f: f.write(data)
EOF

features() {  # the integrity record's features of a patch program
  python3 - "$1" <<'EOF'
import struct, sys
b = open(sys.argv[1], "rb").read()
d = struct.unpack_from("<I", b, len(b) - 8)[0]
r = len(b) - d + 10
assert b[r:r + 8] == b"VLMRCHK\x1a" and struct.unpack_from("<H", b, r + 8)[0] == 2, "no version 2 record"
print(struct.unpack_from("<I", b, r + 28)[0])
EOF
}

make_patch() {  # out, then the environment's choice
  "$make" --quiet --stub "$stub" --old "$t/v1" --old "$t/v2" --new "$t/v3" -o "$1"
}
make_patch "$t/plain.exe"
VELUMOR_MAKE_WIDE_DELTAS=1 make_patch "$t/wide.exe"
VELUMOR_MAKE_WIDE_DELTAS=1 make_patch "$t/wide-again.exe"
cmp -s "$t/wide.exe" "$t/wide-again.exe" || { echo "two makes of the wide patch differ"; exit 1; }
! cmp -s "$t/plain.exe" "$t/wide.exe" || { echo "the wide patch is the plain one"; exit 1; }
[ $(( $(features "$t/wide.exe") & 4 )) -eq 4 ] || { echo "the wide patch lacks bit 2"; exit 1; }
[ $(( $(features "$t/plain.exe") & 4 )) -eq 0 ] || { echo "the plain patch has bit 2"; exit 1; }

for v in v1 v2 v3; do
  cp -a "$t/$v" "$t/target-$v"
  "$apply" "$t/wide.exe" "$t/target-$v" > "$t/apply.log" || { echo "applying to $v failed: $(tail -3 "$t/apply.log")"; exit 1; }
  for f in data.bin shifted.bin small.txt added.txt; do
    cmp -s "$t/v3/$f" "$t/target-$v/$f" || { echo "$f from $v differs from v3"; exit 1; }
  done
done

# The bit cleared, the record's CRC (register over bytes 0..35) made to match again.
python3 - "$t/wide.exe" "$t/unmarked.exe" <<'EOF'
import struct, sys, zlib
b = bytearray(open(sys.argv[1], "rb").read())
d = struct.unpack_from("<I", b, len(b) - 8)[0]
r = len(b) - d + 10
struct.pack_into("<I", b, r + 28, struct.unpack_from("<I", b, r + 28)[0] & ~4)
struct.pack_into("<I", b, r + 36, zlib.crc32(bytes(b[r:r + 36])) ^ 0xFFFFFFFF)
open(sys.argv[2], "wb").write(b)
EOF
cp -a "$t/v1" "$t/target-unmarked"
if "$apply" "$t/unmarked.exe" "$t/target-unmarked" > "$t/apply.log" 2>&1; then
  echo "a wide patch without bit 2 was applied"; exit 1
fi
grep -q "37" "$t/apply.log" || { echo "the unmarked wide patch did not fail as damaged: $(tail -3 "$t/apply.log")"; exit 1; }
diff -r "$t/v1" "$t/target-unmarked" > /dev/null || { echo "the failed run changed the old files"; exit 1; }
echo "wide deltas: made, applied from 3 versions, refused without the bit: ok"
