#!/bin/sh
# Runs Quimble, from a fresh Debian 12 machine: installs what is missing,
# builds, and launches the menu-bar application, which starts the daemon.
#
# The daemon reads the machine's own accelerometer when it has one (IIO or an
# input device; docs/linux-sensors.md says which), and the
# script says which it is. Without one the daemon's sensor stand-in plays the
# demo recording (testdata/demo/slaps.reports) in a loop: a few slaps every
# 15 seconds, some hard enough to count as hits. Sounds go
# to the default audio output through PulseAudio when a server runs; without
# one the daemon reports audio_init_failed and hits are still counted.
#
# With no display the application runs offscreen and its console lines show
# each hit. QUIMBLE_RUN_DAEMON_ONLY=1 runs the bare daemon instead, printing
# its event lines.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

./tools/setup-debian.sh run
cmake --preset default >/dev/null
# Only what runs: the daemon (which brings the sensor stand-in it binds on
# Linux) and the app unless the daemon runs alone. tools/test.sh builds the
# tests.
targets="vorple-core-daemon quimble-motion-probe"
if [ "${QUIMBLE_RUN_DAEMON_ONLY:-0}" != 1 ]; then targets="$targets Quimble"; fi
# shellcheck disable=SC2086
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target $targets

app="$root/build/Quimble.app/Contents/MacOS/Quimble"
daemon="$root/build/Quimble.app/Contents/Resources/vorple-core-daemon"

tmp=$(mktemp -d /tmp/quimble-run.XXXXXX)
feeder=""
cleanup() {
  if [ -n "$feeder" ]; then kill "$feeder" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

probe="$root/build/motion/linux/quimble-motion-probe"
if [ -z "${QUIMBLE_SPU_REPORTS:-}" ] && "$probe" >"$tmp/probe" 2>&1; then
  echo "run: reading this machine's motion sensor: $(sed -n 's/: will be read$//p' "$tmp/probe")"
elif [ -z "${QUIMBLE_SPU_REPORTS:-}" ]; then
  sed 's/^/run: /' "$tmp/probe"
  echo "run: playing the demo recording testdata/demo/slaps.reports in a loop instead"
  # Only said, never done: listening is the user's choice.
  if command -v pactl >/dev/null 2>&1 && pactl info >/dev/null 2>&1; then
    echo "run: a sound server runs: to hear slaps on this machine's body through its microphone," \
      "turn on \"Listen with microphone\" in the panel"
  fi
  mkfifo "$tmp/reports"
  ( while :; do cat "$root/testdata/demo/slaps.reports" || exit 0; done > "$tmp/reports" ) 2>/dev/null &
  feeder=$!
  export QUIMBLE_SPU_REPORTS="$tmp/reports"
fi

if [ "${QUIMBLE_RUN_DAEMON_ONLY:-0}" = 1 ] || [ ! -x "$app" ]; then
  echo "run: starting $daemon; each hit prints a line; Ctrl-C ends it"
  # Keep the daemon's input open (it ends at end of input) and show each
  # event line as it arrives.
  { echo '{"cmd":"ping"}'; sleep 1000000000; } | "$daemon"
else
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; Quimble runs offscreen and logs to this console; Ctrl-C ends it"
  fi
  "$app"
fi
