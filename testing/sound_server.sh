# Shell helpers for the scripts that start a private sound server
# (with-pulse.sh, with-pipewire.sh). Source it from the script itself.

# await <what did not happen> <log file, or -> <shell condition>: polls the
# condition every 0.1 s. After 5 s without it, says what did not happen and
# shows the log on standard error, and exits 1.
await() {
  what=$1 log=$2
  shift 2
  i=0
  until eval "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 50 ]; then
      echo "$(basename "$0" .sh): $what" >&2
      if [ "$log" != - ]; then cat "$log" >&2 || true; fi
      exit 1
    fi
    sleep 0.1
  done
}

# run_on_null_sink <command> [args...]: makes the null sink quimble_null the
# server's default, runs the command and exits with its status.
run_on_null_sink() {
  pactl set-default-sink quimble_null >/dev/null
  set +e
  "$@"
  status=$?
  set -e
  exit $status
}
