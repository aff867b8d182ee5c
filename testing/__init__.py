"""What the end-to-end tests and the measuring scripts share: the daemon
harness, the stand-in's report format, kernel trees, a fake logind, audio
recording, the X helpers (xlib.sh) and the private sound-server wrappers
(with-pulse.sh, with-pipewire.sh).

Run the Python users from the repository root as modules, so that they
import this package by name (python3 -m e2e.daemon_e2e_test ...).
"""
