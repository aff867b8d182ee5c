#!/bin/sh
# Runs a command against a private PulseAudio server whose default sink is a
# null sink named "quimble_null"; its monitor "quimble_null.monitor" can be
# recorded with parec. The server is stopped when the command ends, and the
# command's exit status is passed on.
#
#   testing/with-pulse.sh <command> [args...]
#
# Inside, PULSE_SERVER points at the private server and XDG_RUNTIME_DIR at its
# runtime folder, so nothing touches a desktop session's server.
set -eu
. "$(dirname "$0")/sound_server.sh"

rt=$(mktemp -d /tmp/quimble-pulse.XXXXXX)
export XDG_RUNTIME_DIR="$rt"
export PULSE_RUNTIME_PATH="$rt/pulse"
export PULSE_STATE_PATH="$rt/state"
sock="$rt/native"

cleanup() {
  status=$?
  # A failed command keeps the server's last words: a server that went away
  # part-way through says why only in its log, which goes with the folder.
  if [ "$status" -ne 0 ] && [ -s "$rt/pulse.log" ]; then
    echo "with-pulse: the command failed; the server's log ends:" >&2
    tail -n 20 "$rt/pulse.log" >&2 || true
  fi
  PULSE_SERVER="unix:$sock" pactl exit >/dev/null 2>&1 || true
  sleep 0.2
  if [ -f "$rt/pulse/pid" ]; then kill "$(cat "$rt/pulse/pid")" 2>/dev/null || true; fi
  rm -rf "$rt"
}
trap cleanup EXIT INT TERM

# --no-cpu-limit: under a loaded test machine (many tests side by side,
# sanitizers) PulseAudio's own load limiter would end the server mid-test.
# --enable-memfd=no: PulseAudio 16 aborts on a block reference with a memfd
# it has not registered (its issue 824, "memblock_replace_import"), seen
# here under ASan with tests side by side; POSIX shared memory serves.
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes --no-cpu-limit \
  --enable-memfd=no \
  --log-target=file:"$rt/pulse.log" \
  -L "module-null-sink sink_name=quimble_null rate=44100 channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$sock" \
  -L "module-always-sink" 2>/dev/null

export PULSE_SERVER="unix:$sock"
await "server did not start" "$rt/pulse.log" pactl info

run_on_null_sink "$@"
