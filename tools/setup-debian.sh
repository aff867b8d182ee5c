#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Quimble
# need, skipping those already present. Safe to run again.
set -eu

PKGS="
cmake ninja-build g++ pkg-config make
libsdl2-dev nlohmann-json3-dev
libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev qt6-base-dev-tools libgl-dev
pulseaudio pulseaudio-utils
xvfb xauth xdotool trayer imagemagick x11-utils
clang libclang-rt-14-dev
sox espeak-ng
procps psmisc util-linux python3
"

missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "setup: installing:$missing"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
