#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link statically and Debian ships no MinGW
# build of (or none built as velumor.exe needs it: zlib's inflate side alone, for size), from
# Debian's own source packages, pinned to a version and to the SHA-256 of its
# .dsc (dpkg-source then checks every tarball against the checksums the .dsc lists).
#
#   scripts/cross_deps.sh [HOST]        HOST: i686-w64-mingw32 (default) or x86_64-w64-mingw32
#
# Each library is installed under build/deps/HOST/NAME (include/, lib/), and a stamp there
# names the version, the checksum and the recipe it was built with: a second run with the
# same pins and recipes only checks the stamps. The sources are kept in build/deps/sources. Needs the deb-src entries
# that scripts/setup.sh adds, and the HOST cross compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

host=${1:-i686-w64-mingw32}
root=$PWD/build/deps
sources=$root/sources
prefix_root=$root/$host
jobs=$(nproc 2>/dev/null || echo 4)

# name            source package  version            SHA-256 of the .dsc
pins=(
  "xz-decoder     xz-utils        5.4.1-1+deb12u1    38f98e356f7e7e89b0920d39c55dd5f3d1a9f2684bff83c8b4890561e1832e94"
  "xz             xz-utils        5.4.1-1+deb12u1    38f98e356f7e7e89b0920d39c55dd5f3d1a9f2684bff83c8b4890561e1832e94"
  "libdivsufsort  libdivsufsort   2.0.1-5            09fa26d9134e4400b793564e917d0908c187c4c588449ad0080bc94d9b350ae2"
  "libdeflate     libdeflate      1.14-1             1f82791c5ac5623ed110e09cc991471deebfe4c419414392d1242e122c6f4c19"
  "zlib-inflate   zlib            1:1.2.13.dfsg-1    3fa1e6b2fc525062aa88207dda52fed8e045373c809d362fe8a2bfbf7cf515a8"
)

fail() { echo "cross_deps: $*" >&2; exit 1; }

command -v "$host-gcc" > /dev/null || fail "no $host-gcc: install the MinGW-w64 cross compiler"

# Fetches and unpacks PACKAGE=VERSION into a fresh folder, after checking the .dsc; prints
# the folder.
unpack() {
  local package=$1 version=$2 sum=$3
  local dsc="${package}_${version#*:}.dsc"
  mkdir -p "$sources"
  if [ ! -f "$sources/$dsc" ] || ! echo "$sum  $sources/$dsc" | sha256sum --quiet -c - 2>/dev/null; then
    (cd "$sources" && apt-get source --download-only -qq "$package=$version" > /dev/null 2>&1) ||
      fail "cannot fetch the source of $package $version (are Debian's deb-src entries there? scripts/setup.sh adds them)"
  fi
  echo "$sum  $sources/$dsc" | sha256sum --quiet -c - 2>/dev/null ||
    fail "$dsc does not have the pinned SHA-256 $sum"
  local dir="$sources/$package-$version-$host-$RANDOM"
  # dpkg-source checks the tarballs against the .dsc's checksums and applies Debian's
  # patches; the .dsc's signature adds nothing once the .dsc itself is pinned.
  dpkg-source --no-copy -x "$sources/$dsc" "$dir" > /dev/null 2>&1 ||
    fail "dpkg-source cannot unpack $dsc"
  echo "$dir"
}

build_xz() {  # SOURCE PREFIX decoder|full
  local src=$1 out=$2 kind=$3
  local codecs=(--enable-encoders=lzma1,lzma2,delta,x86 --enable-decoders=lzma1,lzma2,delta,x86)
  [ "$kind" = decoder ] && codecs=(--enable-encoders= --enable-decoders=lzma1,lzma2)
  (cd "$src" && ./configure -q --host="$host" --prefix="$out" --disable-shared --enable-static \
     "${codecs[@]}" --enable-match-finders=hc3,hc4,bt2,bt3,bt4 --enable-checks=crc32 \
     --disable-threads --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
     --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
     CFLAGS="-Os -ffunction-sections" > /dev/null &&
   make -s -j"$jobs" -C src/liblzma > /dev/null && make -s -C src/liblzma install > /dev/null)
  [ -f "$out/lib/liblzma.a" ] && [ -f "$out/include/lzma.h" ]
}

