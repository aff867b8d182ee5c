#!/bin/sh
# Like testing/with-pulse.sh, but the private sound server is PipeWire with its
# PulseAudio server (pipewire, wireplumber, pipewire-pulse), as most current
# Linux desktops run it. It gets a session bus of its own and a runtime
# folder of its own, needs no systemd user session, and its default sink is
# a null sink named "quimble_null".
#
#   testing/with-pipewire.sh <command> [args...]
set -eu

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
i=0
until [ -S "$rt/bus" ]; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "with-pipewire: no session bus" >&2; exit 1; }
  sleep 0.1
done

pipewire >"$rt/pipewire.log" 2>&1 &
pids="$! $pids"
i=0
until [ -S "$rt/pipewire-0" ]; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "with-pipewire: pipewire did not start" >&2; cat "$rt/pipewire.log" >&2; exit 1; }
  sleep 0.1
done
wireplumber >"$rt/wireplumber.log" 2>&1 &
pids="$! $pids"
pipewire-pulse >"$rt/pipewire-pulse.log" 2>&1 &
pids="$! $pids"

export PULSE_SERVER="unix:$rt/pulse/native"
i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 50 ]; then echo "with-pipewire: pipewire-pulse did not start" >&2; cat "$rt/pipewire-pulse.log" >&2 || true; exit 1; fi
  sleep 0.1
done
pactl load-module module-null-sink sink_name=quimble_null rate=44100 channels=2 >/dev/null
i=0
until pactl list short sinks | grep -q quimble_null; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "with-pipewire: no null sink" >&2; exit 1; }
  sleep 0.1
done
pactl set-default-sink quimble_null >/dev/null

set +e
"$@"
status=$?
set -e
exit $status
