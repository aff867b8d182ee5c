#!/bin/sh
# End to end: the real Quimble and its real daemon in the situations real
# desktops create.
#
#   e2e/app_desktop_e2e.sh <build>/Quimble.app
#
#  1. closed standard descriptors: started with 1>&- 2>&-, the app runs, its
#     fds 0-2 are /dev/null and no console line lands in a file it opened;
#  2. a set but unreachable display (X, then Wayland): the app runs offscreen
#     with one console line naming the display, and quits cleanly;
#  3. one instance per login: a second launch exits 0 and the first shows its
#     panel; a lock left by a killed instance does not block the next start;
#  4. a tray that comes late and goes again (Xvfb, openbox, trayer): the app
#     moves into the tray; clicks on the icon toggle the panel, which hangs
#     below the tray, a double-click leaves it open and a click right after a
#     close opens it again; when the tray goes the app is back in its
#     fixed-size window, and closing that window (Alt+F4) quits like "Quit".
set -eu

bundle=${1:?usage: app_desktop_e2e.sh <path to Quimble.app>}
app=$bundle/Contents/MacOS/Quimble
[ -x "$app" ] || { echo "app_desktop_e2e: missing $app" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb xdotool xprop openbox trayer pgrep; do
  command -v $tool >/dev/null || { echo "app_desktop_e2e: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quimble-desktop-e2e.XXXXXX)
xvfb_pid="" wm_pid="" tray_pid="" pids=""
cleanup() {
  for pid in $pids $tray_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

log=""
fail() {
  echo "app_desktop_e2e: FAIL: $*" >&2
  if [ -n "$log" ]; then
    echo "--- $log" >&2
    cat "$log" >&2 || true
  fi
  exit 1
}

. "$root/testing/xlib.sh"

# Our own settings store, runtime folder and no audio server; no sensor, so
# the daemon runs without hits.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server"
unset QUIMBLE_SPU_REPORTS DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# launch <name> [env assignments...]: starts the app with stdout and stderr in
# $work/<name>.out and .err; sets $pid.
launch() {
  name=$1; shift
  env "$@" "$app" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids="$pids $pid"
}
daemon_of() { pgrep -P "$1" | head -n 1; }
# The daemons this test's apps started, wherever they were reparented to:
# they inherit its runtime folder. A Quimble the user runs meanwhile, or
# another test's, does not count.
our_daemons() {
  n=0
  for p in $(pgrep -f "$bundle/Contents/Resources/vorple-core-daemon"); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      n=$((n + 1))
    fi
  done
  echo $n
}
# stop <pid>: SIGTERM, then the app must exit 0.
stop() {
  kill -TERM "$1"
  wait_for 20 '! kill -0 "$1" 2>/dev/null' || fail "pid $1 did not quit on SIGTERM"
  set +e
  wait "$1"
  rc=$?
  set -e
  [ $rc -eq 0 ] || fail "pid $1 exited with status $rc"
}

# --- 1. Closed standard output and error.
env QT_QPA_PLATFORM=offscreen "$app" 1>&- 2>&- &
pid=$!
pids="$pids $pid"
wait_for 20 '[ -n "$(daemon_of $pid)" ]' || fail "started with 1>&- 2>&-, the app started no daemon"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "started with 1>&- 2>&-, the app ended"
for fd in 0 1 2; do
  target=$(readlink "/proc/$pid/fd/$fd") || fail "the app's fd $fd is closed"
  [ "$target" = /dev/null ] || fail "the app's fd $fd is $target, not /dev/null"
done
if grep -rl "Syncing Config" "$work/config" "$work/run" "$work/home" 2>/dev/null; then
  fail "console lines landed in a file the app opened"
fi
stop "$pid"
echo "app_desktop_e2e: 1>&- 2>&-: fds 0-2 on /dev/null, nothing written into the app's files"

# --- 2. A display that is set but cannot be opened.
for case in "x DISPLAY=:4242" "wayland WAYLAND_DISPLAY=wayland-gone"; do
  kind=${case%% *}
  launch "gone-$kind" "${case#* }"
  log="$work/gone-$kind.out"
  wait_for 20 '[ -n "$(daemon_of $pid)" ]' || fail "$kind: no daemon started"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "$kind: the app ended on an unreachable display"
  name=${case#*=}
  [ "$(grep -c -- "$name" "$log")" -eq 1 ] || fail "$kind: not exactly one line naming $name"
  stop "$pid"
done
log=""
echo "app_desktop_e2e: unreachable X and Wayland displays: offscreen, one line naming the display"

# --- 3. One instance per login.
launch first QT_QPA_PLATFORM=offscreen
first=$pid
log="$work/first.out"
wait_for 20 '[ -n "$(daemon_of $first)" ]' || fail "the first instance started no daemon"
launch second QT_QPA_PLATFORM=offscreen
second=$pid
wait_for 20 '! kill -0 "$second" 2>/dev/null' || fail "a second launch keeps running"
set +e
wait "$second"
rc=$?
set -e
[ $rc -eq 0 ] || fail "a second launch exited with status $rc"
wait_for 10 'grep -q "Showing the panel" "$work/first.out"' ||
  fail "the first instance was not asked to show its panel"
[ "$(our_daemons)" -eq 1 ] || fail "more than one daemon runs"
# A killed instance leaves its lock behind; the next start goes ahead.
daemon=$(daemon_of "$first")
kill -KILL "$first"
wait "$first" 2>/dev/null || true
wait_for 20 '! kill -0 "$daemon" 2>/dev/null' || fail "the killed instance's daemon stays"
launch third QT_QPA_PLATFORM=offscreen
third=$pid
log="$work/third.out"
wait_for 20 '[ -n "$(daemon_of $third)" ]' || fail "a stale lock blocked the next start"
stop "$third"
log=""
echo "app_desktop_e2e: a second launch exits 0 and shows the first's panel; a stale lock does not block"

# --- 4. A late tray, a tray that goes, and closing the window.
start_xvfb
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
launch tray QT_QPA_PLATFORM=xcb
app_pid=$pid
log="$work/tray.out"
panel_window() { xdotool search --onlyvisible --name '^Quimble$' 2>/dev/null | head -n 1; }
wait_for 20 '[ -n "$(panel_window)" ]' || fail "with no tray the panel never showed as a window"
wid=$(panel_window)
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
min=$(echo "$hints" | sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p')
max=$(echo "$hints" | sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p')
[ -n "$min" ] && [ "$min" = "$max" ] || fail "the window is not fixed-size: $hints"

# The tray starts late, well after the app gave up waiting for it.
sleep 2
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
tray_pid=$!
wait_for 20 find_tray_icon || fail "the icon never moved into a tray that came late"
wait_for 10 '[ -z "$(panel_window)" ]' || fail "the window stayed after the icon went into the tray"
sleep 1
find_tray_icon
# A click opens the panel below the tray (24 px high), not over its last row.
click_tray_icon
if ! wait_for 5 find_panel; then
  click_tray_icon  # a tray that has just embedded the icon may swallow the first
  wait_for 10 find_panel || fail "a click on the icon opened no panel"
fi
[ "$PANEL_Y" -ge 24 ] || fail "the panel (y=$PANEL_Y) overlaps the 24-pixel tray"
# Two clicks further apart than a double-click: open, then closed.
sleep 0.6
click_tray_icon
wait_for 10 '! find_panel' || fail "a click on the icon did not close the panel"
# Right after it closed, a click opens it again.
click_tray_icon
wait_for 10 find_panel || fail "a click right after a close was swallowed"
sleep 0.6
click_tray_icon
wait_for 10 '! find_panel' || fail "a click did not close the panel"
sleep 0.5
# A double-click leaves it open.
click_tray_icon --repeat 2 --delay 80
sleep 1
find_panel || fail "a double-click on the icon left the panel closed"
# Escape closes one level: the open sound list, then the panel. The picker
# is the control 165 px in and 205 px down the panel (below the two-line
# status row, the microphone switch and the calibration row).
# The list is the app's other visible window of some size: not the panel,
# not the tray icon.
sound_list_open() {
  for w in $(xdotool search --onlyvisible --class Quimble 2>/dev/null); do
    [ "$w" = "$PANEL" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -gt 60 ] && [ "$HEIGHT" -gt 40 ] && return 0
  done
  return 1
}
find_panel
xdotool mousemove $((PANEL_X + 165)) $((PANEL_Y + 205)) click 1
wait_for 10 sound_list_open || fail "a click on the picker opened no list"
xdotool key Escape
wait_for 10 '! sound_list_open' || fail "Escape did not close the sound list"
sleep 0.5
find_panel || fail "Escape with the sound list open closed the whole panel"
xdotool key Escape
wait_for 10 '! find_panel' || fail "a second Escape did not close the panel"
# The tray goes away again: back to the window.
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
tray_pid=""
wait_for 20 '[ -n "$(panel_window)" ]' || fail "the window did not come back when the tray went"

# Closing the window quits the app like "Quit": exit 0, the daemon ends.
daemon=$(daemon_of "$app_pid")
# Alt+F4 as the user presses it (XTest), to the window openbox has focused.
sleep 0.5
wid=$(panel_window)
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
wait_for 20 '! kill -0 "$app_pid" 2>/dev/null' || fail "closing the window did not quit the app"
set +e
wait "$app_pid"
rc=$?
set -e
[ $rc -eq 0 ] || fail "after closing its window the app exited with status $rc"
daemon_gone() {
  state=$(ps -o stat= -p "$daemon" 2>/dev/null) || return 0
  case $state in Z*) return 0 ;; *) return 1 ;; esac
}
wait_for 20 daemon_gone || fail "the daemon still runs after the window was closed"
echo "app_desktop_e2e: a late tray takes the icon, a gone tray gives the window back, closing it quits"
