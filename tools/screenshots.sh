#!/bin/sh
# Screenshots of Quimble as a user sees it: its icon in a tray on a private X
# server (trayer as the tray host), the panel opened by clicking the icon,
# the same panel after clicking "Pause sensing", and the box a click on
# "Update" brings up (against a feed served on loopback). Then the same app
# in a dark desktop theme (GTK's Adwaita:dark through Qt's gtk3 platform
# theme) on a dark tray. Writes PNGs to <build>/screenshots/:
#   tray.png, tray-dark.png        the icon in a light and a dark tray, zoomed 4x
#   panel-active.png               the open panel, detection active
#   picker-open.png                its sound list open, a long name of the
#                                  user's among the sounds, each shown whole
#   panel-paused.png               after flipping the switch
#   update-box.png                 the result of "Update": a newer version
#   panel-dark.png                 the panel in the dark theme
#   <host>-<dark|light>-tray.png, -menu.png, -panel.png
#                                  on xfce4-panel (top and bottom), lxqt-panel
#                                  and trayer: the icon, the right-click menu,
#                                  the open panel (e2e/app_hosts_e2e.sh)
#   waybar-<dark|light>-tray.png, -panel.png
#                                  waybar on a headless sway (as root, run
#                                  as the user quimble-sway that
#                                  tools/test.sh makes; skipped without it)
#   openbox-window.png             openbox with no tray: the panel's window
#   gnome-x11-tray.png, -menu.png, -panel.png, kde-x11-...
#                                  GNOME Shell with its AppIndicator
#                                  extension and KDE Plasma, on X11: the
#                                  icon, the shell's menu, the panel
#   kde-wayland-tray.png, -menu.png, -panel.png
#                                  KDE Plasma on kwin_wayland: the icon,
#                                  the shell's menu, the panel
#   gnome-x11-noext-window.png     GNOME Shell without the extension: the
#                                  window
#   gnome-wayland-tray.png, -menu.png, -panel.png
#                                  GNOME Shell headless on Wayland, the
#                                  app on its Xwayland: the icon, the
#                                  shell's menu, the panel against the bar
#                                  beside another app's window
#                                  (weston-flower)
#   panel-<language>.png           the panel, the panel with the sound
#                                  list open and the icon's menu (right
#                                  click), with LANGUAGE set to each of
#                                  the app's translations
#                                  (app/i18n/languages.txt)
#
#   tools/screenshots.sh [build dir, default: build]
#
# Needs Xvfb, trayer, xdotool and imagemagick, and for the hosts xfce4-panel,
# lxqt-panel, openbox, sway, waybar, grim, gnome-shell, Xwayland, weston's
# demo clients and plasmashell
# (tools/setup-debian.sh); a host
# that is not there is skipped with a line saying so. Uses a
# throwaway settings store and no audio server, so it changes nothing of
# yours; the daemon runs if the build has it.
set -eu

