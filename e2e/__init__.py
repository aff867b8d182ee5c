"""End-to-end tests: the real daemon and the real app as processes, fed
through the sensor stand-in. Nothing imports this package; its support lives
in testing/.

Run from the repository root as modules:

    python3 -m e2e.daemon_e2e_test <vorple-core-daemon>
    python3 -m e2e.daemon_pulse_e2e_test <vorple-core-daemon>   (inside testing/with-pulse.sh)
    python3 -m e2e.hostile_daemon_test <vorple-core-daemon>
    python3 -m e2e.hostile_app_test <Quimble.app>
    e2e/app_e2e.sh <Quimble.app>

CTest runs them this way; e2e/reliability.sh runs the hostile ones and the
soak, e2e/package.sh builds, installs and runs the Debian package.
"""
