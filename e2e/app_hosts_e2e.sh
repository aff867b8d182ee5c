#!/bin/sh
# End to end: the real Quimble on the real tray hosts of Debian, each on a
# private X server and session bus of its own:
#   xfce4-panel (systray plugin: StatusNotifierItem and XEmbed), bar at the
#     top and at the bottom, dark and light;
#   lxqt-panel (status notifier plugin), dark and light;
#   trayer (XEmbed), dark and light tint;
#   openbox with no tray at all (the case openbox-window);
#   waybar on a headless sway, dark and light (sway does not run as root:
#     as root these run as the throwaway user quimble-sway, which
#     tools/test.sh makes, or as QUIMBLE_SWAY_USER).
# waybar's headless seat has no pointer, so there the menu is read and
# clicked over dbusmenu as waybar does, and the panel opened by Activate.
# The desktops' own shells (the cases "shells" names), on a 1024x768 X
# server: GNOME Shell with the AppIndicator extension (a click shows the
# menu, whose first entry "Open Quimble" opens the panel) and without it
# (the window), KDE Plasma on kwin_x11 with kded5's watcher, and on
# kwin_wayland (kde-wayland: clicks from a client of KWin's fake-input
# protocol, e2e/kwin_fake_input.cc); each also
# closes the panel by a click elsewhere and on the icon, restarts the shell
# (no window may show meanwhile) and checks that Quit ends the daemon too.
# gnome-wayland: GNOME Shell headless on Wayland with its Xwayland, seen
# and driven through a shell extension of the test's own
# (testing/gnome-shell-test-extension); the app runs as a session's app
# would and takes the Xwayland, and the case also checks that the panel
# has the focus, that a click on another app's window (weston-flower, a
# Wayland one) closes it, that Alt+Tab does not offer it and that the
# shell names it by the desktop entry; its "restart" is the shell turning
# the extension off and on, as around a locked screen.
# For each, from the host's own screenshot:
#   - the icon's contrast against the bar around it is at least 3:1;
#   - a right click on the icon brings up a menu with "Start at Login" and
#     "Quit" (a StatusNotifier host also asked the item's dbusmenu object for
#     them), and a click on "Start at Login" there writes the autostart entry;
#   - a click on the icon opens the panel with no title bar, wholly on
#     screen, against the bar and next to the icon;
#   - "Quit" from that menu quits the app.
# With no tray, the panel's window offers neither maximising nor resizing.
# A host that is not installed, or does not start, is a skipped case with a
# line saying so, never a pass.
#
#   e2e/app_hosts_e2e.sh <build>/Quimble.app [case ...]
#
# Cases: xfce-top-dark xfce-top-light xfce-bottom-dark xfce-bottom-light
# lxqt-dark lxqt-light trayer-dark trayer-light openbox-window waybar-dark
# waybar-light (all by default); "shells": gnome-x11 gnome-x11-noext
# kde-x11 kde-wayland gnome-wayland. With
# QUIMBLE_SHOTS_DIR set, each case leaves its screenshots there:
# <case>-tray.png (the bar's tray end, zoomed 4x), <case>-menu.png and
# <case>-panel.png; openbox-window.png.
set -eu

bundle=${1:?usage: app_hosts_e2e.sh <path to Quimble.app> [case ...]}
shift
app=$(cd "$(dirname "$bundle/Contents/MacOS/Quimble")" && pwd)/Quimble
[ -x "$app" ] || { echo "app_hosts_e2e: missing $app" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
all_cases="xfce-top-dark xfce-top-light xfce-bottom-dark xfce-bottom-light lxqt-dark lxqt-light trayer-dark trayer-light openbox-window waybar-dark waybar-light"
shell_cases="gnome-x11 gnome-x11-noext kde-x11 kde-wayland gnome-wayland"

if [ "${QUIMBLE_HOST_CASE:-}" = "" ]; then
  for tool in Xvfb xdotool xprop openbox dbus-run-session dbus-monitor convert import /usr/bin/python3; do
    command -v $tool >/dev/null || { echo "app_hosts_e2e: needs $tool (tools/setup-debian.sh)" >&2; exit 1; }
  done
  passed=0 failed=0 skipped=0
  verdicts=$(mktemp -d /tmp/quimble-hosts-verdicts.XXXXXX)
  # A case run as another user leaves its verdict here too.
  chmod 1777 "$verdicts"
  export QUIMBLE_HOST_VERDICTS=$verdicts
  cases=${*:-$all_cases}
  [ "$cases" != shells ] || cases=$shell_cases
  for case in $cases; do
    # Each case on a session bus of its own; it leaves its verdict in a file.
    started=$(date +%s)
    QUIMBLE_HOST_CASE=$case dbus-run-session -- "$0" "$bundle" 2>&1 | grep -v '^dbus-daemon' || true
    verdict=$(cat "$verdicts/$case" 2>/dev/null || echo fail)
    # The desktops' own shells start a whole session each and, on a loaded
    # machine (two cores, tests side by side), now and then lose an icon
    # they had drawn; a bar may never reserve its room (xfce4-panel under
    # ASan with tests side by side). Such a case runs once
    # more; its first failure stays in the log above, and a second one fails.
    rerun=""
    [ ! -e "$verdicts/$case.no-room" ] || rerun=yes
    case " $shell_cases " in *" $case "*) rerun=yes ;; esac
    case $rerun in
      yes)
        if [ "$verdict" = fail ]; then
          rm -f "$verdicts/$case.no-room"
          echo "app_hosts_e2e: $case: NOTE: failed once; running it again"
          QUIMBLE_HOST_CASE=$case dbus-run-session -- "$0" "$bundle" 2>&1 | grep -v '^dbus-daemon' || true
          verdict=$(cat "$verdicts/$case" 2>/dev/null || echo fail)
        fi
        ;;
    esac
    echo "app_hosts_e2e: $case: $verdict in $(($(date +%s) - started)) s"
    case $verdict in
      pass) passed=$((passed + 1)) ;;
      skip) skipped=$((skipped + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
  done
  rm -rf "$verdicts"
  echo "app_hosts_e2e: $passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
  exit
fi

case=$QUIMBLE_HOST_CASE
verdict_file=$QUIMBLE_HOST_VERDICTS/$case
echo fail >"$verdict_file"
work=$(mktemp -d /tmp/quimble-hosts-e2e.XXXXXX)
xvfb_pid="" wm_pid="" host_pid="" app_pid="" monitor_pid=""
# The processes on the case's own session bus, which it started or the bus
# started for it (a shell's helpers): they would hold the bus's output open.
bus_clients() {
  for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.ListNames 2>/dev/null | sed -n 's/.*string ":\(.*\)"/:\1/p'); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:"$name" 2>/dev/null | sed -n 's/.*uint32 //p'
  done | sort -u | grep -vx "$$"
}
own_bus_clients=false
cleanup() {
  helpers=""
  [ "$own_bus_clients" = false ] || helpers=$(bus_clients)
  for pid in $app_pid $monitor_pid $host_pid $wm_pid $xvfb_pid $helpers; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "app_hosts_e2e: FAIL: $case: $*" >&2
  # What the screen showed then.
  if [ -n "$shots" ] && command -v shot >/dev/null; then
    shot 2>/dev/null && keep "$work/root.png" fail
    [ ! -f "$work/before.png" ] || keep "$work/before.png" fail-before
  fi
  for log in app host; do
    echo "--- $log" >&2
    tail -n 15 "$work/$log.log" >&2 2>/dev/null || true
  done
  exit 1
}
skip() {
  echo "app_hosts_e2e: SKIP: $case: $*"
  echo skip >"$verdict_file"
  exit 0
}
shots=${QUIMBLE_SHOTS_DIR:-}
keep() { [ -z "$shots" ] || { mkdir -p "$shots" && cp "$1" "$shots/$case${2:+-$2}.png"; }; }

. "$root/testing/xlib.sh"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$work/no-pulse-server" QT_QPA_PLATFORM=xcb
unset QUIMBLE_SPU_REPORTS WAYLAND_DISPLAY
autostart_entry=$XDG_CONFIG_HOME/autostart/io.github.quimble.Quimble.desktop

# The bar: where it lies on the 800x600 screen (BAR_X BAR_Y BAR_W BAR_H)
# and which stretch of it holds the tray (TRAY_X ... ), set by each host.
theme=${case##*-}
dark=false
[ "$theme" = dark ] && dark=true
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-application-prefer-dark-theme=%s\n' "$dark" >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

start_xfce() {
  command -v xfce4-panel >/dev/null || skip "xfce4-panel is not installed (tools/setup-debian.sh)"
  xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -n 1)
  [ -n "$xfconfd" ] || skip "xfconfd is not installed"
  edge=$1  # top or bottom
  position="p=6;x=400;y=0"
  BAR_Y=0
  if [ "$edge" = bottom ]; then
    position="p=10;x=400;y=600"
    BAR_Y=572
  fi
  BAR_X=0 BAR_W=800 BAR_H=28
  TRAY_X=600 TRAY_W=200
  conf=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
  mkdir -p "$conf"
  cat >"$conf/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="$dark"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="$position"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="0"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
  # Its settings daemon, started here so that it reads this folder rather
  # than the one the bus would start it with.
  "$xfconfd" >"$work/xfconfd.log" 2>&1 &
  xfconfd_pid=$!
  wm_pid="$wm_pid $xfconfd_pid"
  wait_for 10 'bus_owned org.xfce.Xfconf' || skip "xfconfd did not start"
  xfce4-panel --disable-wm-check >"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 20 'bus_owned org.kde.StatusNotifierWatcher' || skip "xfce4-panel's tray did not come up"
  sni_host=true
}

start_lxqt() {
  command -v lxqt-panel >/dev/null || skip "lxqt-panel is not installed (tools/setup-debian.sh)"
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  printf '[General]\ntheme=%s\nicon_theme=hicolor\n' "$theme" >"$XDG_CONFIG_HOME/lxqt/lxqt.conf"
  cat >"$XDG_CONFIG_HOME/lxqt/panel.conf" <<CONF
[General]
__userfile__=true
panels=panel1

[panel1]
plugins=spacer,statusnotifier
position=Top
panelSize=28
iconSize=22
desktop=0
alignment=-1
width=100
width-percent=true

[spacer]
type=spacer
expandable=true

[statusnotifier]
type=statusnotifier
CONF
  BAR_X=0 BAR_Y=0 BAR_W=800 BAR_H=28
  # Right of the plugin's handle.
  TRAY_X=772 TRAY_W=28
  lxqt-panel >"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 20 'bus_owned org.kde.StatusNotifierWatcher' || skip "lxqt-panel's status notifier did not come up"
  sni_host=true
}

start_trayer() {
  command -v trayer >/dev/null || skip "trayer is not installed (tools/setup-debian.sh)"
  tint=0xdddddd
  [ "$theme" = dark ] && tint=0x202124
  # As a bar at the top of a desktop is set up: it reserves its space.
  trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
    --SetPartialStrut true --transparent true --alpha 0 --tint $tint >"$work/host.log" 2>&1 &
  host_pid=$!
  BAR_X=0 BAR_Y=0 BAR_W=800 BAR_H=28
  wait_for 10 'tray_window=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -n 1); [ -n "$tray_window" ]' ||
    skip "trayer did not start"
  sni_host=false
}
# trayer is as wide as its icons: the bar is its window.
trayer_box() {
  eval "$(xdotool getwindowgeometry --shell "$tray_window")"
  TRAY_X=$X TRAY_W=$WIDTH
}

bus_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:"$1" 2>/dev/null | grep -q 'boolean true'
}

