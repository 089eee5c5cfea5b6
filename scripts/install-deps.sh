#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tolvane needs.
# Idempotent: prints nothing and touches nothing when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev
  g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user
  binutils
  openjdk-17-jdk-headless
  qt6-base-dev libgl-dev xvfb xauth fonts-dejavu-core
  xdotool x11-apps netpbm poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
