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

# start_xvfb: starts Xvfb on a free display, sets xvfb_pid and exports
# DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 20 '[ -s "$work/display" ]' || fail "Xvfb did not start"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}