# waybar on a headless sway: the icon on the bar, the menu over dbusmenu,
# the panel without decorations, "Quit".
waybar_case() {
  for tool in sway waybar grim busctl; do
    command -v $tool >/dev/null || skip "$tool is not installed (tools/setup-debian.sh)"
  done
  if [ "$(id -u)" -eq 0 ]; then
    # tools/test.sh makes this user when it runs as root.
    user=${QUIMBLE_SWAY_USER:-quimble-sway}
    id "$user" >/dev/null 2>&1 ||
      skip "sway does not run as root and there is no user $user to run it (tools/test.sh makes one; or set QUIMBLE_SWAY_USER)"
    rm -f "$verdict_file"
    # The case runs from a copy of the script, its helpers and the bundle,
    # since the tree may lie where that user cannot read (a clone in
    # /root); the screenshots come back through a folder of its own.
    stage=$work/stage
    mkdir -p "$stage/e2e" "$stage/shots"
    cp "$0" "$stage/e2e/"
    cp -R "$root/testing" "$stage/"
    cp -R "$bundle" "$stage/Quimble.app"
    chmod -R a+rX "$stage" && chmod 1777 "$work" "$stage/shots"
    # Its own home, runtime folder and session bus: nothing of root's
    # carries over.
    install -d -m 700 -o "$user" "$stage/home" "$stage/home/run"
    runuser -u "$user" -- env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u DBUS_SESSION_BUS_ADDRESS \
      HOME="$stage/home" XDG_RUNTIME_DIR="$stage/home/run" QUIMBLE_HOST_CASE="$case" \
      QUIMBLE_HOST_VERDICTS="$QUIMBLE_HOST_VERDICTS" QUIMBLE_SHOTS_DIR="${shots:+$stage/shots}" \
      dbus-run-session -- "$stage/e2e/$(basename "$0")" "$stage/Quimble.app" || true
    [ -z "$shots" ] || { mkdir -p "$shots" && cp "$stage/shots"/*.png "$shots"/ 2>/dev/null || true; }
    exit 0
  fi
  export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 QT_QPA_PLATFORM=wayland
  unset DISPLAY
  printf 'output HEADLESS-1 resolution 1024x600 bg #3b6ea5 solid_color\n' >"$work/sway.conf"
  sway -c "$work/sway.conf" >"$work/host.log" 2>&1 &
  wm_pid=$!
  wait_for 20 'ls "$XDG_RUNTIME_DIR" | grep -q "^wayland-[0-9]*$"' || skip "sway did not start"
  WAYLAND_DISPLAY=$(ls "$XDG_RUNTIME_DIR" | grep '^wayland-[0-9]*$' | head -n 1)
  export WAYLAND_DISPLAY
  bar=#f2f2f2 text=#202124
  [ "$theme" = dark ] && bar=#202124 text=#ececec
  printf '{ "layer": "top", "position": "top", "height": 28, "modules-right": ["tray"],\n  "tray": {"icon-size": 20} }\n' \
    >"$work/waybar.json"
  printf '* { font-size: 12px; }\nwindow#waybar { background: %s; color: %s; }\n' "$bar" "$text" >"$work/waybar.css"
  waybar -c "$work/waybar.json" -s "$work/waybar.css" >>"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 20 'bus_owned org.kde.StatusNotifierWatcher' || skip "waybar's tray did not come up"
  # What waybar asks of the item's menu, and what it is told.
  dbus-monitor "interface='com.canonical.dbusmenu'" "type='method_return'" >"$work/menu-bus.log" 2>&1 &
  monitor_pid=$!
  # sway's IPC, as sway's own session hands it to the apps it starts: the
  # app moves the panel against the bar through it.
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -n "$SWAYSOCK" ] || fail "sway made no IPC socket"
  export SWAYSOCK
  # Under ASan, leaks are checked on the app's own allocations, not on what
  # Qt's Wayland plugin leaves at exit.
  WAYLAND_DEBUG=client LSAN_OPTIONS="suppressions=$root/testing/qt-wayland.lsan:fast_unwind_on_malloc=0:print_suppressions=0" \
    "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  # The item's connection, as the watcher lists it ("<bus name>/<path>").
  registered_item() {
    busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null | sed -n 's|.*"\([^"/]*\)/.*|\1|p'
  }
  wait_for 20 'item=$(registered_item); [ -n "$item" ]' ||
    fail "the app registered no item"
  found() {
    grim "$work/root.png" 2>/dev/null || return 1
    m=$(cd "$root" && /usr/bin/python3 -m testing.bar_contrast "$work/root.png" 900 1 124 26) || return 1
  }
  wait_for 20 found || fail "no icon showed on the bar: $m"
  sleep 1.5
  found || fail "the icon went from the bar: $m"
  echo "app_hosts_e2e: $case: $m"
  convert "$work/root.png" -crop 124x28+900+0 +repage -scale 400% "$work/tray.png"
  keep "$work/tray.png" tray
  contrast=$(echo "$m" | sed 's/.*contrast=\([0-9.]*\).*/\1/')
  awk "BEGIN { exit !($contrast >= 3) }" || fail "the icon's contrast on the bar is $contrast:1, under 3:1 ($m)"

  # waybar reads the menu when the item comes, to draw it on a right click.
  wait_for 10 'grep -q "\"Start at Login\"" "$work/menu-bus.log" && grep -q "\"Quit\"" "$work/menu-bus.log"' ||
    fail "waybar did not get \"Start at Login\" and \"Quit\" from the item's menu"
  sni() { (cd "$root" && /usr/bin/python3 -m testing.sni_watcher "$@"); }
  sni menu >"$work/menu.txt" 2>&1 || fail "the item's menu could not be read: $(cat "$work/menu.txt")"
  grep -q ' checkmark:0 Start at Login$' "$work/menu.txt" && grep -q ' Quit$' "$work/menu.txt" ||
    fail "the item's menu lacks \"Start at Login\" or \"Quit\": $(cat "$work/menu.txt")"
  sni menu-click "Start at Login"
  wait_for 10 '[ -f "$autostart_entry" ]' || fail "\"Start at Login\" from the menu wrote no autostart entry"
  echo "app_hosts_e2e: $case: waybar has the menu: \"Start at Login\", which works, and \"Quit\""

  # Where waybar says a click on the icon was: the icon's middle.
  eval "$(echo "$m" | sed -n 's/.*icon=\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\).*/IW=\1 IH=\2 IX=\3 IY=\4/p')"
  cx=$((IX + IW / 2)) cy=$((IY + IH / 2))
  busctl --user call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii $cx $cy ||
    fail "Activate failed"
  wait_for 10 'grep -q "xdg_toplevel@[0-9]*\.configure" "$work/app.log"' || fail "Activate opened no panel"
  sleep 1
  grim "$work/root.png"
  keep "$work/root.png" panel
  geometry=$(grep -o 'xdg_surface@[0-9]*\.set_window_geometry([^)]*)' "$work/app.log" | tail -n 1)
  case $geometry in
    *"(0, 0, 250, "*) ;;
    *) fail "the panel is drawn with decorations: $geometry" ;;
  esac
  # Where sway put it: what differs from the desktop's colour below the bar.
  place=$(convert "$work/root.png" -crop 1024x572+0+28 +repage -fuzz 1% -trim -format '%w %h %X %Y' info:)
  set -- $place
  PANEL_W=$1 PANEL_H=$2 PANEL_X=${3#+} PANEL_Y=$((${4#+} + 28))
  [ "$PANEL_W" -eq 250 ] && [ $((PANEL_X + PANEL_W)) -le 1024 ] && [ $((PANEL_Y + PANEL_H)) -le 600 ] ||
    fail "the panel at ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y} is not wholly on screen"
  # Against the bar, over the icon's column: sway moved it there.
  gap=$((PANEL_Y - 28))
  [ "$gap" -ge -1 ] && [ "$gap" -le 8 ] && [ "$PANEL_X" -le "$cx" ] && [ "$cx" -lt $((PANEL_X + PANEL_W)) ] ||
    fail "the panel at ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y} is not against the bar over the icon at x=$cx ($gap px off the bar)"
  echo "app_hosts_e2e: $case: Activate at the icon (x=$cx) opens the panel without decorations, ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y}, $gap px from the bar"
  # waybar keeps no focus when its icon is clicked: a second Activate
  # closes the panel, and one soon after opens it again.
  toplevels() { grep -c "xdg_surface@[0-9]*\.get_toplevel\|xdg_toplevel@[0-9]*\.destroy" "$work/app.log" || true; }
  seen=$(toplevels)
  busctl --user call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii $cx $cy ||
    fail "Activate failed"
  wait_for 5 '[ "$(toplevels)" -gt "$seen" ]' || fail "a second Activate left the panel open"
  seen=$(toplevels)
  busctl --user call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii $cx $cy ||
    fail "Activate failed"
  wait_for 5 '[ "$(toplevels)" -gt "$seen" ]' ||
    fail "Activate right after the one that closed the panel did not open it"
  echo "app_hosts_e2e: $case: a second Activate closes it, and one right after opens it again"
  sleep 0.5
  # The focus going elsewhere (another workspace) closes it.
  closed=$(grep -c 'xdg_toplevel@[0-9]*\.destroy' "$work/app.log" || true)
  swaymsg workspace 2 >/dev/null || fail "swaymsg could not switch the workspace"
  wait_for 5 '[ "$(grep -c "xdg_toplevel@[0-9]*\.destroy" "$work/app.log")" -gt "$closed" ]' ||
    fail "the panel stayed open when the focus went to another workspace"
  swaymsg workspace 1 >/dev/null
  echo "app_hosts_e2e: $case: the focus going to another workspace closes it"

  sni menu-click Quit
  app_quits "\"Quit\" from the menu"
  echo "app_hosts_e2e: $case: \"Quit\" from the menu quits"
  echo pass >"$verdict_file"
  exit 0
}
case $case in
  waybar-*) waybar_case ;;
