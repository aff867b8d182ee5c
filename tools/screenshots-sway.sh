#!/bin/sh
# Screenshots of Quimble on a Wayland desktop whose tray speaks
# StatusNotifierItem: waybar on a headless sway, on a private session bus.
# For a bar at the top (dark and light), at the bottom and down the left
# side, the icon in the bar and the panel a click on it opens. A click is
# what waybar sends on one: Activate(x, y) with the icon's position, here
# called with busctl since a headless sway has no pointer. Writes PNGs to
# <out>/:
#   sni-tray-dark.png, sni-tray-light.png   the bar's tray end, zoomed 4x
#   sni-top.png, sni-bottom.png, sni-left.png
#                                           the whole 1024x600 screen with
#                                           the bar there and the panel open
#
#   tools/screenshots-sway.sh [build dir, default: build] [out, default: <build>/screenshots]
#
# Needs sway, waybar, grim, busctl and imagemagick (tools/setup-debian.sh).
# sway refuses to run as root, so run it as your own user. Uses a throwaway
# settings store and no audio server, so it changes nothing of yours.
set -eu

build=${1:-build}
out=${2:-$build/screenshots}
app=$build/Quimble.app/Contents/MacOS/Quimble
[ -x "$app" ] || { echo "screenshots-sway: no $app; build first" >&2; exit 1; }
for tool in sway waybar grim busctl convert dbus-run-session; do
  command -v $tool >/dev/null || { echo "screenshots-sway: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
done
[ "$(id -u)" -ne 0 ] || { echo "screenshots-sway: sway does not run as root; run this as your own user" >&2; exit 1; }
if [ -z "${QUIMBLE_SHOTS_BUS:-}" ]; then
  # Everything below talks on a session bus of its own.
  QUIMBLE_SHOTS_BUS=1 exec dbus-run-session -- "$0" "$build" "$out"
fi
mkdir -p "$out"
app=$(cd "$(dirname "$app")" && pwd)/Quimble

. "$(dirname "$0")/../testing/xlib.sh"  # wait_for

work=$(mktemp -d /tmp/quimble-sway.XXXXXX)
sway_pid="" bar_pid="" app_pid=""
stop() {
  for pid in $app_pid $bar_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  app_pid="" bar_pid=""
}
cleanup() {
  stop
  [ -z "$sway_pid" ] || kill "$sway_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "screenshots-sway: $*" >&2
  tail -n 20 "$work/app.log" "$work/waybar.log" "$work/sway.log" >&2 2>/dev/null || true
  exit 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server"
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
cat >"$work/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1024x600 bg #3b6ea5 solid_color
default_border none
CONF
sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
wait_for 20 'ls "$XDG_RUNTIME_DIR" | grep -q "^wayland-[0-9]*$"' || fail "sway did not start"
WAYLAND_DISPLAY=$(ls "$XDG_RUNTIME_DIR" | grep '^wayland-[0-9]*$' | head -n 1)
# sway's IPC, as sway's session hands it to the apps it starts: the app
# moves the panel against the bar through it.
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)
export WAYLAND_DISPLAY SWAYSOCK

# start_bar <position> <background> <text colour>
start_bar() {
  case $1 in
    left | right) size='"width": 40' ;;
    *) size='"height": 28' ;;
  esac
  cat >"$work/waybar.json" <<JSON
{ "layer": "top", "position": "$1", $size,
  "modules-left": [], "modules-center": ["clock"], "modules-right": ["tray"],
  "clock": {"format": "{:%H:%M}"}, "tray": {"icon-size": 20, "spacing": 8} }
JSON
  cat >"$work/waybar.css" <<CSS
* { font-family: sans-serif; font-size: 12px; }
window#waybar { background: $2; color: $3; }
#tray { padding: 4px; }
CSS
  waybar -c "$work/waybar.json" -s "$work/waybar.css" >"$work/waybar.log" 2>&1 &
  bar_pid=$!
  wait_for 20 'busctl --user status org.kde.StatusNotifierWatcher >/dev/null 2>&1' ||
    fail "waybar's tray did not come up"
  "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  # The item's connection, as the watcher lists it ("<bus name>/<path>").
  registered_item() {
    busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null | sed -n 's|.*"\([^"/]*\)/.*|\1|p'
  }
  wait_for 20 'item=$(registered_item); [ -n "$item" ]' ||
    fail "the app registered no item"
  sleep 1.5  # the bar draws the icon
}

# activate <x> <y>: what waybar sends when the icon there is clicked.
activate() {
  busctl --user call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii "$1" "$2" ||
    fail "Activate failed"
  sleep 1.5
}

start_bar top '#202124' '#ececec'
grim "$work/shot.png"
convert "$work/shot.png" -crop 160x28+864+0 +repage -scale 400% "$out/sni-tray-dark.png"
activate 1010 14
grim "$out/sni-top.png"
stop

start_bar top '#f2f2f2' '#202124'
grim "$work/shot.png"
convert "$work/shot.png" -crop 160x28+864+0 +repage -scale 400% "$out/sni-tray-light.png"
stop

start_bar bottom '#202124' '#ececec'
activate 1010 586
grim "$out/sni-bottom.png"
stop

start_bar left '#202124' '#ececec'
activate 20 580
grim "$out/sni-left.png"
stop

echo "screenshots-sway: wrote sni-tray-dark.png sni-tray-light.png sni-top.png sni-bottom.png sni-left.png to $out"
