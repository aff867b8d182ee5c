#!/bin/sh
# End to end: the real Quimble on a tray that shows icons over D-Bus
# (StatusNotifierItem), as KDE Plasma, GNOME's AppIndicator extension, Xfce
# and Waybar do. A private session bus, a watcher and host of our own
# (testing/sni_watcher.py) and a private X server:
#
#  1. the item registers, opens no new bus connections while nothing changes
#     (no polling), names a symbolic icon, and its pixmaps (16 to 48 px)
#     stand out on a black and on a white bar;
#  2. the item's menu over com.canonical.dbusmenu, as hosts read it (none
#     calls ContextMenu): "Start at Login", a check entry that writes and
#     removes the autostart entry, and "Quit";
#  3. Activate at a top-right, a bottom-right and a left-edge position opens
#     the panel wholly on screen and next to that position; Activate again
#     closes it;
#  4. a click on the icon while the panel is open (the press closes the
#     popup, then the host's Activate arrives) leaves it closed;
#  5. the watcher goes and a new one comes half a second later (a host that
#     restarts): the item registers again and no window shows; a watcher
#     gone for good: the fallback window after the app's 3 s grace; a new
#     one gets the item and the window goes;
#  6. a watcher that comes 4 s after the app gets the item within 3 s;
#  7. with both an SNI watcher and an XEmbed tray, killing the watcher leaves
#     the app with an icon or a window;
#  8. "Quit" from the item's menu quits the app;
#  9. on a bus of its own: a peer's GetGroupProperties naming one entry
#     500,000 times is refused and the app stays on the bus; the bus killed
#     and started again: one console line, and the item registers again with
#     its menu.
#
#   e2e/app_sni_e2e.sh <build>/Quimble.app
set -eu