esac

# --- The desktops' own shells, GNOME Shell and KDE Plasma, on a 1024x768
# X server. Their bars are not windows of their own that the test can ask
# for the tray's place, so the icon is what changed on the bar when the app
# came, and a shell's menu (GNOME draws it inside its own window) is what
# changed below the bar when it was opened.
SW=1024 SH=768
screen_sum() { convert "$1" -depth 8 rgb:- | md5sum; }
# Where the bar lies, from the room it takes from the work area.
bar_from_workarea() {
  # shellcheck disable=SC2046
  set -- $(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  [ $# -ge 4 ] || return 1
  if [ "$2" -gt 0 ]; then
    BAR_Y=0 BAR_H=$2
  elif [ $(($2 + $4)) -lt $SH ]; then
    BAR_Y=$(($2 + $4)) BAR_H=$((SH - $2 - $4))
  else
    return 1
  fi
}
# The screen as the host has finished drawing it: the same in two shots.
screen_settled() {
  shot
  now=$(screen_sum "$work/root.png")
  [ "$now" = "${bar_last:-}" ] && cp "$work/root.png" "$work/before.png" && return 0
  bar_last=$now
  sleep 0.3
  return 1
}
# bar_still <seconds>: the screen settled (before.png), and still the same
# <seconds> later: a shell's tray loads items of its own (Plasma's input
# method one) a while after its bar shows, and one that came after
# before.png would be taken for the app's icon. A clock's minute may turn
# meanwhile: then it looks again.
bar_still() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    bar_last=""
    within 20 screen_settled || return 1
    still=$(screen_sum "$work/before.png")
    sleep "$1"
    shot
    [ "$(screen_sum "$work/root.png")" = "$still" ] && return 0
  done
  return 1
}
# diff_box <before> <after> <x> <y> <w> <h>: the box of what differs in that
# stretch, as "w h x y" in screen pixels; fails when nothing does.
diff_box() {
  # shellcheck disable=SC2046
  set -- $(convert "$1" "$2" -compose difference -composite -crop "$5x$6+$3+$4" +repage \
    -colorspace gray -threshold 6% -trim -format '%w %h %X %Y' info: 2>/dev/null) "$3" "$4"
  [ $# -eq 6 ] && [ "$1" -gt 1 ] || return 1
  echo "$1 $2 $((${3#+} + $5)) $((${4#+} + $6))"
}
# The app's icon: what is new on the bar's right part since before.png.
# The shells put a new item left of the others, which may move, and so may
# a clock: the icon is the square at the left of what changed.
icon_appeared() {
  shot
  box=$(diff_box "$work/before.png" "$work/root.png" $((SW / 2 + 100)) $BAR_Y $((SW / 2 - 100)) $BAR_H) ||
    return 1
  # shellcheck disable=SC2086
  set -- $box
  [ "$2" -ge 8 ] && [ "$2" -le 48 ] || return 1
  IW=$2 IH=$2 IX=$3 IY=$4
  icon_there
}
# The icon drawn where it was found; sets IX IY IW IH to its pixels' box.
icon_there() {
  shot
  m=$(cd "$root" && /usr/bin/python3 -m testing.bar_contrast "$work/root.png" $((IX - 3)) $((BAR_Y + 1)) \
    $((IW + 6)) $((BAR_H - 2))) || return 1
  eval "$(echo "$m" | sed -n 's/.*icon=\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\).*/IW=\1 IH=\2 IX=\3 IY=\4/p')"
}
# within <seconds> <shell condition>: as wait_for, for conditions that take
# a while to test (a screenshot each): a limit in time, not in tries.
within() {
  end=$(($(date +%s) + $1)); shift
  until eval "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# A menu that is open: what differs off the bar from before.png (the bare
# desktop), settled (a shell's menu slides and fades in). Sets MX MY MW MH.
menu_appeared() {
  shot
  if [ "$BAR_Y" -eq 0 ]; then off_y=$BAR_H; else off_y=0; fi
  # Right of another app's window, which may redraw as the focus moves.
  from_x=${menu_from_x:-0}
  box=$(diff_box "$work/before.png" "$work/root.png" $from_x $off_y $((SW - from_x)) $((SH - BAR_H))) || return 1
  # shellcheck disable=SC2086
  set -- $box
  [ "$1" -ge 60 ] && [ "$2" -ge 40 ] && [ "$1" -lt 400 ] || return 1
  [ "$box" = "${menu_last:-}" ] || { menu_last=$box; sleep 0.2; return 1; }
  MW=$1 MH=$2 MX=$3 MY=$4
}
# pointer_click <x> <y> <button>: on X11 through the X server; on Wayland
# the case redefines it.
pointer_click() { xdotool mousemove "$1" "$2" click "$3"; }
click_icon() {
  menu_last=""
  pointer_click $cx $cy "$1"
}
# The panel as the issue of a click: wholly on screen, no frame, within
# 8 px of the bar and over the icon's column.
panel_placed() {
  wait_for 10 find_panel || fail "$1 opened no panel"
  frame=""
  [ "$on_wayland" = true ] || frame=$(xprop -id "$PANEL" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
  case $frame in
    "" | "0, 0, 0, 0") ;;
    *) fail "the panel has a window frame ($frame)" ;;
  esac
  at="${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y}"
  [ "$PANEL_X" -ge 0 ] && [ "$PANEL_Y" -ge 0 ] && [ $((PANEL_X + PANEL_W)) -le $SW ] &&
    [ $((PANEL_Y + PANEL_H)) -le $SH ] || fail "the panel at $at is not wholly on screen"
  if [ "$BAR_Y" -eq 0 ]; then gap=$((PANEL_Y - BAR_H)); else gap=$((BAR_Y - PANEL_Y - PANEL_H)); fi
  placed=true
  [ "$gap" -ge -1 ] && [ "$gap" -le 8 ] && [ "$PANEL_X" -le "$cx" ] && [ "$cx" -lt $((PANEL_X + PANEL_W)) ] ||
    placed=false
  # On Wayland the compositor places the window (docs/desktops.md).
  [ "$placed" = true ] || { [ "$on_wayland" = true ] && [ "$app_places" != true ]; } ||
    fail "the panel at $at is not against the bar over the icon at x=$cx ($gap px off the bar)"
}
on_wayland=false
# Whether the app places the panel itself there (on Xwayland it does).
app_places=false
bus_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
    string:"$1" 2>/dev/null | sed -n 's/.*string "\(.*\)"/\1/p'
}
host_registered() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q 'boolean true'
}

