#!/usr/bin/env bash
# One large file through the whole path: an old file of OLD_MIB MiB made of the machine's own
# binaries joined (a game's data file stands in), a new one changed from it (a piece inserted
# at the front, bytes changed every few MiB, a stretch cut out; all that COPIES times over, then
# a tail of EXTRA_MIB MiB of random bytes appended), a patch made
# with velumor-make and applied with velumor-apply to a copy of the old folder. Prints the sizes,
# whether the patch holds a wide delta (bit 2 of its integrity record), the patch's size, and
# the wall time and largest resident memory of the make and of the apply (GNU time -v).
#
# usage: bench/big_file_bench.sh [OLD_MIB] [COPIES] [EXTRA_MIB]     (default: 3072 1 16)
#
# The default is the 3 GiB row. An old file this large is looked up in the delta encoder's
# sampled index (half a byte to a byte per old byte); the maker also holds both files whole, so
# a make needs about 3 x OLD_MIB MiB of memory. Pairs that together reach 2 GiB (e.g. 1024 1 16,
# or 400 5 16) take the wide delta. Not run by CI: it writes two large files and the apply's
# copy (about 3 x OLD_MIB MiB) under VELUMOR_BENCH_DIR (default /tmp), removed afterwards.
#
# Needs the native tree (cmake --preset native && cmake --build --preset native), python3 and
# GNU time. Environment: VELUMOR_BUILD (default build/native), VELUMOR_BENCH_DIR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELUMOR_BUILD:-$root/build/native}
maker=$build/maker/velumor-make
applier=$build/src/shell/console/velumor-apply
old_mib=${1:-3072}
copies=${2:-1}
extra_mib=${3:-16}

for program in "$maker" "$applier"; do
  [ -x "$program" ] || { echo "big_file_bench: $program is missing; build the native tree first" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "big_file_bench: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

work=$(mktemp -d "${VELUMOR_BENCH_DIR:-/tmp}/velumor-big-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/unit/support/write_test_stub.py" "$work/stub.exe"
mkdir "$work/old" "$work/new"

# The old file: the binaries under /usr, in name order, joined and repeated up to the size;
# the new one streamed from it, so that neither is ever held in memory here.
python3 - "$work/old/data.pak" "$work/new/data.pak" "$old_mib" "$copies" "$extra_mib" <<'EOF'
import os, random, sys
old_path, new_path = sys.argv[1], sys.argv[2]
old_mib, copies, extra_mib = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
size = old_mib << 20
sources = []
for top in ("/usr/bin", "/usr/lib", "/usr/libexec"):
    for folder, _, names in os.walk(top):
        for name in names:
            p = os.path.join(folder, name)
            if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) > 65536:
                sources.append(p)
sources.sort()
chunk = 1 << 20
with open(old_path, "wb") as out:
    left = size
    while left > 0:
        for p in sources:
            with open(p, "rb") as f:
                while left > 0:
                    b = f.read(min(chunk, left))
                    if not b:
                        break
                    out.write(b)
                    left -= len(b)
            if left == 0:
                break
g = random.Random(1)
cut_at, cut_length = size // 3, 3 << 20
with open(new_path, "wb") as out:
  for copy in range(copies):
    with open(old_path, "rb") as f:
      out.write(g.randbytes(12345))
      at = 0
      while True:
        b = f.read(chunk)
        if not b:
            break
        if at <= cut_at < at + len(b):
            b = b[:cut_at - at] + b[min(len(b), cut_at - at + cut_length):]
        if (at >> 20) % 7 == 3 + copy % 4:
            m = bytearray(b)
            for _ in range(20):
                i = g.randrange(len(m))
                m[i] = (m[i] + 1) & 0xFF
            b = bytes(m)
        out.write(b)
        at += chunk
  out.write(g.randbytes(extra_mib << 20))
EOF
old_size=$(stat -c %s "$work/old/data.pak")
new_size=$(stat -c %s "$work/new/data.pak")

# measured LABEL COMMAND...: the command's wall time and largest resident set.
measured() {
  local label=$1
  shift
  if ! /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
    echo "big_file_bench: $label failed:" >&2
    tail -n 5 "$work/err" >&2
    return 1
  fi
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  rss=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time")
  printf '%-6s wall %10s  max RSS %8d MiB\n' "$label" "$wall" $((rss / 1024))
}

echo "old $old_size bytes, new $new_size bytes, together $((old_size + new_size)) ($(( (old_size + new_size) >> 20 )) MiB)"
measured make "$maker" --quiet --stub "$work/stub.exe" --old "$work/old" --new "$work/new" -o "$work/patch.exe"
features=$(python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); d=struct.unpack_from("<I",b,len(b)-8)[0]; r=len(b)-d+10; print(struct.unpack_from("<I",b,r+28)[0] if b[r+8]==2 else 0)' "$work/patch.exe")
echo "patch $(stat -c %s "$work/patch.exe") bytes, wide delta (bit 2): $([ $((features & 4)) -ne 0 ] && echo yes || echo no)"
# The copy is the apply's target; the old folder stays for nothing else, so it goes first.
mv "$work/old" "$work/target"
measured apply "$applier" "$work/patch.exe" "$work/target"
cmp -s "$work/new/data.pak" "$work/target/data.pak" && echo "applied: the new file byte for byte" ||
  { echo "big_file_bench: the applied file differs from the new one" >&2; exit 1; }
