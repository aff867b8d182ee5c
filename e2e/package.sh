#!/bin/sh
# The package stage: builds the Debian package and checks it the way the
# distribution would, then installs it, runs the installed app and removes it.
#
#   e2e/package.sh
#
# 1. Configures and builds the package preset (build-package/, or
#    QUIMBLE_PACKAGE_BUILD_DIR) and runs CPack: build-package/packages/*.deb.
#    Prints its size and Depends line.
# 2. lintian on the .deb (any error or warning fails; see
#    packaging/linux/lintian-overrides for what is overridden and why),
#    desktop-file-validate and appstreamcli validate --no-net on the desktop
#    entry and metainfo the package ships.
# 3. cmake --install into a scratch prefix: the same files in the same
#    places as the package, relative to the prefix.
# 4. As root (or through sudo without a password; otherwise skipped, saying
#    so): dpkg -i; the installed daemon answers a ping without the sensor
#    stand-in; the installed app, offscreen, plays the demo report stream
#    through the build tree's stand-in (named in QUIMBLE_SPU_STANDIN) and
#    shows its four hits; dpkg -r; nothing the package installed is left.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

build=${QUIMBLE_PACKAGE_BUILD_DIR:-$root/build-package}
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d /tmp/quimble-package.XXXXXX)
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
  echo "package: FAIL: $*" >&2
  exit 1
}

echo "=== package: configure, build, cpack ($build)"
cmake --preset package -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/packages/quimble_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
set -- "$build"/packages/quimble_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb in $build/packages, found: $*"
deb=$1
echo "package: $(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "package: Depends: $(dpkg-deb -f "$deb" Depends)"

echo "=== package: lintian"
# Errors and warnings fail; info and pedantic tags are shown.
lintian --info --display-info --pedantic --fail-on error,warning "$deb" ||
  fail "lintian reported errors or warnings"
echo "package: lintian: no errors or warnings"

echo "=== package: desktop entry and AppStream metadata"
dpkg-deb -x "$deb" "$work/deb"
id=io.github.quimble.Quimble
desktop-file-validate "$work/deb/usr/share/applications/$id.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$work/deb/usr/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli validate"

# What the package holds, as paths relative to its root (files and links).
(cd "$work/deb" && find . ! -type d | sed 's|^\./||' | sort) >"$work/deb.files"
echo "package: $(wc -l <"$work/deb.files") files:"
sed 's/^/  /' "$work/deb.files"

echo "=== package: cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/prefix.files"
# The same layout, but the udev rule stays inside the prefix (lib/udev/...),
# and the package alone carries its own changelog and copyright under /usr.
sed -e 's|^usr/||' "$work/deb.files" | sort >"$work/deb.relative"
diff "$work/deb.relative" "$work/prefix.files" ||
  fail "cmake --install and the package lay out different files"
[ -x "$work/prefix/bin/quimble" ] && [ -x "$work/prefix/libexec/quimble/vorple-core-daemon" ] ||
  fail "cmake --install: programs missing or not executable"

SUDO=""
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    SUDO="sudo -n"
  else
    echo "package: SKIPPED install, run and removal: not root and no password-less sudo"
    echo "=== package: passed (without installing)"
    exit 0
  fi
fi

dpkg_retry() {  # dpkg_retry <dpkg args>: waits out another dpkg or apt run
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do
    if $SUDO dpkg "$@" 2>"$work/dpkg.err"; then return 0; fi
    grep -q 'lock' "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; return 1; }
    sleep 10
  done
  cat "$work/dpkg.err" >&2
  return 1
}

installed() { dpkg-query -W -f='${db:Status-Status}' quimble 2>/dev/null | grep -qx installed; }

# A run that died halfway may have left the package installed.
if installed; then dpkg_retry -r quimble >/dev/null; fi

# Every path on the system outside scratch and per-user places.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /var/log -o -path /var/cache -o -path /root -o -path /home \
    -o -path /work -o -path "$root" \) -prune -o -print 2>/dev/null | sort
}
snapshot >"$work/before"

echo "=== package: dpkg -i"
dpkg_retry -i "$deb" || fail "dpkg -i"
installed || fail "quimble is not installed after dpkg -i"
for f in /usr/bin/quimble /usr/libexec/quimble/vorple-core-daemon \
  /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png \
  /lib/udev/rules.d/70-quimble-accelerometer.rules /usr/share/doc/quimble/copyright; do
  [ -e "$f" ] || fail "dpkg -i: $f missing"