start_gnome_x11() {
  command -v gnome-shell >/dev/null || skip "gnome-shell is not installed (tools/setup-debian.sh)"
  extension=ubuntu-appindicators@ubuntu.com
  enabled="'$extension'"
  if [ "$case" = gnome-x11-noext ]; then
    enabled=""
  else
    [ -d /usr/share/gnome-shell/extensions/$extension ] ||
      skip "gnome-shell-extension-appindicator is not installed (tools/setup-debian.sh)"
  fi
  # Its settings from a key file of the case's own, not dconf (whose service
  # the bus would start with the caller's home).
  export GSETTINGS_BACKEND=keyfile
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  # No banners (the shell says at start that it cannot lock the screen).
  printf "[org/gnome/shell]\nenabled-extensions=[%s]\ndisable-user-extensions=false\n%s\n%s\n" "$enabled" \
    "[org/gnome/desktop/notifications]" "show-banners=false" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  # A system bus of its own: the shell asks it for logind, accounts and
  # the network, and must not reach the machine's.
  cat >"$work/system-bus.conf" <<CONF
<busconfig><type>system</type><listen>unix:path=$work/system_bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --config-file="$work/system-bus.conf" --fork --print-pid >"$work/system-bus.pid"
  wm_pid="$wm_pid $(cat "$work/system-bus.pid")"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus
  if [ "${1:-}" = wayland ]; then
    enabled="$enabled, 'shell-test@quimble.github.io'"
    printf "[org/gnome/shell]\nenabled-extensions=[%s]\ndisable-user-extensions=false\n%s\n%s\n" "$enabled" \
      "[org/gnome/desktop/notifications]" "show-banners=false" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    gnome-shell --wayland --headless --virtual-monitor ${SW}x${SH} --wayland-display quimble-hosts-e2e \
      >"$work/host.log" 2>&1 &
  else
    gnome-shell --x11 --replace >"$work/host.log" 2>&1 &
  fi
  host_pid=$!
  wait_for 30 'bus_owned org.gnome.Shell' || skip "gnome-shell did not start"
  if [ -n "$enabled" ]; then
    wait_for 20 "bus_owned org.kde.StatusNotifierWatcher" || { grep -v "meta_later\|^$" $work/host.log | head -50; } ||
      skip "gnome-shell's AppIndicator extension did not come up"
  fi
}
# GNOME starts in the overview.
leave_overview() { xdotool mousemove $((SW / 2)) $((SH / 2)) key Escape; }

