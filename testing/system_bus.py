"""A private system bus with a fake logind on it (testing.fake_logind), for
the tests that follow the system's sleep and wake: the daemon finds the bus
through DBUS_SYSTEM_BUS_ADDRESS, as it would find the real one.
"""

import os
import queue
import subprocess
import sys
import threading


def dbus_python():
    """An interpreter with Debian's python3-dbus and python3-gi, which a
    virtual environment or pyenv interpreter usually lacks."""
    for exe in (sys.executable, "/usr/bin/python3"):
        if exe and subprocess.run([exe, "-c", "import dbus, gi"],
                                  capture_output=True).returncode == 0:
            return exe
    return None


class Bus:
    """dbus-daemon on a socket of its own, with the session bus's open policy."""

    def __init__(self, folder):
        self.address = "unix:path=" + os.path.join(folder, "system_bus_socket")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + self.address,
             "--print-address"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.proc.stdout.readline()  # printed once it listens

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


class FakeLogind:
    def __init__(self, python, address):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        self.proc = subprocess.Popen([python, "-m", "testing.fake_logind"], cwd=root, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(line.strip())

    def expect(self, word, timeout=10.0):
        """The next event; fails unless it is `word`."""
        try:
            got = self.events.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("fake logind: no %r within %.0f s" % (word, timeout))
        if got != word:
            raise AssertionError("fake logind: %r, expected %r" % (got, word))

    def send(self, word):
        self.proc.stdin.write(word + "\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
