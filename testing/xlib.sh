# Shell helpers shared by the scripts that drive the app on a private X
# server. Source it after setting $work (a scratch folder) and defining
# fail().

# wait_for <seconds> <shell condition>: polls until the condition holds.
wait_for() {
  limit=$(($1 * 10)); shift
  i=0
  until eval "$@"; do
    i=$((i + 1))
    [ $i -le $limit ] || return 1
    sleep 0.1
  done
}

# app_quits <what>: waits for the app ($app_pid) to end after <what>, and
# fails unless it exits with status 0 within 10 s; clears app_pid.
app_quits() {
  quit_app=$app_pid
  wait_for 10 '! kill -0 "$quit_app" 2>/dev/null' || fail "$1 did not quit the app"
  quit_status=0
  wait "$quit_app" || quit_status=$?
  app_pid=""
  [ "$quit_status" -eq 0 ] || fail "after $1 the app exited with status $quit_status"
}

# start_xvfb [WxH]: starts Xvfb on a free display (800x600 unless told),
# sets xvfb_pid and exports DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-800x600}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 20 '[ -s "$work/display" ]' || fail "Xvfb did not start"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# find_tray_icon: finds Quimble's icon in the tray and sets ICON_X, ICON_Y,
# ICON_W and ICON_H; fails while there is none. The icon is a visible window
# of the app's class of real icon size, more than 10 and at most 32 pixels
# each way: Qt's gtk3 theme also makes a hidden 10x10 window of that class,
# and the panel and the sound list are larger.
find_tray_icon() {
  for w in $(xdotool search --onlyvisible --class Quimble 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -gt 10 ] && [ "$HEIGHT" -gt 10 ] && [ "$WIDTH" -le 32 ] && [ "$HEIGHT" -le 32 ]; then
      ICON_X=$X ICON_Y=$Y ICON_W=$WIDTH ICON_H=$HEIGHT
      return 0
    fi
  done
  return 1
}

# click_tray_icon [xdotool click options]: clicks the middle of the icon that
# find_tray_icon found last.
click_tray_icon() { xdotool mousemove $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2)) click "$@" 1; }

# find_panel: finds the open panel, the visible 250-pixel-wide window named
# Quimble, and sets PANEL (its id), PANEL_X, PANEL_Y, PANEL_W and PANEL_H;
# fails while there is none.
find_panel() {
  for w in $(xdotool search --onlyvisible --name '^Quimble$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 250 ]; then
      PANEL=$w PANEL_X=$X PANEL_Y=$Y PANEL_W=$WIDTH PANEL_H=$HEIGHT
      return 0
    fi
  done
  return 1
}