build_libdivsufsort() {  # SOURCE PREFIX
  local src=$1 out=$2
  local system=Windows
  cmake -S "$src" -B "$src/build" -DCMAKE_SYSTEM_NAME=$system -DCMAKE_C_COMPILER="$host-gcc" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DIVSUFSORT64=ON -DCMAKE_INSTALL_PREFIX="$out" -Wno-dev -Wno-deprecated > /dev/null &&
    cmake --build "$src/build" -j"$jobs" > /dev/null && cmake --install "$src/build" > /dev/null
  [ -f "$out/lib/libdivsufsort.a" ] && [ -f "$out/include/divsufsort.h" ]
}

build_libdeflate() {  # SOURCE PREFIX
  # Its Makefile names the MinGW static library after MSVC's; the library is its lib/ sources.
  local src=$1 out=$2
  mkdir -p "$out/lib" "$out/include" "$src/obj"
  local c
  for c in "$src"/lib/*.c "$src"/lib/x86/*.c "$src"/lib/arm/*.c; do
    "$host-gcc" -O2 -fomit-frame-pointer -std=c99 -I"$src" -c "$c" \
      -o "$src/obj/$(basename "$(dirname "$c")")_$(basename "$c" .c).o" || return 1
  done
  "$host-ar" rcs "$out/lib/libdeflate.a" "$src"/obj/*.o && cp "$src/libdeflate.h" "$out/include/"
}

build_zlib_inflate() {  # SOURCE PREFIX
  # velumor.exe only inflates: a libz.a of the inflate side alone (with the CRC and Adler
  # checks it uses), so that no compressor can link, built for size like the program. The
  # CRC stays at -O3, as Debian builds it: every installed file's identification and every
  # rebuilt file's check run through it, and at -O2 it is 1.6 times slower (at -Os 2.6 times:
  # 770 MB under Wine, 0.26 s at -O3), for 800 bytes. inflate at -Os is as fast as at -O2.
  # The tables are computed on first use instead of stored (5 KB of CRC tables, 2 KB of
  # fixed Huffman codes): the same tables, in .bss. The program only inflates raw deflate
  # streams, so the gzip wrapper's code is left out.
  local src=$1 out=$2
  mkdir -p "$out/lib" "$out/include" "$src/obj"
  local c level
  for c in inflate inftrees zutil adler32 inffast crc32; do
    level=-Os
    [ "$c" = crc32 ] && level=-O3
    "$host-gcc" "$level" -ffunction-sections -fno-asynchronous-unwind-tables \
      -DDYNAMIC_CRC_TABLE -DBUILDFIXED -DNO_GZIP -I"$src" \
      -c "$src/$c.c" -o "$src/obj/$c.o" || return 1
  done
  "$host-ar" rcs "$out/lib/libz.a" "$src"/obj/*.o && cp "$src/zlib.h" "$src/zconf.h" "$out/include/"
}

for line in "${pins[@]}"; do
  read -r name package version sum <<< "$line"
  out=$prefix_root/$name
  recipe=build_${name//-/_}
  [ "$name" = xz-decoder ] && recipe=build_xz
  # The stamp names the recipe's own text too: a changed recipe (other flags) builds anew.
  stamp="$package $version $sum $host $(declare -f unpack "$recipe" | sha256sum | cut -c1-16)"
  [ -f "$out/.pinned" ] && [ "$(cat "$out/.pinned")" = "$stamp" ] && continue
  echo "cross_deps: building $name from $package $version for $host" >&2
  rm -rf "$out"
  src=$(unpack "$package" "$version" "$sum")
  case $name in
    xz-decoder) build_xz "$src" "$out" decoder ;;
    xz) build_xz "$src" "$out" full ;;
    *) "$recipe" "$src" "$out" ;;
  esac || fail "building $name failed (sources in $src)"
  # Every object must be for HOST, or the linker would fail later with a less clear message.
  formats=$("$host-objdump" -a "$out"/lib/*.a | sed -n 's/.*file format //p' | sort -u)
  [ "$formats" = "pe-$([ "$host" = i686-w64-mingw32 ] && echo i386 || echo x86-64)" ] ||
    fail "$name: not a $host library (objects of format: $formats)"
  rm -rf "$src"
  echo "$stamp" > "$out/.pinned"
done
