#!/bin/sh
# End to end: the real Quimble in a Wayland-only session (weston, headless).
#
#  1. the app runs on Wayland, not offscreen: with no tray it shows its
#     window, whose app id is the desktop id io.github.quimble.Quimble (what
#     desktops match against the menu entry and its icon);
#  2. with Qt's Wayland platform plugin missing (a copy of the app whose
#     qt.conf names a plugin folder holding only "offscreen"), the app still
#     runs, offscreen, and says so in one line naming the missing plugin;
#  3. from a StatusNotifier tray the panel opens with no decorations and a
#     size the compositor cannot change, and a second click closes it.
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

# A session bus of our own, so the test neither needs nor touches the user's.
if [ -z "${QUIMBLE_WAYLAND_PRIVATE_BUS:-}" ]; then
  QUIMBLE_WAYLAND_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/quimble-wayland-e2e.XXXXXX)
weston_pid="" app_pid="" watcher_pid=""
cleanup() {
  for pid in $app_pid $watcher_pid $weston_pid; do kill "$pid" 2>/dev/null || true; done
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

# --- 3. The panel from a StatusNotifier tray.
(cd "$root" && exec /usr/bin/python3 -m testing.sni_watcher serve "$work/watcher.log") \
  >"$work/watcher.err" 2>&1 &
watcher_pid=$!
wait_for 20 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q "boolean true"' ||
  fail "the watcher did not start"
WAYLAND_DEBUG=client "$app" >"$work/tray.out" 2>&1 &
app_pid=$!
wait_for 20 'grep -q "^registered" "$work/watcher.log" 2>/dev/null' || fail "the item never registered"
sleep 1
toplevels() { grep -c 'get_toplevel' "$work/tray.out" || true; }
closed() { grep -c 'xdg_toplevel@[0-9]*\.destroy()' "$work/tray.out" || true; }
[ "$(toplevels)" -eq 0 ] || fail "a window showed while the icon was in the tray"
sni() { (cd "$root" && /usr/bin/python3 -m testing.sni_watcher "$@"); }
sni activate 0 0
wait_for 10 '[ "$(toplevels)" -eq 1 ]' || fail "Activate opened no window"
wait_for 5 'grep -q "xdg_toplevel@[0-9]*\.configure" "$work/tray.out"' || fail "the panel was not placed"
sleep 1
# No decorations of Qt's own around it (they would make the window's
# geometry start inside a larger surface, with a title bar and buttons),
# and a size the compositor cannot change.
geometry=$(grep -o 'xdg_surface@[0-9]*\.set_window_geometry([^)]*)' "$work/tray.out" | tail -n 1)
case $geometry in
  *"(0, 0, 250, "*) ;;
  *) fail "the panel is drawn with decorations: $geometry" ;;
esac
min=$(grep -o 'xdg_toplevel@[0-9]*\.set_min_size([^)]*)' "$work/tray.out" | tail -n 1 | sed 's/.*(//')
max=$(grep -o 'xdg_toplevel@[0-9]*\.set_max_size([^)]*)' "$work/tray.out" | tail -n 1 | sed 's/.*(//')
[ -n "$min" ] && [ "$min" = "$max" ] || fail "the panel can be resized: min size ($min, max size ($max"
# Headless weston has no seat, so nothing can take the focus from it here;
# a second Activate closes it.
sni activate 0 0
wait_for 10 '[ "$(closed)" -eq 1 ]' || fail "a second Activate did not close the panel"
sleep 1
sni activate 0 0
wait_for 10 '[ "$(toplevels)" -eq 2 ]' || fail "Activate did not open the panel again"
stop_app
echo "app_wayland_e2e: from a StatusNotifier tray the panel opens undecorated and fixed in size, where the compositor places it, and closes"