# GNOME Shell as a headless Wayland compositor. No client may list its
# windows, read its screen or move its pointer there, so an extension of the
# test's own (testing/gnome-shell-test-extension) does, over D-Bus.
start_gnome_wayland() {
  extensions_dir=$work/data/gnome-shell/extensions
  mkdir -p "$extensions_dir"
  cp -R "$root/testing/gnome-shell-test-extension" "$extensions_dir/shell-test@quimble.github.io"
  # GNOME's AppIndicator extension reads a new item's properties and, for an
  # item registered under a well-known name, follows that name's owner; when
  # the owner's answer came second (one run in nine here) it forgot what it
  # had read and dropped the icon a second after showing it. A copy of it,
  # which the shell takes before the system's, pauses 5 ms between the two
  # asks, so that order comes every time and the case shows the app clear
  # of it.
  appindicator=/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com
  if [ -d "$appindicator" ]; then
    cp -R "$appindicator" "$extensions_dir/"
    sed -i 's/^\(        if (this.uniqueId === service) {\)$/        { const until = GLib.get_monotonic_time() + 5000; while (GLib.get_monotonic_time() < until); }\n\1/' \
      "$extensions_dir/ubuntu-appindicators@ubuntu.com/appIndicator.js"
    grep -q 'get_monotonic_time() + 5000' "$extensions_dir/ubuntu-appindicators@ubuntu.com/appIndicator.js" ||
      echo "app_hosts_e2e: $case: NOTE: the AppIndicator extension changed; it runs as installed"
  fi
  export XDG_DATA_HOME=$work/data
  # The desktop entry, installed as the package does, by which the shell
  # names the app's windows; it runs this build's app (GLib ignores an entry
  # whose program is not there).
  mkdir -p "$XDG_DATA_HOME/applications"
  sed "s|^Exec=.*|Exec=$app|" "$root/packaging/linux/io.github.quimble.Quimble.desktop" \
    >"$XDG_DATA_HOME/applications/io.github.quimble.Quimble.desktop"
  unset DISPLAY
  start_gnome_x11 wayland
  on_wayland=true
  # As a GNOME session's apps start: its Wayland display and, once the
  # shell has started it, its Xwayland's.
  export WAYLAND_DISPLAY=quimble-hosts-e2e XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
  unset DISPLAY QT_QPA_PLATFORM
  test_call() {
    dbus-send --session --print-reply --dest=org.gnome.Shell /io/github/quimble/ShellTest \
      io.github.quimble.ShellTest."$@"
  }
  # The top bar's room, once the shell has laid it out.
  bar_laid_out() {
    # shellcheck disable=SC2046
    set -- $(test_call WorkArea 2>/dev/null | sed -n 's/.*string "\(.*\)"/\1/p')
    [ $# -eq 4 ] && [ "$2" -gt 0 ] && BAR_Y=0 BAR_H=$2
  }
  wait_for 20 bar_laid_out || skip "the test's shell extension did not load, or the shell has no top bar"
  # Another app, a Wayland one, whose window a click gives the focus.
  if command -v weston-flower >/dev/null; then
    weston-flower >"$work/other.log" 2>&1 &
    wm_pid="$wm_pid $!"
    other_app=weston-flower
  fi
  # other_window: the centre of that app's window, as OX OY.
  other_window() {
    # shellcheck disable=SC2046
    set -- $(test_call Windows | sed -n 's/.*string "\(.*\)"/\1/p' | /usr/bin/python3 -c '
import json, sys
for w in json.loads(sys.stdin.read().replace("\\\"", "\"")):
    if w["title"] != "Quimble" and w["width"] > 20:
        print(w["x"] + w["width"] // 2, w["y"] + w["height"] // 2, w["x"] + w["width"])
        break')
    [ $# -eq 3 ] && OX=$1 OY=$2 menu_from_x=$(($3 + 1))
  }
  shell_env() { test_call Env string:"$1" | sed -n 's/.*string "\(.*\)"/\1/p'; }
  DISPLAY=$(shell_env DISPLAY) XAUTHORITY=$(shell_env XAUTHORITY)
  if [ -n "$DISPLAY" ]; then
    export DISPLAY XAUTHORITY
    app_places=true
    # Under ASan, leaks are checked on the app's own allocations, not on
    # the input devices Qt's X11 plugin leaves at exit.
    export LSAN_OPTIONS="suppressions=$root/testing/qt-xwayland.lsan:fast_unwind_on_malloc=0:print_suppressions=0"
  else
    unset DISPLAY XAUTHORITY
    echo "app_hosts_e2e: $case: NOTE: the shell runs no Xwayland"
  fi
  shot() { test_call Screenshot string:"$work/root.png" | grep -q 'boolean true'; }
  # The extension releases the button 60 ms after the press; a press
  # before that would be dropped.
  pointer_click() {
    test_call Click int32:"$1" int32:"$2" uint32:"$(echo "$3" | tr -d -)" >/dev/null
    sleep 0.1
  }
  leave_overview() { test_call HideOverview >/dev/null; }
  find_panel() {
    # shellcheck disable=SC2046
    set -- $(test_call Windows | sed -n 's/.*string "\(.*\)"/\1/p' | /usr/bin/python3 -c '
import json, sys
for w in json.loads(sys.stdin.read().replace("\\\"", "\"")):
    if w["title"] == "Quimble" and w["width"] == 250:
        print(w["x"], w["y"], w["width"], w["height"], int(w["skipTaskbar"]), int(w["inTabList"]),
              int(w["focus"]), int(w["x11"]), w["appId"] or "-")
        break')
    [ $# -eq 9 ] || return 1
    PANEL=wayland PANEL_X=$1 PANEL_Y=$2 PANEL_W=$3 PANEL_H=$4 PANEL_IN_TASKS=$((1 - $5)) PANEL_IN_SWITCHER=$6
    PANEL_FOCUS=$7 PANEL_X11=$8 PANEL_APP=$9
  }
}
restart_gnome() {
  if [ "$on_wayland" = true ]; then
    # The shell cannot restart on Wayland without ending the session; it
    # turns its extensions off and on again around a locked screen.
    test_call SwitchExtension string:ubuntu-appindicators@ubuntu.com boolean:false >/dev/null
    wait_for 10 '! bus_owned org.kde.StatusNotifierWatcher' || fail "the extension kept its watcher when turned off"
    sleep 0.5
    test_call SwitchExtension string:ubuntu-appindicators@ubuntu.com boolean:true >/dev/null
    return
  fi
  old=$host_pid
  gnome-shell --x11 --replace >>"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 20 '! kill -0 $old 2>/dev/null' || fail "the old gnome-shell did not give way"
}

start_kde_x11() {
  for tool in kwin_x11 kded5 plasmashell; do
    command -v $tool >/dev/null || skip "$tool is not installed (tools/setup-debian.sh)"
  done
  dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR XDG_CACHE_HOME DISPLAY \
    2>/dev/null || true
  kwin_x11 --replace >"$work/wm.log" 2>&1 &
  wm_pid="$wm_pid $!"
  # The watcher is a module of kded5, loaded when asked for.
  kded5 >"$work/kded.log" 2>&1 &
  wm_pid="$wm_pid $!"
  wait_for 20 'bus_owned org.kde.kded5' || skip "kded5 did not start"
  dbus-send --session --print-reply --dest=org.kde.kded5 /kded org.kde.kded5.loadModule \
    string:statusnotifierwatcher >/dev/null 2>&1 || true
  wait_for 10 'bus_owned org.kde.StatusNotifierWatcher' || skip "kded5 gave no StatusNotifierWatcher"
  plasmashell --no-respawn >"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 30 host_registered || skip "plasmashell's system tray did not come up"
}
restart_kde() {
  old=$host_pid
  plasmashell --replace --no-respawn >>"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 20 '! kill -0 $old 2>/dev/null' || fail "the old plasmashell did not give way"
}

# KDE Plasma on kwin_wayland: KWin's scripting lists the windows and
# ScreenShot2 takes the screen (testing/kwin_session.py); the pointer is a
# client of KWin's fake-input protocol of the test's own (kwin-fake-input,
# built beside the bundle), so the clicks are real ones.
# icon_on_bar <settle seconds>: waits for the app's icon on the shell's bar,
# for it to stay there <settle> seconds later, keeps the bar's tray end
# (tray.png) and checks the icon's contrast there. Sets cx, cy (the icon's
# centre) and contrast.
icon_on_bar() {
  within 20 icon_appeared || fail "no icon showed on the bar"
  sleep "$1"
  within 5 icon_there || fail "the icon went from the bar: $m"
  echo "app_hosts_e2e: $case: $m"
  contrast=$(echo "$m" | sed 's/.*contrast=\([0-9.]*\).*/\1/')
  cx=$((IX + IW / 2)) cy=$((IY + IH / 2))
  tx=$((cx - 150)); [ $tx -ge 0 ] || tx=0; [ $((tx + 300)) -le $SW ] || tx=$((SW - 300))
  convert "$work/root.png" -crop 300x${BAR_H}+${tx}+${BAR_Y} +repage -scale 300% "$work/tray.png"
  keep "$work/tray.png" tray
  awk "BEGIN { exit !($contrast >= 3) }" || fail "the icon's contrast on the bar is $contrast:1, under 3:1 ($m)"
}

kde_wayland_case() {
  for tool in kwin_wayland kded5 plasmashell busctl; do
    command -v $tool >/dev/null || skip "$tool is not installed (tools/setup-debian.sh)"
  done
  fake_input=$(dirname "$bundle")/e2e/kwin-fake-input
  [ -x "$fake_input" ] || fail "no $fake_input: build the tests"
  # Debian gives kwin_wayland a file capability that a container may refuse
  # to run; a plain copy has none, and needs none here.
  cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
  unset DISPLAY
  export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
  "$work/kwin_wayland" --virtual --width $SW --height $SH --xwayland --socket quimble-kde-e2e \
    --no-lockscreen >"$work/wm.log" 2>&1 &
  kwin_pid=$!
  wm_pid="$wm_pid $kwin_pid"
  wait_for 20 '[ -S "$XDG_RUNTIME_DIR/quimble-kde-e2e" ]' || skip "kwin_wayland did not start"
  # The session's Xwayland, whose display the apps get as in a Plasma
  # session.
  wait_for 10 'xwayland=$(pgrep -a -P $kwin_pid Xwayland | awk "{print \$3}"); [ -n "$xwayland" ]' ||
    skip "kwin_wayland started no Xwayland"
  export WAYLAND_DISPLAY=quimble-kde-e2e QT_QPA_PLATFORM=wayland DISPLAY=$xwayland
  # plasmashell's helpers, started by the bus, need the displays too.
  dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR XDG_CACHE_HOME \
    WAYLAND_DISPLAY DISPLAY QT_QPA_PLATFORM 2>/dev/null || true
  kwin() { (cd "$root" && /usr/bin/python3 -m testing.kwin_session "$@"); }
  wait_for 20 'kwin windows >/dev/null 2>&1' || skip "KWin's scripting did not answer"
  kded5 >"$work/kded.log" 2>&1 &
  wm_pid="$wm_pid $!"
  wait_for 20 'bus_owned org.kde.kded5' || skip "kded5 did not start"
  dbus-send --session --print-reply --dest=org.kde.kded5 /kded org.kde.kded5.loadModule \
    string:statusnotifierwatcher >/dev/null 2>&1 || true
  wait_for 10 'bus_owned org.kde.StatusNotifierWatcher' || skip "kded5 gave no StatusNotifierWatcher"
  # The pointer, there from now on: KWin gives the seat one while the
  # client is connected, and plasmashell binds to it when it comes.
  mkfifo "$work/pointer"
  "$fake_input" <"$work/pointer" >"$work/pointer.log" 2>&1 &
  wm_pid="$wm_pid $!"
  exec 7>"$work/pointer"
  pointer_click() {
    clicks=$(grep -c '^done' "$work/pointer.log" || true)
    button=left
    [ "$3" != 3 ] || button=right
    echo "click $1 $2 $button" >&7
    wait_for 5 '[ "$(grep -c "^done" "$work/pointer.log")" -gt "$clicks" ]' ||
      fail "the pointer did not click: $(cat "$work/pointer.log")"
  }
  plasmashell --no-respawn >"$work/host.log" 2>&1 &
  host_pid=$!
  wait_for 30 host_registered || skip "plasmashell's system tray did not come up"
  on_wayland=true
  shot() { kwin screenshot "$work/root.png" 2>/dev/null; }
  # windows_where <python condition on w>: "x y width height skipTaskbar
  # skipSwitcher" of the first such window.
  windows_where() {
    kwin windows 2>/dev/null | /usr/bin/python3 -c '
import json, sys
for w in json.load(sys.stdin):
    if '"$1"':
        print(w["x"], w["y"], w["width"], w["height"], int(w["skipTaskbar"]), int(w["skipSwitcher"]))
        break'
  }
  bar_laid_out() {
    # shellcheck disable=SC2046
    set -- $(windows_where 'w["resourceClass"] == "org.kde.plasmashell" and 0 < w["height"] < 100')
    [ $# -eq 6 ] || return 1
    BAR_Y=$2 BAR_H=$4
  }
  wait_for 20 bar_laid_out || skip "plasmashell showed no panel"
  find_panel() {
    # shellcheck disable=SC2046
    set -- $(windows_where 'w["resourceClass"] == "io.github.quimble.Quimble" and w["width"] == 250')
    [ $# -eq 6 ] || return 1
    PANEL=wayland PANEL_X=$1 PANEL_Y=$2 PANEL_W=$3 PANEL_H=$4 PANEL_SKIPS="$5 $6"
  }
  bar_still 2 || fail "the screen never settled"
  LSAN_OPTIONS="suppressions=$root/testing/qt-wayland.lsan:fast_unwind_on_malloc=0:print_suppressions=0" \
    "$app" >"$work/app.log" 2>&1 &
  app_pid=$!

  # --- The icon on the bar, and its contrast there, once the host has
  # drawn its final icon.
  icon_on_bar 1
  daemon=$(pgrep -P "$app_pid" -f vorple-core-daemon | head -n 1)
  # The item's connection, as the watcher lists it ("<bus name>/<path>"):
  # the item registers by its path, under no well-known name.
  item=$(busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null | sed -n 's|.*"\([^"/]*\)/.*|\1|p')
  [ -n "$item" ] || fail "the app registered no item"

  # --- A click on the icon: the panel against the bar over it, out of the
  # task manager and the switcher, wherever on the icon the click lands
  # (plasmashell reports the click's position).
  opened_at() {
    pointer_click "$1" "$2" 1
    panel_placed "a click on the icon at $1,$2"
    [ "$placed" = true ] ||
      fail "after a click at $1,$2 the panel at $at is not against the bar over the icon at x=$cx ($gap px off the bar)"
    [ "$PANEL_SKIPS" = "1 1" ] ||
      fail "the panel is listed in the task manager or the switcher (skipTaskbar, skipSwitcher: $PANEL_SKIPS)"
    echo "app_hosts_e2e: $case: a click on the icon at $1,$2 opens the panel at $at, $gap px from the bar; not in the task manager or the switcher"
  }
  opened_at $cx $cy
  sleep 0.5
  shot
  keep "$work/root.png" panel
  # A second click on the icon closes it.
  pointer_click $cx $cy 1
  wait_for 5 '! find_panel' || fail "a second click on the icon left the panel open"
  sleep 0.5
  opened_at $cx $((BAR_Y + BAR_H - 4))
  # A host that keeps the focus when its icon is clicked: Activate closes
  # the panel, and one soon after opens it again.
  activate() {
    busctl --user call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii $cx $cy ||
      fail "Activate failed"
  }
  activate
  wait_for 5 '! find_panel' || fail "Activate left the open panel open"
  activate
  wait_for 5 find_panel || fail "Activate right after the one that closed the panel did not open it"
  # A click elsewhere closes it.
  pointer_click 200 $((SH / 2)) 1
  wait_for 5 '! find_panel' || fail "a click elsewhere left the panel open"
  echo "app_hosts_e2e: $case: a second click on the icon closes it, and so do Activate and a click elsewhere"

  # --- The menu: as the shell read it, then "Start at Login" in it.
  labels=$(grep -o '"Open Quimble"\|"Start at Login"\|"Quit"' "$work/menu-bus.log" | head -n 3 | tr '\n' ' ')
  [ "$labels" = '"Open Quimble" "Start at Login" "Quit" ' ] || fail "the shell read the menu as: $labels"
  sleep 0.5
  click_icon 3
  within 10 menu_appeared || fail "no menu showed"
  shot
  keep "$work/root.png" menu
  pointer_click $((MX + MW / 2)) $((MY + MH / 2)) 1
  wait_for 10 '[ -f "$autostart_entry" ]' || fail "\"Start at Login\" in the shell's menu wrote no autostart entry"
  echo "app_hosts_e2e: $case: the menu (${MW}x${MH}+${MX}+${MY}): \"Open Quimble\", \"Start at Login\" (works), \"Quit\""
  sleep 0.5

  # --- The shell restarts: the icon comes back, and no window meanwhile.
  restart_kde
  wait_for 30 host_registered || fail "the restarted shell has no tray"
  within 20 icon_there || fail "the icon did not come back after the restart"
  bar_last=""
  within 20 screen_settled || fail "the screen never settled after the restart"
  find_panel && fail "a window showed after the restart"
  ! grep -q 'went away' "$work/app.log" || fail "the app switched to the window during the restart"
  echo "app_hosts_e2e: $case: the shell restarted; the icon came back, and no window showed"

  # --- "Quit" from the shell's menu: the app and its daemon end.
  menu_button=3
  shell_quits
}

shell_case() {
  case $case in
    kde-wayland) kde_wayland_case ;;
    gnome-wayland) start_gnome_wayland ;;
    *)
      export QT_QPA_PLATFORM=xcb
      start_xvfb ${SW}x${SH}
      case $case in
        gnome-*) start_gnome_x11 ;;
        kde-x11) start_kde_x11 ;;
      esac
      wait_for 20 bar_from_workarea || skip "the shell reserved no room for its bar"
      ;;
  esac
  leave_overview
  bar_still 2 || fail "the screen never settled"
  t0=$(date +%s%N)
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!

  if [ "$case" = gnome-x11-noext ]; then
    # No tray: the window, after the app's wait for one.
    wait_for 20 find_panel || fail "with no tray no window showed"
    after=$((($(date +%s%N) - t0) / 1000000))
    grep -q '^No system tray available' "$work/app.log" || fail "the app did not say why it shows a window"
    sleep 0.5
    shot
    keep "$work/root.png" window
    echo "app_hosts_e2e: $case: the window after $after ms, ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y}"
    daemon=$(pgrep -P "$app_pid" -f vorple-core-daemon | head -n 1)
    xdotool windowactivate --sync "$PANEL" key alt+F4 2>/dev/null || true
    app_quits "Alt+F4 on the window"
    [ -z "$daemon" ] || wait_for 5 '! kill -0 "$daemon" 2>/dev/null' || fail "the daemon outlived the app"
    echo "app_hosts_e2e: $case: closing the window quits, and the daemon with it"
    echo pass >"$verdict_file"
    exit 0
  fi

  # --- The icon on the bar, and its contrast there, once the host has
  # drawn its final icon and kept it: GNOME's extension dropped a
  # registration it had botched two seconds after the icon came.
  icon_on_bar 2.5
  daemon=$(pgrep -P "$app_pid" -f vorple-core-daemon | head -n 1)

  # --- One click to the panel: on GNOME the click shows the menu, whose
  # first entry opens it; on Plasma the click calls Activate.
  case $case in
    gnome-*) menu_button=1 ;;
    *) menu_button=3 ;;
  esac
  open_panel() {
    if [ $menu_button = 1 ]; then
      click_icon 1
      within 10 menu_appeared || fail "a click on the icon showed neither the panel nor a menu"
      pointer_click $((MX + MW / 2)) $((MY + MH / 6)) 1
      panel_placed "\"Open Quimble\" in the menu a click shows"
      # Closing on focus loss needs the focus first: the shell may keep it
      # for the app the user was in (the second time, another app's).
      [ "$app_places" != true ] || wait_for 3 'find_panel && [ "$PANEL_FOCUS" = 1 ]' ||
        fail "the shell did not give the panel the focus"
    else
      click_icon 1
      panel_placed "a click on the icon"
    fi
  }
  open_panel
  sleep 0.5
  shot
  keep "$work/root.png" panel
  echo "app_hosts_e2e: $case: one click$([ $menu_button = 1 ] && echo ' and "Open Quimble"') open the panel at $at, $gap px from the bar, icon at x=$cx"
  if [ "$on_wayland" = true ]; then
    echo "app_hosts_e2e: $case: the panel: X11 (Xwayland) $PANEL_X11, focused $PANEL_FOCUS, in Alt+Tab $PANEL_IN_SWITCHER, the shell's app ${PANEL_APP}"
    [ "$app_places" != true ] || [ "$PANEL_X11" = 1 ] || fail "the panel is no X11 window though the session has its Xwayland"
    [ "$PANEL_IN_SWITCHER" = 0 ] || fail "Alt+Tab offers the panel"
    [ "$PANEL_APP" = io.github.quimble.Quimble.desktop ] ||
      fail "the shell takes the panel for $PANEL_APP, not the app's desktop entry"
  fi
  [ "$placed" = true ] ||
    echo "app_hosts_e2e: $case: NOTE: the compositor placed the panel, not against the bar over the icon"
  [ "${PANEL_IN_TASKS:-0}" = 0 ] ||
    echo "app_hosts_e2e: $case: NOTE: the panel is a window the shell lists among the tasks (window switcher)"
  # A click elsewhere closes it, and so does a second click on the icon.
  if [ -n "${other_app:-}" ] && other_window; then
    # Another app's window, which takes the focus.
    pointer_click "$OX" "$OY" 1
    wait_for 5 '! find_panel' || fail "a click on another app's window ($other_app at $OX,$OY) left the panel open"
    echo "app_hosts_e2e: $case: a click on another app's window ($other_app) closes it"
    # That window is drawn focused now: the desktop to tell a menu from.
    bar_last=""
    within 10 screen_settled || fail "the screen never settled after the click on $other_app"
  else
    pointer_click 200 $((SH / 2)) 1
    if [ "$on_wayland" = true ] && ! wait_for 2 '! find_panel'; then
      # A click on the bare desktop gives no other window the focus there.
      echo "app_hosts_e2e: $case: NOTE: a click on the bare desktop leaves the panel open"
      test_call Unfocus >/dev/null
      wait_for 5 '! find_panel' || fail "the panel stayed open when another app took the focus"
    fi
    wait_for 5 '! find_panel' || fail "a click elsewhere left the panel open"
  fi
  open_panel
  sleep 0.3
  click_icon 1
  wait_for 5 "! find_panel" || fail "a second click on the icon left the panel open"
  if [ "$on_wayland" != true ]; then
    # The pointer left on the icon brings the host's tooltip (Plasma's is
    # 89x44 over the icon), which is no menu: move it off and let it fade.
    xdotool mousemove 200 $((SH / 2))
    sleep 0.8
  fi
  if within 2 menu_appeared; then
    # On Wayland the shell sees the click that took the panel's focus.
    keep "$work/root.png" menu-after-close
    [ "$on_wayland" = true ] || fail "the click that closed the panel also opened the menu (${MW}x${MH}+${MX}+${MY}, the panel was at $at)"
    echo "app_hosts_e2e: $case: NOTE: that click also opened the shell's menu"
    pointer_click 200 $((SH / 2)) 1
    within 5 '! menu_appeared' || fail "the menu did not close"
  fi
  echo "app_hosts_e2e: $case: a click elsewhere or on the icon closes it"

  # --- The menu: as the shell read it, then "Start at Login" in it.
  labels=$(grep -o '"Open Quimble"\|"Start at Login"\|"Quit"' "$work/menu-bus.log" | head -n 3 | tr '\n' ' ')
  [ "$labels" = '"Open Quimble" "Start at Login" "Quit" ' ] ||
    fail "the shell read the menu as: $labels"
  sleep 0.5
  click_icon $menu_button
  within 10 menu_appeared || fail "no menu showed"
  shot
  keep "$work/root.png" menu
  pointer_click $((MX + MW / 2)) $((MY + MH / 2)) 1
  wait_for 10 '[ -f "$autostart_entry" ]' || fail "\"Start at Login\" in the shell's menu wrote no autostart entry"
  echo "app_hosts_e2e: $case: the menu (${MW}x${MH}+${MX}+${MY}): \"Open Quimble\", \"Start at Login\" (works), \"Quit\""
  sleep 0.5

  # --- The shell restarts: the icon comes back, and no window meanwhile.
  shell_restarts
  sleep 1

  # --- "Quit" from the menu: the app and its daemon end.
  shell_quits
}
shell_restarts() {
  watcher=$(bus_owner org.kde.StatusNotifierWatcher)
  case $case in
    gnome-*) restart_gnome ;;
    kde-*) restart_kde ;;
  esac
  # (kded5 keeps Plasma's watcher; the shell's own connection takes it back.)
  wait_for 20 '[ "$(bus_owner org.kde.StatusNotifierWatcher)" != "$watcher" ] || [ $case = kde-x11 ] || { [ $case = gnome-wayland ] && bus_owned org.kde.StatusNotifierWatcher; }' ||
    fail "no new watcher after the restart"
  wait_for 30 host_registered || fail "the restarted shell has no tray"
  within 20 icon_there || fail "the icon did not come back after the restart"
  # GNOME starts in the overview again; what the desktop looks like now.
  leave_overview
  bar_last=""
  within 20 screen_settled || fail "the screen never settled after the restart"
  find_panel && fail "a window showed after the restart"
  ! grep -q 'went away' "$work/app.log" || fail "the app switched to the window during the restart"
  echo "app_hosts_e2e: $case: the shell restarted; the icon came back, and no window showed"
}
shell_quits() {
  click_icon $menu_button
  within 10 menu_appeared || fail "no menu showed after the restart"
  pointer_click $((MX + MW / 2)) $((MY + MH * 5 / 6)) 1
  app_quits "\"Quit\" in the shell's menu"
  [ -n "$daemon" ] || fail "the app ran no daemon"
  wait_for 5 '! kill -0 "$daemon" 2>/dev/null' || fail "the daemon outlived the app"
  echo "app_hosts_e2e: $case: \"Quit\" quits, and the daemon with it"
  echo pass >"$verdict_file"
  exit 0
}
case $case in
  gnome-* | kde-*)
    # What the shell asks of the item's menu, and what it is told.
    dbus-monitor "interface='com.canonical.dbusmenu'" "type='method_return'" >"$work/menu-bus.log" 2>&1 &
    monitor_pid=$!
    shot() { import -window root "$work/root.png"; }
    own_bus_clients=true
    shell_case
    ;;