done

echo "=== package: the installed daemon without the sensor stand-in"
out=$(printf '{"cmd":"ping"}\n' |
  env -u QUIMBLE_SPU_STANDIN -u QUIMBLE_SPU_REPORTS PULSE_SERVER="unix:$work/no-pulse" \
    /usr/libexec/quimble/vorple-core-daemon 2>"$work/daemon.err") ||
  fail "the installed daemon exited with status $?: $(cat "$work/daemon.err")"
echo "$out" | grep -qx '{"type":"event","action":"pong"}' ||
  fail "the installed daemon did not answer the ping: $out"
echo "package: the installed daemon answered a ping and ended on end of input"

echo "=== package: the installed app with the demo stream"
standin="$build/Quimble.app/Contents/Frameworks/libquimble-spu-standin.so"
[ -f "$standin" ] || fail "no sensor stand-in at $standin"
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
# The demo recording once through: a gentle tap, two light slaps, then four
# hard ones, which are the hits at the default sensitivity.
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=offscreen PULSE_SERVER="unix:$work/no-pulse" \
  QUIMBLE_SPU_STANDIN="$standin" QUIMBLE_SPU_REPORTS="$root/testdata/demo/slaps.reports" \
  /usr/bin/quimble >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
hits() { grep -c '^Slap detected by daemon! Hit #' "$work/app.out" || true; }
waited=0
while [ "$(hits)" -lt 4 ] && [ $waited -lt 60 ] && kill -0 $app_pid 2>/dev/null; do
  sleep 1
  waited=$((waited + 1))
done
daemon_pid=$(pgrep -P $app_pid | head -n 1 || true)
daemon_exe=$( [ -n "$daemon_pid" ] && readlink "/proc/$daemon_pid/exe" || true)
sleep 2  # the stream has ended; no fifth hit may follow
kill $app_pid 2>/dev/null || true
wait $app_pid 2>/dev/null || true
app_pid=""
echo "--- app console:"
sed 's/^/  /' "$work/app.out"
[ "$daemon_exe" = /usr/libexec/quimble/vorple-core-daemon ] ||
  fail "the app's daemon was '$daemon_exe', not the installed one; app stderr: $(tail -n 20 "$work/app.err")"
expected="Slap detected by daemon! Hit #1
Slap detected by daemon! Hit #2
Slap detected by daemon! Hit #3
Slap detected by daemon! Hit #4"
[ "$(grep '^Slap detected by daemon! Hit #' "$work/app.out")" = "$expected" ] ||
  fail "expected exactly hits #1 to #4; app stderr: $(tail -n 20 "$work/app.err")"
echo "package: the installed app showed hits #1 to #4 from its installed daemon"

echo "=== package: dpkg -r"
dpkg -L quimble | sort >"$work/installed.paths"
dpkg_retry -r quimble || fail "dpkg -r"
snapshot >"$work/after"
dpkg-query -W -f='${db:Status-Abbrev}\n' quimble 2>/dev/null | grep -q '^rc' &&
  fail "dpkg -r left configuration files behind (state rc)"
# New paths are left-overs if the package listed them or they carry its name;
# others come from whatever else ran on this machine meanwhile.
comm -13 "$work/before" "$work/after" >"$work/new"
grep -Fxf "$work/installed.paths" "$work/new" >"$work/left" || true
grep -i -e quimble -e "$id" "$work/new" >>"$work/left" || true
if [ -s "$work/left" ]; then
  sort -u "$work/left" >&2
  fail "dpkg -r left these behind"
fi
# What is there now must have been there before; /lib may be a link to
# /usr/lib, so compare resolved paths.
while read -r p; do
  if [ -e "$p" ] && ! grep -qxF "$(readlink -f "$p")" "$work/before"; then
    fail "dpkg -r left $p"
  fi
done <"$work/installed.paths"
if [ -s "$work/new" ]; then
  echo "package: new paths since the start, not the package's (other activity):"
  sed 's/^/  /' "$work/new"
fi
echo "package: dpkg -r removed every file it installed"
echo "=== package: passed"
