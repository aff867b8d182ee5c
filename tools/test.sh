#!/bin/sh
# Every test, from a fresh Debian 12 machine: installs what is missing,
# builds the default, ASan+UBSan and TSan configurations, and runs the suites.
#
#   tools/test.sh            everything
#   QUIMBLE_TEST_STAGES="default asan" tools/test.sh   a subset of the stages
set -eu
cd "$(dirname "$0")/.."

./tools/setup-debian.sh

jobs=$(nproc 2>/dev/null || echo 2)
stages=${QUIMBLE_TEST_STAGES:-"default asan tsan reliability"}

# Qt tests draw offscreen unless a stage sets up a display of its own.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

dir_of() {
  if [ "$1" = default ]; then echo build; else echo "build-$1"; fi
}

run_stage() {
  preset=$1
  shift
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test $*"
  ./tools/with-pulse.sh ctest --test-dir "$(dir_of "$preset")" --output-on-failure -j "$jobs" "$@"
}

for stage in $stages; do
  case $stage in
    default) run_stage default ;;
    asan) run_stage asan ;;
    tsan) run_stage tsan -L threaded ;;
    reliability) ./tools/ci_reliability.sh ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
done
echo "=== all tests passed"