esac

shot() { import -window root "$work/root.png"; }

start_xvfb
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 '[ -n "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep window)" ]' ||
  skip "openbox did not start"

# No tray: the panel as a window, which the window manager may close and
# minimise but neither maximise nor resize.
window_case() {
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_for 20 find_panel || fail "with no tray no window showed"
  sleep 0.5
  # What the window asks of the window manager (Motif hints): the functions
  # it offers and the buttons on its title bar.
  hints=$(xprop -id "$PANEL" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= //p')
  [ -n "$hints" ] || fail "the window gives the window manager no hints: every button shows"
  functions=$(($(echo "$hints" | cut -d, -f2)))
  decorations=$(($(echo "$hints" | cut -d, -f3)))
  # Maximise 16 among the functions, its button 64 among the decorations;
  # what the window manager then allows, resizing among it.
  [ $((functions & 16)) -eq 0 ] || fail "the window offers to be maximised ($hints)"
  [ $((decorations & 64)) -eq 0 ] || fail "the window has a maximise button ($hints)"
  actions=$(xprop -id "$PANEL" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | sed -n 's/.*= //p')
  case $actions in
    *MAXIMIZE* | *RESIZE*) fail "openbox lets the window be maximised or resized: $actions" ;;
  esac
  [ $((functions & 32)) -ne 0 ] || fail "the window cannot be closed ($hints)"
  shot
  keep "$work/root.png" ""
  echo "app_hosts_e2e: $case: the window can be closed, not maximised or resized ($hints)"
  echo pass >"$verdict_file"
  exit 0
}