bundle=${1:?usage: app_sni_e2e.sh <path to Quimble.app>}
app=$bundle/Contents/MacOS/Quimble
[ -x "$app" ] || { echo "app_sni_e2e: missing $app" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb xdotool openbox trayer dbus-run-session dbus-monitor convert /usr/bin/python3; do
  command -v $tool >/dev/null || { echo "app_sni_e2e: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
done

# A session bus of our own, so the test neither needs nor touches the user's.
if [ -z "${QUIMBLE_SNI_PRIVATE_BUS:-}" ]; then
  QUIMBLE_SNI_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/quimble-sni-e2e.XXXXXX)
xvfb_pid="" wm_pid="" watcher_pid="" warm_pid="" tray_pid="" app_pid="" monitor_pid="" bus_pid=""
cleanup() {
  for pid in $app_pid $monitor_pid $watcher_pid $warm_pid $tray_pid $bus_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "app_sni_e2e: FAIL: $*" >&2
  echo "--- app" >&2
  cat "$work/app.log" >&2 || true
  echo "--- watcher" >&2
  cat "$work/watcher.log" >&2 || true
  exit 1
}

. "$root/testing/xlib.sh"
start_xvfb
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server" QT_QPA_PLATFORM=xcb
unset QUIMBLE_SPU_REPORTS WAYLAND_DISPLAY
sni() { (cd "$root" && /usr/bin/python3 -m testing.sni_watcher "$@"); }

start_watcher() {
  (cd "$root" && exec /usr/bin/python3 -m testing.sni_watcher serve "$work/watcher.log") \
    >>"$work/watcher.err" 2>&1 &
  watcher_pid=$!
  wait_for 10 watcher_owned || fail "the watcher did not start"
}
# warm_watcher: starts a watcher that connects and waits, so that
# take_name gives it the name within milliseconds: a tray back "at once"
# then means at once, also on a loaded machine where Python's start-up
# alone can take seconds.
warm_watcher() {
  rm -f "$work/watcher.log.ready"
  (cd "$root" && exec /usr/bin/python3 -m testing.sni_watcher serve "$work/watcher.log" --on-signal) \
    >>"$work/watcher.err" 2>&1 &
  warm_pid=$!
  wait_for 20 '[ -e "$work/watcher.log.ready" ]' || fail "the waiting watcher did not start"
}
take_name() {
  kill -USR1 "$warm_pid"
  watcher_pid=$warm_pid
  warm_pid=""
  wait_for 10 watcher_owned || fail "the waiting watcher did not take the name"
}
watcher_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q 'boolean true'
}
stop_watcher() {
  kill "$watcher_pid"
  wait "$watcher_pid" 2>/dev/null || true
  watcher_pid=""
  wait_for 10 '! watcher_owned' || fail "the watcher did not go"
}
registrations() { cat "$work/watcher.log" 2>/dev/null | grep -c '^registered'; }
start_app() {
  "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
}
stop_app() {
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
# The fallback window: Quimble's visible, decorated top-level panel.
fallback_window() {
  for w in $(xdotool search --onlyvisible --name '^Quimble$' 2>/dev/null); do
    [ -n "$(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null | grep '=')" ] && return 0
  done
  return 1
}
# The open popup: the visible 250-pixel-wide Quimble window that has no
# frame; sets PX, PY, PW, PH.
popup_open() {
  for w in $(xdotool search --onlyvisible --name '^Quimble$' 2>/dev/null); do
    [ -n "$(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null | grep '=')" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 250 ]; then
      PX=$X PY=$Y PW=$WIDTH PH=$HEIGHT
      return 0
    fi
  done
  return 1
}

# --- 1. The item registers; its icon.
start_watcher
start_app
wait_for 20 '[ "$(registrations)" -ge 1 ]' || fail "the item never registered with the watcher"
# Following the tray takes no polling: no new bus connections while nothing
# changes.
dbus-monitor "type='method_call',member='Hello'" >"$work/hello.log" 2>&1 &
monitor_pid=$!
sleep 10
hellos=$(grep -c 'member=Hello' "$work/hello.log" || true)
kill "$monitor_pid"
monitor_pid=""
[ "$hellos" -le 1 ] || fail "the app opened $hellos bus connections in 10 s with nothing changing"
sni icon "$work/icon" >"$work/icon.txt" || fail "the item's icon could not be read"
[ "$(cat "$work/icon/name")" = io.github.quimble.Quimble-symbolic ] ||
  fail "the item names the icon '$(cat "$work/icon/name")', not io.github.quimble.Quimble-symbolic"
for size in 16 22 24 32 48; do
  line=$(grep "^${size}x${size} " "$work/icon.txt") || fail "no ${size}x${size} pixmap: $(cat "$work/icon.txt")"
  black=$(echo "$line" | sed 's/.*on-black=\([0-9]*\).*/\1/')
  white=$(echo "$line" | sed 's/.*on-white=\([0-9]*\).*/\1/')
  # A fifth of the pixels would be a bold glyph; an eighth still reads.
  need=$((size * size / 8))
  [ "$black" -ge "$need" ] || fail "the ${size} px icon is all but invisible on a black bar: $line"
  [ "$white" -ge "$need" ] || fail "the ${size} px icon is all but invisible on a white bar: $line"
done
echo "app_sni_e2e: the item registers; no polling; a symbolic icon name and 16-48 px pixmaps that show on black and white"

# --- 2. The menu, as a host reads it from the item's Menu object.
autostart_entry=$XDG_CONFIG_HOME/autostart/io.github.quimble.Quimble.desktop
sni menu >"$work/menu.txt" 2>&1 || fail "the item's menu could not be read: $(cat "$work/menu.txt")"
grep -q ' standard enabled checkmark:0 Start at Login$' "$work/menu.txt" ||
  fail "no unticked \"Start at Login\" check entry in the item's menu: $(cat "$work/menu.txt")"
grep -q ' standard enabled - Quit$' "$work/menu.txt" || fail "no \"Quit\" in the item's menu: $(cat "$work/menu.txt")"
sni menu-click "Start at Login" || fail "the menu took no click on \"Start at Login\""
wait_for 5 '[ -f "$autostart_entry" ]' || fail "\"Start at Login\" from the item's menu wrote no autostart entry"
wait_for 5 'sni menu | grep -q " checkmark:1 Start at Login$"' ||
  fail "after the click the menu does not show \"Start at Login\" ticked: $(sni menu 2>&1)"
sni menu-click "Start at Login"
wait_for 5 '[ ! -f "$autostart_entry" ]' || fail "a second click on \"Start at Login\" left the autostart entry"
echo "app_sni_e2e: the item's menu (dbusmenu) has \"Start at Login\", which writes and removes the entry, and \"Quit\""

# --- 3. Activate at a top-right, a bottom-right and a left-edge position.
# "next to": no point of the panel further than this from the click, along
# the axis across the bar.
for at in "790 10" "790 590" "6 300"; do
  set -- $at
  sni activate "$1" "$2"
  wait_for 10 popup_open || fail "Activate($1, $2) opened no panel"
  [ "$PX" -ge 0 ] && [ "$PY" -ge 0 ] && [ $((PX + PW)) -le 800 ] && [ $((PY + PH)) -le 600 ] ||
    fail "Activate($1, $2): the panel at ${PW}x${PH}+${PX}+${PY} is not wholly on the 800x600 screen"
  dx=0 dy=0
  [ "$1" -lt "$PX" ] && dx=$((PX - $1))
  [ "$1" -gt $((PX + PW)) ] && dx=$(($1 - PX - PW))
  [ "$2" -lt "$PY" ] && dy=$((PY - $2))
  [ "$2" -gt $((PY + PH)) ] && dy=$(($2 - PY - PH))
  [ "$dx" -le 40 ] && [ "$dy" -le 40 ] ||
    fail "Activate($1, $2): the panel at ${PW}x${PH}+${PX}+${PY} is not next to the click"
  sleep 0.6
  sni activate "$1" "$2"
  wait_for 10 '! popup_open' || fail "a second Activate($1, $2) did not close the panel"
  sleep 0.6
done
echo "app_sni_e2e: Activate top right, bottom right and at the left edge: the panel on screen, next to the click"

# --- 4. A click on the icon while the panel is open closes it. The host
# sees press and release on its icon and then calls Activate; the press
# has already closed the popup.
sni activate 790 10
wait_for 10 popup_open || fail "Activate opened no panel"
sleep 0.6
sni click 790 10
sleep 1
popup_open && fail "a click on the icon while the panel was open left it open (it reopened)"
# The next click opens it again.
sni activate 790 10
wait_for 10 popup_open || fail "a click after the panel closed did not open it"
sleep 0.6
sni activate 790 10
wait_for 10 '! popup_open' || fail "Activate did not close the panel"
echo "app_sni_e2e: a click on the icon closes the open panel"

# --- 5. The watcher goes, and comes back: at once (a host that restarts)
# the item goes to the new one with no window meanwhile; after the app's
# grace of 3 s the window shows, and goes again when a new one comes.
warm_watcher
stop_watcher
sleep 0.5
before=$(registrations)
take_name
wait_for 3 '[ "$(registrations)" -gt "$before" ]' || fail "the item did not register with a watcher back at once"
sleep 3
fallback_window && fail "a watcher that came back within half a second still brought the window"
grep -q 'went away' "$work/app.log" && fail "a watcher that came back within half a second still switched to the window"
stop_watcher
wait_for 5 fallback_window || fail "the watcher went for good and no window showed within 5 s"
before=$(registrations)
start_watcher
wait_for 3 '[ "$(registrations)" -gt "$before" ]' || fail "the item did not register with a new watcher"
wait_for 3 '! fallback_window' || fail "the window stayed after the item went into the new tray"
stop_app
stop_watcher
echo "app_sni_e2e: a watcher back within half a second gets the item with no window; one gone for good leaves the window; a new one gets the item"

# --- 6. A watcher that comes 4 s after the app.
: >"$work/watcher.log"
start_app
sleep 4
wait_for 5 fallback_window || fail "with no tray the app showed no window"
start_watcher
wait_for 3 '[ "$(registrations)" -ge 1 ]' || fail "a watcher that came 4 s late did not get the item within 3 s"
wait_for 3 '! fallback_window' || fail "the window stayed after the item went into a late tray"
stop_app
stop_watcher
echo "app_sni_e2e: a watcher 4 s late gets the item"

# --- 7. An SNI watcher and an XEmbed tray at once.
: >"$work/watcher.log"
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
tray_pid=$!
start_watcher
sleep 1
start_app
wait_for 20 '[ "$(registrations)" -ge 1 ]' || fail "with both trays the item never registered"
sleep 1
# The icon docked in the XEmbed tray: Quimble's small window inside trayer.
icon_docked() {
  for w in $(xdotool search --onlyvisible --class Quimble 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -le 32 ] && [ "$HEIGHT" -le 32 ] && [ "$WIDTH" -gt 10 ] && return 0
  done
  return 1
}
stop_watcher
wait_for 1 'fallback_window || icon_docked' ||
  fail "the SNI watcher went while an XEmbed tray ran: neither an icon nor a window"
stop_app
echo "app_sni_e2e: with both kinds of tray, the watcher going leaves an icon or a window"

# --- 8. "Quit" from the item's menu.
: >"$work/watcher.log"
start_watcher
start_app
wait_for 20 '[ "$(registrations)" -ge 1 ]' || fail "the item never registered for the Quit check"
sni menu-click Quit || fail "the menu took no click on \"Quit\""
app_quits "\"Quit\" from the item's menu"
stop_watcher
echo "app_sni_e2e: \"Quit\" from the item's menu quits"

# --- 9. A hostile peer, and a bus that goes and comes back: a bus of our
# own, which can be killed and started again at the same address.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
start_bus() {
  dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" 2>/dev/null &
  bus_pid=$!
  wait_for 10 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1' ||
    fail "the private bus did not start"
}
: >"$work/watcher.log"
: >"$work/app.log"
start_bus
start_watcher
start_app
wait_for 20 '[ "$(registrations)" -ge 1 ]' || fail "the item never registered on the private bus"
flood=$(sni menu-flood "Start at Login" 500000 2>&1)
[ "$flood" = org.freedesktop.DBus.Error.LimitsExceeded ] ||
  fail "a GetGroupProperties of 500,000 ids got: $flood"
sni menu | grep -q ' Quit$' || fail "after the hostile call the menu does not answer: $(sni menu 2>&1)"
grep -q "session bus" "$work/app.log" && fail "the hostile call took the app off the bus"
before=$(registrations)
kill "$bus_pid"
wait "$bus_pid" 2>/dev/null || true
kill "$watcher_pid" 2>/dev/null || true
wait "$watcher_pid" 2>/dev/null || true
watcher_pid=""
rm -f "$work/bus"
wait_for 5 'grep -q "Lost the connection to the session bus" "$work/app.log"' ||
  fail "the app did not say it lost the bus"
sleep 1.5  # a try to connect again fails meanwhile
start_bus
start_watcher
wait_for 10 '[ "$(registrations)" -gt "$before" ]' || fail "the item did not register again on the restarted bus"
sni menu | grep -q ' Quit$' || fail "the item's menu is not back on the restarted bus: $(sni menu 2>&1)"
wait_for 3 '! fallback_window' || fail "the window stayed after the item went back into the tray"
[ "$(grep -c "session bus" "$work/app.log")" -eq 1 ] || fail "the loss of the bus was not said exactly once"
stop_app
echo "app_sni_e2e: a hostile group call is refused; a bus that goes and comes back gets the item and its menu again"
