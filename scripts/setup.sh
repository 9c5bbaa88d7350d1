#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root), then
# cross-builds the Windows programs' libraries from Debian's sources (scripts/cross_deps.sh).
# Idempotent: when every package and library is already there it only checks and returns.
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3
  libgtest-dev googletest zlib1g-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  wine wine64 wine32:i386
  xvfb xauth x11-utils imagemagick
  fonts-arphic-uming xdotool locales
  bsdiff xdelta3 zstd time
  nlohmann-json3-dev libdivsufsort-dev libdeflate-dev
  libxml2-utils unicode-data
  osslsigncode openssl
  dpkg-dev xz-utils bzip2 liblzma-dev
)
# The corpus test fetches real releases with npm. A Node.js installed from elsewhere brings its
# own npm, which Debian's package would clash with.
command -v npm > /dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The cross-built libraries come from Debian's source packages: apt needs deb-src entries,
# taken from the binary entries already configured (the same mirrors and suites).
src_list=/etc/apt/sources.list.d/velumor-deb-src  # .sources or .list, as the binary entries are
need_src=0
grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ || need_src=1

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    [ ${#missing[@]} -gt 0 ] &&
      echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    [ $need_src -eq 1 ] && echo "setup: apt has no deb-src entries, and adding them needs root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ $need_src -eq 1 ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -n '/^Types:/s/^Types:.*/Types: deb-src/p; /^Types:/!p' \
        /etc/apt/sources.list.d/debian.sources > "$src_list.sources"
    else
      grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$src_list.list"
    fi
    echo "setup: added deb-src entries for the cross-built libraries" >&2
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# The Wine tests run velumor.exe under these locales (the ANSI code page and the interface
# language follow the locale's name). The tests compile what they use for themselves too, so
# this is for running the programs by hand; generated only where missing, as root.
for locale in en_US zh_TW ja_JP; do
  locale -a 2>/dev/null | grep -qix "$locale.utf-\?8" && continue
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the locale $locale.UTF-8 is missing and generating it needs root" >&2
    continue
  fi
  echo "setup: generating the locale $locale.UTF-8" >&2
  localedef -i "$locale" -c -f UTF-8 "$locale.UTF-8"
done

bash "$(dirname "$0")/cross_deps.sh" i686-w64-mingw32
