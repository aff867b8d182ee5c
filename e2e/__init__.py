"""End-to-end tests and their support: the real daemon and the real app as
processes, fed through the sensor stand-in.

Run from the repository root as modules, so that every script here and in
tools/ imports this package by name:

    python3 -m e2e.daemon_e2e_test <vorple-core-daemon>
    python3 -m e2e.daemon_pulse_e2e_test <vorple-core-daemon>   (inside tools/with-pulse.sh)
    python3 -m e2e.hostile_daemon_test <vorple-core-daemon>
    python3 -m e2e.hostile_app_test <Quimble.app>
    e2e/app_e2e.sh <Quimble.app>

CTest runs them this way; tools/ci_reliability.sh runs the hostile ones.
"""
