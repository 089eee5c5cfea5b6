#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tolvane needs.
# Idempotent: prints nothing and touches nothing when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user
  binutils
  openjdk-17-jdk-headless
  qt6-base-dev libgl-dev libxcb1-dev libxcb-xtest0-dev libxcb-damage0-dev libx11-dev libpng-dev xvfb xauth fonts-dejavu-core
  xdotool x11-apps x11-utils netpbm poppler-utils openbox valgrind
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale whose decimal character is a comma, so that the tokenizer's test that numbers ignore the
# process locale runs.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "making the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
