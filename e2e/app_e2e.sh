#!/bin/sh
# End to end: the real Quimble with the real daemon and the sensor stand-in,
# on a private X server with no tray, so the panel opens as a window.
#
#   e2e/app_e2e.sh <build>/Quimble.app
#
# Checks that a slap fed to the daemon's sensor stand-in comes back as the
# app's hit line ending "#1", then clicks the panel's "Quit" for real and
# checks that the app exits 0, the daemon ends, and the daemon's shared
# memory object is gone.
set -eu

bundle=${1:?usage: app_e2e.sh <path to Quimble.app>}
app=$bundle/Contents/MacOS/Quimble
daemon=$bundle/Contents/Resources/vorple-core-daemon
for f in "$app" "$daemon"; do
  [ -x "$f" ] || { echo "app_e2e: missing $f" >&2; exit 1; }
done
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb xdotool pgrep python3; do
  command -v $tool >/dev/null || { echo "app_e2e: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quimble-app-e2e.XXXXXX)
xvfb_pid="" app_pid="" feeder_pid=""
cleanup() {
  for pid in $feeder_pid $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
  echo "app_e2e: FAIL: $*" >&2
  echo "--- app stdout" >&2; cat "$work/out.log" >&2 || true
  echo "--- app and daemon stderr" >&2; tail -n 40 "$work/err.log" >&2 || true
  exit 1
}

. "$root/testing/xlib.sh"

# At rest (1 unit, 65536 raw counts, on z) long enough to prime the
# detector, one hard knock of 2 units, then rest again; 1 ms apart.
(cd "$root" && python3 -m testing.reports 0 0 65536 160  0 0 196608 16  0 0 65536 160) \
  >"$work/slap.reports" || fail "could not write the reports"

# A private X server with no window manager and no tray.
start_xvfb

# Our own settings store, no audio server (hits don't need one), and the
# sensor stand-in reading a FIFO that we feed once the app is up.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
export PULSE_SERVER="unix:$work/no-pulse-server"
export QT_QPA_PLATFORM=xcb
mkfifo "$work/reports"
export QUIMBLE_SPU_REPORTS="$work/reports"

"$app" >"$work/out.log" 2>"$work/err.log" &
app_pid=$!

wait_for 30 'daemon_pid=$(pgrep -P "$app_pid" | head -n 1) && [ -n "$daemon_pid" ]' ||
  fail "the app started no daemon"
# Keep the FIFO open after the slap so the stand-in doesn't see its end.
(cat "$work/slap.reports"; exec sleep 300) >"$work/reports" &
feeder_pid=$!

wait_for 30 'grep -q "#1\$" "$work/out.log"' || fail "no hit line ending in #1"
grep -q '#2$' "$work/out.log" && fail "one slap was counted twice"

# The panel shows as a window where there is no tray; click its "Quit",
# which sits at the right end of the footer, 16 px in from the edge and
# 10 px up from the bottom.
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quimble$' | head -n 1) ||
  fail "no panel window"
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --window "$wid" $((WIDTH - 28)) $((HEIGHT - 17)) click 1

wait_for 20 '! kill -0 "$app_pid" 2>/dev/null' || fail "Quit did not end the app"
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
[ $status -eq 0 ] || fail "the app exited with status $status"

# The daemon ends on its own once its input closes; it may linger as a
# zombie of whoever adopted it, which counts as ended.
daemon_gone() {
  state=$(ps -o stat= -p "$daemon_pid" 2>/dev/null) || return 0
  case $state in Z*) return 0 ;; *) return 1 ;; esac
}
wait_for 20 daemon_gone || fail "the daemon ($daemon_pid) still runs after Quit"
wait_for 10 '[ ! -e /dev/shm/quimble_accel ]' || fail "/dev/shm/quimble_accel is still there"

echo "app_e2e: slap counted (#1), Quit ended the app and the daemon, ring removed"
