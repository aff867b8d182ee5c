#!/bin/sh
# Like testing/with-pulse.sh, but the private sound server is PipeWire with its
# PulseAudio server (pipewire, wireplumber, pipewire-pulse), as most current
# Linux desktops run it. It gets a session bus of its own and a runtime
# folder of its own, needs no systemd user session, and its default sink is
# a null sink named "quimble_null".
#
#   testing/with-pipewire.sh <command> [args...]
set -eu
. "$(dirname "$0")/sound_server.sh"

rt=$(mktemp -d /tmp/quimble-pipewire.XXXXXX)
export XDG_RUNTIME_DIR="$rt"
unset PULSE_SERVER PULSE_SINK PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_COOKIE PIPEWIRE_REMOTE
pids=""

cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$rt"
}
trap cleanup EXIT INT TERM

dbus-daemon --session --address="unix:path=$rt/bus" --nofork --nopidfile \
  >"$rt/dbus.log" 2>&1 &
pids="$!"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/bus"
await "no session bus" "$rt/dbus.log" '[ -S "$rt/bus" ]'

pipewire >"$rt/pipewire.log" 2>&1 &
pids="$! $pids"
await "pipewire did not start" "$rt/pipewire.log" '[ -S "$rt/pipewire-0" ]'
wireplumber >"$rt/wireplumber.log" 2>&1 &
pids="$! $pids"
pipewire-pulse >"$rt/pipewire-pulse.log" 2>&1 &
pids="$! $pids"

export PULSE_SERVER="unix:$rt/pulse/native"
await "pipewire-pulse did not start" "$rt/pipewire-pulse.log" pactl info
pactl load-module module-null-sink sink_name=quimble_null rate=44100 channels=2 >/dev/null
await "no null sink" - 'pactl list short sinks | grep -q quimble_null'

run_on_null_sink "$@"
