#!/bin/sh
# Runs a test in a world of its own, so that tests which start the detector
# or a daemon can run side by side:
#  - a private /dev/shm: a fresh tmpfs, sticky and open to all as the real
#    one is, mounted in a mount namespace of the test's own. The ring's
#    name is fixed, so without this two daemons would fight over one object.
#  - a private PulseAudio server (testing/with-pulse.sh), so that a test
#    recording the null sink's monitor hears only its own daemon.
#
#   testing/hermetic.sh <command> [args...]
#
# As root the namespace is a plain one; as another user it sits in a user
# namespace where the user is root only long enough to mount the tmpfs,
# then the command runs as that user again, so tests that look at their uid
# see the real one. Where neither works (a container that forbids
# namespaces, say), the test takes a lock file instead, and tests that use
# the real /dev/shm run one at a time, as CTest's RESOURCE_LOCK would have
# them do, across every run on the machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"

mount_shm="mount -t tmpfs -o mode=1777,nosuid,nodev quimble-shm /dev/shm"

if [ "${1:-}" = --inside ]; then
  # In the new mount namespace: $2 is "root" or the uid:gid to become again.
  as=$2
  shift 2
  $mount_shm
  if [ "$as" = root ]; then
    exec "$here/with-pulse.sh" "$@"
  fi
  exec unshare --user --map-user="${as%:*}" --map-group="${as#*:}" -- "$here/with-pulse.sh" "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
  ns="unshare --mount --propagation private" as=root
else
  ns="unshare --user --map-root-user --mount --propagation private" as="$(id -u):$(id -g)"
fi
# Try the mount first, so a refusal falls back here rather than failing the
# test.
if $ns -- $mount_shm >/dev/null 2>&1; then
  exec $ns -- "$self" --inside "$as" "$@"
fi
lock="${TMPDIR:-/tmp}/quimble-accel.lock"
echo "hermetic: no private /dev/shm here; taking $lock" >&2
exec flock "$lock" "$here/with-pulse.sh" "$@"
