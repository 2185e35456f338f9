#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, where missing.
set -euo pipefail
PACKAGES=(g++ cmake make pkg-config libgtest-dev libbenchmark-dev libsdl2-dev libpng-dev zlib1g-dev
          nasm xfonts-terminus-dos mtools dosfstools qemu-system-x86 libdsk-utils xvfb xauth clang
          imagemagick libvterm-dev mame-tools dmktools mount)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