case $case in
  openbox-window) window_case ;;
  xfce-top-*) start_xfce top ;;
  xfce-bottom-*) start_xfce bottom ;;
  lxqt-*) start_lxqt ;;
  trayer-*) start_trayer ;;
  *) fail "no such case" ;;
esac

# The panel is placed against the room the bar reserves, which the window
# manager publishes in _NET_WORKAREA once the host has set its strut; a
# panel opened before that measures the host's start-up, not the app (the
# app follows the work area whenever it changes). Waits at most 10 s (a
# bar that has not reserved its room by then did not in 30 s either) and
# goes on either way: the placement check below is the verdict, and such a
# case runs once more.
bar_reserved() {
  # shellcheck disable=SC2046
  set -- $(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  [ $# -ge 4 ] && { [ "$1" -gt 0 ] || [ "$2" -gt 0 ] || [ "$3" -lt 800 ] || [ "$4" -lt 600 ]; }
}
wait_for 10 bar_reserved || {
  echo "app_hosts_e2e: $case: NOTE: the work area never showed the bar's room"
  : >"$QUIMBLE_HOST_VERDICTS/$case.no-room"
}

# What the host asks of the item's menu, and what it is told.
dbus-monitor "interface='com.canonical.dbusmenu'" "type='method_return'" >"$work/menu-bus.log" 2>&1 &
monitor_pid=$!
"$app" >"$work/app.log" 2>&1 &
app_pid=$!

# --- The icon on the bar, and its contrast there.
icon_found() {
  shot
  m=$(cd "$root" && /usr/bin/python3 -m testing.bar_contrast "$work/root.png" $TRAY_X $((BAR_Y + 1)) \
    $TRAY_W $((BAR_H - 2))) || return 1
  eval "$(echo "$m" | sed -n 's/.*icon=\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\).*/IW=\1 IH=\2 IX=\3 IY=\4/p')"
  [ "$IW" -ge 8 ] && [ "$IH" -ge 8 ]
}
if [ "$sni_host" = false ]; then
  wait_for 20 find_tray_icon || fail "the icon never docked in the tray"
  trayer_box
fi
wait_for 20 icon_found || fail "no icon showed on the bar: $m"
sleep 1.5  # the host has drawn its final icon
icon_found || fail "the icon went from the bar: $m"
echo "app_hosts_e2e: $case: $m"
convert "$work/root.png" -crop ${TRAY_W}x${BAR_H}+${TRAY_X}+${BAR_Y} +repage -scale 400% "$work/tray.png"
keep "$work/tray.png" tray
contrast=$(echo "$m" | sed 's/.*contrast=\([0-9.]*\).*/\1/')
awk "BEGIN { exit !($contrast >= 3) }" || fail "the icon's contrast on the bar is $contrast:1, under 3:1 ($m)"
cx=$((IX + IW / 2)) cy=$((IY + IH / 2))

# --- A right click: the menu.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
popup_of() {
  # The window that came with the click: sets MX MY MW MH.
  visible_windows >"$work/after"
  for w in $(comm -13 "$work/before" "$work/after"); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -ge 60 ] && [ "$HEIGHT" -ge 30 ]; then
      MX=$X MY=$Y MW=$WIDTH MH=$HEIGHT
      return 0
    fi
  done
  return 1
}
open_menu() {
  visible_windows >"$work/before"
  xdotool mousemove $cx $cy click 3
  wait_for 10 popup_of || fail "a right click on the icon brought up no menu"
  sleep 0.5
}
open_menu
shot
keep "$work/root.png" menu
if [ "$sni_host" = true ]; then
  grep -q '"Start at Login"' "$work/menu-bus.log" && grep -q '"Quit"' "$work/menu-bus.log" ||
    fail "the host did not get \"Start at Login\" and \"Quit\" from the item's menu"
fi
# Three entries: "Open Quimble", "Start at Login" in the middle, "Quit".
xdotool mousemove $((MX + MW / 2)) $((MY + MH / 2)) click 1
wait_for 10 '[ -f "$autostart_entry" ]' ||
  fail "a click on \"Start at Login\" in the host's menu wrote no autostart entry"
echo "app_hosts_e2e: $case: a right click shows the menu (${MW}x${MH}+${MX}+${MY}); \"Start at Login\" works"
sleep 0.5

# --- A click: the panel, frameless, against the bar next to the icon.
xdotool mousemove $cx $cy click 1
wait_for 10 find_panel || fail "a click on the icon opened no panel"
sleep 0.5
frame=$(xprop -id "$PANEL" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
case $frame in
  "" | "0, 0, 0, 0") ;;
  *) fail "the panel has a window frame ($frame)" ;;
