#!/bin/sh
# End to end: the panel as assistive technology sees it. Runs the real app on
# a private X server with a tray, on a private D-Bus session with its own
# AT-SPI bus, opens the panel from the icon (a popup) and checks the AT-SPI
# tree with testing/atspi_dump.py (pyatspi).
#
#   e2e/app_accessibility_e2e.sh <build>/Quimble.app
set -eu

bundle=${1:?usage: app_accessibility_e2e.sh <path to Quimble.app>}
app=$bundle/Contents/MacOS/Quimble
[ -x "$app" ] || { echo "app_accessibility_e2e: missing $app" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
# pyatspi is a Debian package: use Debian's interpreter, whatever python3 is first on PATH.
for tool in Xvfb xdotool trayer dbus-run-session /usr/bin/python3; do
  command -v $tool >/dev/null || { echo "app_accessibility_e2e: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "app_accessibility_e2e: needs python3-pyatspi (tools/setup-debian.sh)" >&2; exit 1; }

# A session bus of our own, so the test neither needs nor touches the user's.
if [ -z "${QUIMBLE_A11Y_PRIVATE_BUS:-}" ]; then
  QUIMBLE_A11Y_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/quimble-a11y-e2e.XXXXXX)
xvfb_pid="" tray_pid="" app_pid=""
cleanup() {
  for pid in $app_pid $tray_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "app_accessibility_e2e: FAIL: $*" >&2
  cat "$work/app.log" >&2 || true
  exit 1
}

. "$root/testing/xlib.sh"
start_xvfb
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
tray_pid=$!
# The tray up before the app, which otherwise shows its window after 3 s: on
# a loaded machine trayer took longer than that to come.
wait_for 20 '[ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ]' || {
  cat "$work/trayer.log" >&2
  fail "trayer did not start"
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server" QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
unset QUIMBLE_SPU_REPORTS
"$app" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for 20 find_tray_icon || fail "the icon never showed in the tray"
sleep 1
find_tray_icon
click_tray_icon
if ! wait_for 5 find_panel; then
  sleep 0.6
  click_tray_icon
  wait_for 10 find_panel || fail "a click on the icon opened no panel"
fi

cd "$root"
/usr/bin/python3 -m testing.atspi_dump || fail "the accessibility tree is not what a screen reader needs"
echo "app_accessibility_e2e: the open panel is in the AT-SPI tree, the slider reads 0.1-2.0, labels linked"
