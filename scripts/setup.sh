#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root).
# Idempotent: when every package is already there it only checks and returns.
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3
  libgtest-dev googletest zlib1g-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  wine wine64 wine32:i386
  xvfb xauth x11-utils imagemagick
  fonts-arphic-uming xdotool locales
  bsdiff xdelta3 zstd time
  nlohmann-json3-dev libdivsufsort-dev libdeflate-dev
  libxml2-utils
  osslsigncode openssl
)
# The corpus test fetches real releases with npm. A Node.js installed from elsewhere brings its
# own npm, which Debian's package would clash with.
command -v npm > /dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
echo "setup: installing ${missing[*]}" >&2
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
