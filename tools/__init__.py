"""What a person runs: set-up, run, test, measuring, screenshot and demo
scripts. The Python ones run from the repository root as modules (python3 -m
tools.measure_daemon ...) and import the testing package by name."""