esac
[ "$PANEL_X" -ge 0 ] && [ "$PANEL_Y" -ge 0 ] && [ $((PANEL_X + PANEL_W)) -le 800 ] &&
  [ $((PANEL_Y + PANEL_H)) -le 600 ] || fail "the panel at ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y} is not wholly on screen"
if [ "$BAR_Y" -eq 0 ]; then gap=$((PANEL_Y - BAR_H)); else gap=$((BAR_Y - PANEL_Y - PANEL_H)); fi
[ "$gap" -ge -1 ] && [ "$gap" -le 12 ] || fail "the panel at ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y} is not against the bar ($gap px off)"
[ "$cx" -ge $((PANEL_X - 40)) ] && [ "$cx" -le $((PANEL_X + PANEL_W + 40)) ] ||
  fail "the panel at ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y} is not next to the icon at $cx"
shot
keep "$work/root.png" panel
echo "app_hosts_e2e: $case: a click opens the panel ${PANEL_W}x${PANEL_H}+${PANEL_X}+${PANEL_Y}, no frame, against the bar"
xdotool key Escape
wait_for 5 '! find_panel' || xdotool mousemove $cx $cy click 1
wait_for 5 '! find_panel' || fail "the panel did not close"
sleep 0.5

# --- "Quit" from the menu.
open_menu
xdotool mousemove $((MX + MW / 2)) $((MY + MH * 5 / 6)) click 1
app_quits "\"Quit\" in the host's menu"
echo "app_hosts_e2e: $case: \"Quit\" in the host's menu quits"
echo pass >"$verdict_file"
