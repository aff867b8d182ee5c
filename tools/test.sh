#!/bin/sh
# Every test, from a fresh Debian 12 machine: installs what is missing,
# checks the formatting and the sample ring's arm64 barriers, builds the
# default, ASan+UBSan and TSan configurations, runs their suites, then the
# reliability and package stages.
#
#   tools/test.sh                  every stage
#   tools/test.sh default tsan     the named stages, in that order
#   QUIMBLE_TEST_STAGES="default asan" tools/test.sh   the same, for CI set-ups
#
# Stages: format, fences, default, asan, tsan, reliability, package. The build
# and test presets in CMakePresets.json say where each configuration builds
# and which tests it runs (tsan: those labelled "threaded"). fences compiles
# the ring for aarch64 and checks its barriers in the assembly
# (tools/check-ring-fences.sh), since the x86-64 tests cannot show them. package
# (e2e/package.sh) builds the Debian package, checks it with lintian and
# the desktop-entry and AppStream validators, installs it, runs the installed
# app on the demo stream and removes it again.
set -eu
cd "$(dirname "$0")/.."

all_stages="format fences default asan tsan reliability package"
if [ $# -gt 0 ]; then
  stages=$*
else
  stages=${QUIMBLE_TEST_STAGES:-$all_stages}
fi
for stage in $stages; do
  case " $all_stages " in
    *" $stage "*) ;;
    *) echo "test: unknown stage $stage (stages: $all_stages)" >&2; exit 2 ;;
  esac
done

# Each stage's time is printed at the end, also when a stage fails, so a run
# that creeps towards CI's limit shows where the time went.
times=""
running=""
started=$(date +%s)
timed() {  # timed <name> <command...>: runs the command, notes its seconds
  running=$1; shift
  t0=$(date +%s)
  "$@"
  times="$times $running=$(($(date +%s) - t0))"
  running=""
}
print_times() {
  if [ -n "$running" ]; then times="$times $running=$(($(date +%s) - t0))(failed)"; fi
  echo "=== stage times (s):$times total=$(($(date +%s) - started))"
}
trap print_times EXIT

timed setup ./tools/setup-debian.sh test

jobs=$(nproc 2>/dev/null || echo 2)
# Tests run four to a core: most of the suite's time is end-to-end tests
# waiting on real-time sound, timers and desktops (eight at once on two
# cores kept 0.4 of a core busy), and each has its own /dev/shm and sound
# server (testing/hermetic.sh), so they overlap without meeting.
test_jobs=$((jobs * 4))

# sway refuses to run as root; the tray hosts test runs its waybar cases as
# a throwaway system user of its own.
if [ "$(id -u)" -eq 0 ] && [ -z "${QUIMBLE_SWAY_USER:-}" ]; then
  id quimble-sway >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin quimble-sway
  export QUIMBLE_SWAY_USER=quimble-sway
fi

# Qt tests draw offscreen unless a stage sets up a display of its own.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

run_stage() {  # run_stage <preset>: configure, build and test one preset
  echo "=== $1: configure and build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  echo "=== $1: test"
  ./testing/with-pulse.sh ctest --preset "$1" -j "$test_jobs"
}

for stage in $stages; do
  case $stage in
    format) echo "=== format"; timed format ./tools/check-format.sh ;;
    fences) echo "=== fences"; timed fences ./tools/check-ring-fences.sh ;;
    reliability) timed reliability ./e2e/reliability.sh ;;
    package) timed package ./e2e/package.sh ;;
    *) timed "$stage" run_stage "$stage" ;;
  esac
done
echo "=== passed: $stages"
