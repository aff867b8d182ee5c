"""Set-up, run, test and measuring scripts. The Python ones run from the
repository root as modules (python3 -m tools.soak_daemon ...), so they import
the e2e package by name."""
