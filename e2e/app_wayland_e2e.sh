#!/bin/sh
# End to end: the real Quimble in a Wayland-only session (weston, headless).
#
#  1. the app runs on Wayland, not offscreen: with no tray it shows its
#     window, whose app id is the desktop id io.github.quimble.Quimble (what
#     desktops match against the menu entry and its icon);
#  2. with Qt's Wayland platform plugin missing (a copy of the app whose
#     qt.conf names a plugin folder holding only "offscreen"), the app still
#     runs, offscreen, and says so in one line naming the missing plugin.
#
#   e2e/app_wayland_e2e.sh <build>/Quimble.app
set -eu

bundle=${1:?usage: app_wayland_e2e.sh <path to Quimble.app>}
app=$bundle/Contents/MacOS/Quimble
[ -x "$app" ] || { echo "app_wayland_e2e: missing $app" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
command -v weston >/dev/null || { echo "app_wayland_e2e: needs weston (tools/setup-debian.sh)" >&2; exit 1; }
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[ -e "$plugins/platforms/libqwayland-generic.so" ] ||
  { echo "app_wayland_e2e: needs Qt's Wayland plugin (qt6-wayland, tools/setup-debian.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/quimble-wayland-e2e.XXXXXX)
weston_pid="" app_pid=""
cleanup() {
  for pid in $app_pid $weston_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "app_wayland_e2e: FAIL: $*" >&2
  for f in "$work"/*.out; do
    echo "--- $f" >&2
    grep -v '^\[' "$f" >&2 || true
  done
  exit 1
}
. "$root/testing/xlib.sh"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server"
unset QUIMBLE_SPU_REPORTS DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
# No session bus: no StatusNotifier tray either.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

weston --backend=headless-backend.so --socket=wayland-quimble --idle-time=0 \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
wait_for 20 '[ -S "$XDG_RUNTIME_DIR/wayland-quimble" ]' || fail "weston did not start"
export WAYLAND_DISPLAY=wayland-quimble

stop_app() {
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# --- 1. On Wayland, with the desktop id as the app id.
WAYLAND_DEBUG=client "$app" >"$work/wayland.out" 2>&1 &
app_pid=$!
wait_for 20 'grep -q "set_app_id" "$work/wayland.out"' || fail "the app made no Wayland window"
grep -q 'running offscreen' "$work/wayland.out" && fail "the app ran offscreen on a Wayland display"
ids=$(sed -n 's/.*set_app_id("\([^"]*\)").*/\1/p' "$work/wayland.out" | sort -u)
[ "$ids" = io.github.quimble.Quimble ] || fail "the window's app id is '$ids', not io.github.quimble.Quimble"
kill -0 "$app_pid" || fail "the app ended"
stop_app
echo "app_wayland_e2e: on weston the app shows a window with the app id io.github.quimble.Quimble"

# --- 2. Qt's Wayland plugin missing.
copy=$work/Quimble.app
mkdir -p "$copy/Contents/MacOS" "$work/plugins/platforms"
cp "$app" "$copy/Contents/MacOS/Quimble"
ln -s "$(cd "$bundle/Contents/Resources" && pwd)" "$copy/Contents/Resources"
ln -s "$plugins/platforms/libqoffscreen.so" "$work/plugins/platforms/"
printf '[Paths]\nPlugins=%s\n' "$work/plugins" >"$copy/Contents/MacOS/qt.conf"
"$copy/Contents/MacOS/Quimble" >"$work/noplugin.out" 2>"$work/noplugin.err" &
app_pid=$!
wait_for 20 'grep -q "offscreen" "$work/noplugin.out"' || fail "without the plugin the app said nothing of running offscreen"
sleep 1
kill -0 "$app_pid" || fail "without the plugin the app ended"
[ "$(grep -c 'offscreen' "$work/noplugin.out")" -eq 1 ] || fail "not exactly one line on running offscreen"
grep 'offscreen' "$work/noplugin.out" | grep -q '"wayland" platform plugin' ||
  fail "the offscreen line does not name the missing wayland plugin"
grep -q 'No display found' "$work/noplugin.out" && fail "the app blamed a missing display"
stop_app
echo "app_wayland_e2e: without Qt's Wayland plugin, one line names it and the app runs offscreen"
