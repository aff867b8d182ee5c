#!/bin/sh
# Installs the Debian 12 packages Quimble needs, skipping those already
# present. Safe to run again.
#
#   tools/setup-debian.sh run    what tools/run.sh needs: configure, build, run
#   tools/setup-debian.sh test   that plus what the tests need (the default)
#
# One package per line; add a package to the set whose script needs it.
set -eu

# Configuring the default preset looks for GoogleTest, Google Benchmark and
# Python too, so they are part of what building the programs needs.
RUN_PKGS="
cmake
ninja-build
g++
make
pkg-config
libsdl2-dev
libpulse-dev
libspeexdsp-dev
libpipewire-0.3-dev
libsndfile1-dev
libsystemd-dev
nlohmann-json3-dev
qt6-base-dev
qt6-base-dev-tools
qt6-tools-dev
qt6-l10n-tools
qt6-translations-l10n
qt6-wayland
qt6-base-private-dev
libwayland-dev
libwayland-bin
plasma-wayland-protocols
libxcb1-dev
libxcb-xfixes0-dev
libgl-dev
libgtest-dev
libgmock-dev
libbenchmark-dev
python3
librsvg2-bin
"

TEST_PKGS="
pulseaudio
pulseaudio-utils
pipewire
pipewire-pulse
wireplumber
dbus
python3-dbus
python3-gi
xvfb
xauth
xdotool
trayer
xfce4-panel
lxqt-panel
imagemagick
x11-utils
openbox
weston
sway
waybar
grim
gnome-shell
gnome-shell-extension-appindicator
plasma-workspace
plasma-workspace-wayland
plasma-desktop
kwin-x11
kwin-wayland
kded5
xwayland
desktop-file-utils
dbus
dbus-x11
at-spi2-core
python3-pyatspi
clang
libclang-rt-14-dev
clang-format
libc6-dev-arm64-cross
linux-libc-dev-arm64-cross
libstdc++-12-dev-arm64-cross
sox
lame
asterisk-moh-opsound-wav
asterisk-core-sounds-es-wav
asterisk-core-sounds-fr-wav
lomiri-sounds
sound-theme-freedesktop
oxygen-sounds
pingus-data
python3-numpy
python3-aubio
python3-sklearn
espeak-ng
procps
stress-ng
psmisc
util-linux
lintian
appstream
dpkg-dev
fakeroot
file
"

case ${1:-test} in
  run) PKGS=$RUN_PKGS ;;
  test) PKGS="$RUN_PKGS $TEST_PKGS" ;;
  *) echo "usage: setup-debian.sh [run|test]" >&2; exit 2 ;;
esac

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