build=${1:-build}
app=$build/Quimble.app/Contents/MacOS/Quimble
out=$build/screenshots
[ -x "$app" ] || { echo "screenshots: no $app; build first" >&2; exit 1; }
for tool in Xvfb trayer xdotool import convert python3; do
  command -v $tool >/dev/null || { echo "screenshots: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d /tmp/quimble-shots.XXXXXX)
xvfb_pid="" tray_pid="" app_pid="" feed_pid=""
cleanup() {
  for pid in $app_pid $tray_pid $feed_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
  echo "screenshots: $*" >&2
  cat "$work/app.log" >&2 || true
  exit 1
}

. "$(dirname "$0")/../testing/xlib.sh"

shot() { import -window root "$work/root.png"; }

start_xvfb

start_tray() {
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent true --alpha 0 --tint "$1" >"$work/trayer.log" 2>&1 &
  tray_pid=$!
}
start_tray 0xdddddd

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server"
export QT_QPA_PLATFORM=xcb

# A feed on loopback announcing a newer version, for "Update".
mkdir -p "$work/feed"
cat >"$work/feed/appcast.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>Quimble</title>
    <item><title>Version 9.9.9</title>
      <enclosure url="https://downloads.example.org/quimble/releases/Quimble-9.9.9.dmg"
                 sparkle:version="9.9.9" sparkle:shortVersionString="9.9.9"/></item>
  </channel></rss>
XML
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/feed" >"$work/feed.log" 2>&1 &
feed_pid=$!
wait_for 20 'grep -q "port" "$work/feed.log"' || fail "the feed server did not start"
feed_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/feed.log" | head -n 1)
mkdir -p "$XDG_CONFIG_HOME/Quimble"
printf '[General]\nSUFeedURL=http://127.0.0.1:%s/appcast.xml\n' "$feed_port" \
  >"$XDG_CONFIG_HOME/Quimble/Quimble.conf"
# A sound of the user's with a long name, for the open sound list.
mkdir -p "$HOME/.local/share/quimble/sounds"
python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(bytes(1600)); w.close()' "$HOME/.local/share/quimble/sounds/my_neighbours_dog_at_three_in_the_morning.wav"
start_app() {
  "$app" "$@" >>"$work/app.log" 2>&1 &
  app_pid=$!
}
start_app

crop_tray() {
  left=$((ICON_X - 12)); [ $left -ge 0 ] || left=0
  convert "$work/root.png" -crop $((800 - left))x$((ICON_Y + ICON_H + 2))+$left+0 +repage -scale 400% "$1"
}
wait_for 20 find_tray_icon || fail "the icon never showed in the tray"
sleep 0.5
shot
crop_tray "$out/tray.png"

# open_panel <what>: clicks the icon until the panel is open. On a cold
# start the icon can be on screen a moment before the tray has finished
# embedding it and clicks reach it; one more click then opens it.
open_panel() {
  click_tray_icon
  if ! wait_for 5 find_panel; then
    click_tray_icon
    wait_for 10 find_panel || fail "clicking the icon opened no $1"
  fi
  sleep 0.5
}
open_panel panel
crop_panel() {
  # The panel with the tray above it and a little of the backdrop around.
  left=$((PANEL_X - 20)); [ $left -ge 0 ] || left=0
  convert "$work/root.png" -crop $((800 - left))x$((PANEL_Y + PANEL_H + 20))+$left+0 +repage "$1"
}
shot
crop_panel "$out/panel-active.png"

# The sound list open. The picker sits 165 px in and 132 px down the panel.
xdotool mousemove --window "$PANEL" 165 132 click 1
sleep 0.8
shot
convert "$work/root.png" -crop 800x$((PANEL_Y + PANEL_H + 120))+0+0 +repage "$out/picker-open.png"
xdotool key Escape
sleep 0.3

# Flip "Pause sensing": its switch sits at the right end of the first
# settings row, 16 px in from the panel's edge, below the two-line status
# row.
xdotool mousemove --window "$PANEL" $((PANEL_W - 30)) 72 click 1
wait_for 10 'grep -q "Paused: true" "$work/app.log"' || fail "the switch did not respond"
sleep 0.3
shot
crop_panel "$out/panel-paused.png"

# "Update": its footer button sits 16 px in from the left, 10 px up from
# the bottom. The result box is the other visible Quimble window.
xdotool mousemove --window "$PANEL" 40 $((PANEL_H - 17)) click 1
box_geometry() {
  for w in $(xdotool search --onlyvisible --name '^Quimble$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -ne 250 ] && [ "$WIDTH" -gt 100 ]; then
      echo "BOX=$w BX=$X BY=$Y BW=$WIDTH BH=$HEIGHT"
      return 0
    fi
  done
  return 1
}
wait_for 20 'geo=$(box_geometry)' || fail "Update brought up no box"
eval "$geo"
sleep 0.5
shot
convert "$work/root.png" -crop "$((BW + 20))x$((BH + 20))+$((BX > 10 ? BX - 10 : 0))+$((BY > 10 ? BY - 10 : 0))" \
  +repage "$out/update-box.png"

# With the box still open, clicks on the icon keep toggling the panel: the
# box blocks nothing.
toggle_check() {
  if find_panel; then
    click_tray_icon
    wait_for 10 '! find_panel' || fail "a click on the icon did not close the panel"
  else
    click_tray_icon
    wait_for 10 'find_panel' || fail "a click on the icon did not open the panel"
  fi
  sleep 0.4
}
toggle_check
toggle_check
toggle_check
xdotool key --window "$BOX" Return 2>/dev/null || true
if find_panel; then click_tray_icon; fi

# The same app in a dark desktop theme, on a dark tray.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
start_tray 0x202124
cat >"$work/dark.qss" <<'QSS'
QWidget { color: #ececec; background-color: #2b2b2d; }
QComboBox, QComboBox QAbstractItemView { background-color: #3a3a3c; }
QSS
start_app -stylesheet "$work/dark.qss"
sleep 1
wait_for 20 find_tray_icon || fail "the icon did not come to the dark tray"
sleep 0.5
shot
crop_tray "$out/tray-dark.png"
open_panel "dark panel"
shot
crop_panel "$out/panel-dark.png"

# Each translation, on the light tray again: the panel, then the icon's
# menu beside it. LANGUAGE is what desktops set for the user's language.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
start_tray 0xdddddd
for lang in $(cat "$(dirname "$0")/../app/i18n/languages.txt"); do
  LANGUAGE=$lang start_app
  sleep 1
  wait_for 20 find_tray_icon || fail "the icon did not come to the tray ($lang)"
  sleep 0.5
  open_panel "panel ($lang)"
  shot
  crop_panel "$work/panel.png"
  # The sound picker's open list: the picker is the third settings row's
  # control, at the panel's right edge.
  xdotool mousemove --window "$PANEL" $((PANEL_W - 86)) 134 click 1
  sleep 0.6
  shot
  # The list may be wider than the panel and open to its left.
  left=$((PANEL_X > 300 ? PANEL_X - 300 : 0))
  convert "$work/root.png" -crop $((800 - left))x$((PANEL_Y + PANEL_H + 20))+$left+0 +repage \
    "$work/list.png"
  xdotool key Escape
  sleep 0.3
  # Closed first (a click on the icon toggles it), then the menu.
  click_tray_icon
  wait_for 10 '! find_panel' || fail "a click on the icon did not close the panel ($lang)"
  xdotool mousemove $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2)) click 3
  sleep 0.8
  shot
  # The menu opens under the pointer, at the icon: the strip below the tray.
  convert "$work/root.png" -crop 320x120+$((ICON_X > 260 ? ICON_X - 260 : 0))+0 +repage "$work/menu.png"
  xdotool key Escape
  convert "$work/panel.png" "$work/list.png" -background '#808080' +append "$work/both.png"
  convert "$work/both.png" "$work/menu.png" -background '#808080' -gravity north -append \
    "$out/panel-$lang.png"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
done

# The real tray hosts, each on a display and session bus of its own: for
# each its bar's tray end, the right-click menu and the open panel.
kill "$app_pid" "$tray_pid" 2>/dev/null || true
QUIMBLE_SHOTS_DIR=$out "$(dirname "$0")/../e2e/app_hosts_e2e.sh" "$build/Quimble.app" ||
  fail "the tray hosts' screenshots failed"
QUIMBLE_SHOTS_DIR=$out "$(dirname "$0")/../e2e/app_hosts_e2e.sh" "$build/Quimble.app" shells ||
  fail "the desktop shells' screenshots failed"

echo "screenshots: wrote $(ls "$out" | tr '\n' ' ')to $out"
