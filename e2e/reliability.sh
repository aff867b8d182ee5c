#!/bin/sh
# The reliability stage: fuzzing, a short soak and the hostile-peer tests.
#
#   e2e/reliability.sh
#
# 1. Builds the whole fuzz preset (build-fuzz/) with clang: the fuzz targets,
#    and the daemon, so its thread-safety annotations are checked
#    (-Wthread-safety, warnings as errors). Then runs each libFuzzer target for
#    FUZZ_SECONDS (default 60), two at a time, from the seeds in fuzz/corpus
#    (copied, so the checked-in seeds never change). A crash, sanitizer
#    report or hang (10 s for one input) fails it.
# 2. Builds the daemon and app of the default preset (build/) and the daemon
#    of the asan preset (build-asan/); up to date already when tools/test.sh
#    ran those stages first.
# 3. Three chains side by side, each with a sound server of its own, so hit
#    sounds really play: the soak for SOAK_SECONDS (default 60), then inside
#    testing/with-pipewire.sh the soak again for SOAK_SECONDS, with the
#    microphone on and a PipeWire server of its own that it restarts every
#    15 s, each hit matched to its slap; the chaos soak for CHAOS_SECONDS
#    (default 150; it brings its own sound server, which it kills and
#    restarts); the hostile daemon tests against both daemons, then the
#    hostile app tests.
# Every step runs even when an earlier one failed; the exit status is
# non-zero if any failed.
set -u
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}
soak_seconds=${SOAK_SECONDS:-60}
chaos_seconds=${CHAOS_SECONDS:-150}
work=$(mktemp -d /tmp/quimble-reliability.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
passed=0
failed=0
failures=""

record() {  # record <name> <status>
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "--- $1: passed"
  else
    failed=$((failed + 1))
    failures="$failures $1"
    echo "--- $1: FAILED (status $2)"
  fi
}

build() {  # build <preset> <target...>
  preset=$1
  shift
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" --target "$@"
}

fuzz_one() {  # fuzz_one <target>: output in $work/<target>.log
  t=$1
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  cp fuzz/corpus/"$t"/* "$work/corpus/$t/"
  ./build-fuzz/fuzz/"$t" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$t/" "$work/corpus/$t" \
    >"$work/$t.log" 2>&1
}

fuzz_report() {  # fuzz_report <target> <status>
  t=$1
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$')
  echo "$t: ${runs:-?} executions in ${fuzz_seconds} s"
  if [ "$2" -ne 0 ]; then
    tail -n 60 "$work/$t.log"
    for a in "$work/artifacts/$t"/*; do
      [ -f "$a" ] && { echo "input $a:"; od -A d -c "$a" | head -n 20; }
    done
  fi
  record "$t" "$2"
}

targets="fuzz_command fuzz_report_line fuzz_sensor_handler fuzz_ring fuzz_app_wire fuzz_user_sound"

echo "=== reliability: build the fuzz preset (fuzz targets and daemon, clang -Wthread-safety)"
if [ "${RELIABILITY_SKIP_FUZZ:-0}" = 1 ]; then
  echo "(skipped)"
elif build fuzz all; then
  set -- $targets
  while [ $# -gt 0 ]; do
    a=$1
    shift
    b=${1:-}
    [ -n "$b" ] && shift
    fuzz_one "$a" &
    pid_a=$!
    if [ -n "$b" ]; then
      fuzz_one "$b" &
      pid_b=$!
    fi
    wait $pid_a
    fuzz_report "$a" $?
    if [ -n "$b" ]; then
      wait $pid_b
      fuzz_report "$b" $?
    fi
  done
else
  record "build-fuzz" 1
fi

# RELIABILITY_PREBUILT=1 skips these builds and takes the programs from
# DAEMON, ASAN_DAEMON and BUNDLE (for trying the stage next to other builds).
daemon=${DAEMON:-build/Quimble.app/Contents/Resources/vorple-core-daemon}
asan_daemon=${ASAN_DAEMON:-build-asan/Quimble.app/Contents/Resources/vorple-core-daemon}
bundle=${BUNDLE:-build/Quimble.app}
if [ "${RELIABILITY_PREBUILT:-0}" != 1 ]; then
  echo "=== reliability: build the daemon and app"
  build default vorple-core-daemon Quimble || record "build-default" 1
  build asan vorple-core-daemon || record "build-asan" 1
fi
daemon=$(realpath "$daemon")
asan_daemon=$(realpath "$asan_daemon")
bundle=$(realpath "$bundle")

# The soaks and the hostile-peer tests mostly wait on real time (slaps every
# 250 ms, server restarts, a server that answers late), so three chains of
# them run side by side. The soaks each run in a world of their own
# (testing/hermetic.sh: a private /dev/shm and PulseAudio server), so their
# daemons do not share the ring's fixed name; the hostile daemon tests plant
# other users' objects in the machine's real /dev/shm, so they stay in one
# chain, one at a time. Each chain writes its own log, shown when all ended.
cat >"$work/soak_steps.sh" <<EOF
#!/bin/sh
cd "$PWD"
./testing/hermetic.sh python3 -m e2e.soak_daemon --seconds "$soak_seconds" "$daemon"
echo "status soak \$?" >>"$work/status"
./testing/hermetic.sh ./testing/with-pipewire.sh python3 -m e2e.soak_daemon \\
  --seconds "$soak_seconds" --restart-every 15 "$daemon"
echo "status soak-restarts \$?" >>"$work/status"
EOF
cat >"$work/chaos_steps.sh" <<EOF
#!/bin/sh
cd "$PWD"
./testing/hermetic.sh python3 -m e2e.chaos_soak --seconds "$chaos_seconds" "$daemon"
echo "status chaos-soak \$?" >>"$work/status"
EOF
cat >"$work/hostile_steps.sh" <<EOF
#!/bin/sh
# Inside the private PulseAudio server of testing/with-pulse.sh.
cd "$PWD"
python3 -m e2e.hostile_daemon_test "$daemon"
echo "status hostile-daemon \$?" >>"$work/status"
python3 -m e2e.hostile_daemon_test "$asan_daemon"
echo "status hostile-daemon-asan \$?" >>"$work/status"
python3 -m e2e.hostile_app_test "$bundle"
echo "status hostile-app \$?" >>"$work/status"
EOF
echo "=== reliability: soaks (one across PipeWire restarts, microphone on), chaos soak and hostile peers, side by side"
: >"$work/status"
sh "$work/soak_steps.sh" >"$work/soak_steps.log" 2>&1 &
soak_pid=$!
sh "$work/chaos_steps.sh" >"$work/chaos_steps.log" 2>&1 &
chaos_pid=$!
QT_QPA_PLATFORM=offscreen ./testing/with-pulse.sh sh "$work/hostile_steps.sh" >"$work/hostile_steps.log" 2>&1 &
hostile_pid=$!
wait $soak_pid $chaos_pid $hostile_pid
for chain in soak chaos hostile; do
  echo "=== reliability: $chain steps"
  cat "$work/${chain}_steps.log"
done
for name in soak soak-restarts chaos-soak hostile-daemon hostile-daemon-asan hostile-app; do
  st=$(sed -n "s/^status $name //p" "$work/status")
  record "$name" "${st:-1}"
done

echo "reliability: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "reliability failures:$failures"
  exit 1
fi
