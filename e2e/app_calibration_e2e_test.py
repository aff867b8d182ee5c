"""End-to-end: teaching Quimble this laptop's slap from its panel. The real
app with its real daemon, on a private X server (no tray, so the panel is a
window) and a private session bus whose AT-SPI bus drives the panel, against
the private PulseAudio server of testing/with-pulse.sh, whose microphone is
an ordinary source remapped from a room's null sink. Knocks are played into
the room as slaps on the laptop.

    dbus-run-session -- testing/with-pulse.sh /usr/bin/python3 \\
        -m e2e.app_calibration_e2e_test <build>/Quimble.app

Uses Debian's python3, for pyatspi.
"""

import configparser
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from testing.daemon_harness import wait_for
from testing.microphone import (CORPUS, LISTENING_STREAMS, add_microphone, add_room,
                                capture_streams, no_sensor_env, play, remove_microphone,
                                remove_room)

BUNDLE = None


def plate_knock(name):
    """A knock on the second synthetic body, a metal plate, whose shape
    the detector does not take for a slap until it has learnt it."""
    return os.path.join(CORPUS, "..", "impacts-body2", "positive", name)


PALM_SLAP = os.path.join(CORPUS, "positive", "slap-+6dB-d0.0.wav")


def find_node(pyatspi, app, role, name=None, timeout=15.0):
    """The first node of `role` (named `name`, if given) in the app's tree."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        stack = [app]
        while stack:
            node = stack.pop()
            try:
                if node.getRoleName() == role and (name is None or node.name == name):
                    if node.getState().contains(pyatspi.STATE_SHOWING) or name is None:
                        return node
                stack.extend(c for c in (node.getChildAtIndex(i) for i in range(node.childCount))
                             if c is not None)
            except Exception:  # a node that went away meanwhile
                continue
        time.sleep(0.2)
    raise AssertionError("no %s %r in the panel" % (role, name))


def labels(app):
    out, stack = [], [app]
    while stack:
        node = stack.pop()
        try:
            if node.getRoleName() == "label":
                out.append(node.name)
            stack.extend(c for c in (node.getChildAtIndex(i) for i in range(node.childCount))
                         if c is not None)
        except Exception:
            continue
    return out


class App:
    """One run of the app: its stdout's lines gathered, its daemon found."""

    def __init__(self, env):
        self.proc = subprocess.Popen([os.path.join(BUNDLE, "Contents", "MacOS", "Quimble")],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        self.log = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
            self.log.append(line)

    def daemon_pid(self):
        out = subprocess.run(["pgrep", "-P", str(self.proc.pid)], capture_output=True,
                             text=True).stdout.split()
        return int(out[0]) if out else None

    def hits_within(self, seconds):
        hits, end = 0, time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            hits += b"Hit #" in line
        return hits

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(timeout=5)
        self.proc.stdout.close()


@unittest.skipUnless(os.environ.get("PULSE_SERVER") and os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                     "needs testing/with-pulse.sh inside dbus-run-session")
class CalibrationTest(unittest.TestCase):
    def setUp(self):
        import pyatspi  # Debian's, with the app's session bus

        self.pyatspi = pyatspi
        self.room = add_room()
        self.mic = add_microphone()
        self.addCleanup(remove_room, self.room)
        self.addCleanup(remove_microphone, self.mic)
        work = tempfile.mkdtemp(prefix="quimble-app-calibration-")
        display = os.path.join(work, "display")
        with open(display, "w") as fd:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0",
                                     "800x600x24", "-nolisten", "tcp"], pass_fds=(fd.fileno(),),
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        def shown():
            with open(display) as f:
                return f.read().strip()

        self.assertTrue(wait_for(shown, timeout=20), "no Xvfb")
        self.settings = os.path.join(work, "config", "Quimble", "Quimble.conf")
        os.makedirs(os.path.dirname(self.settings))
        # Listening is on from the start, as a user who calibrates has it.
        with open(self.settings, "w") as f:
            f.write("[General]\nuseMicrophone=true\n")
        self.env = dict(os.environ, **no_sensor_env(), HOME=os.path.join(work, "home"),
                        XDG_CONFIG_HOME=os.path.join(work, "config"),
                        DISPLAY=":" + shown(), QT_QPA_PLATFORM="xcb",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
        self.env.pop("QUIMBLE_SPU_REPORTS", None)

    def start(self):
        """The app, listening, and its panel's node on the AT-SPI bus."""
        app = App(self.env)
        self.addCleanup(app.close)
        self.assertTrue(wait_for(lambda: app.daemon_pid() is not None, timeout=30),
                        "the app started no daemon")
        pid = app.daemon_pid()
        self.assertTrue(wait_for(lambda: capture_streams(pid) == LISTENING_STREAMS, timeout=20),
                        "the daemon does not listen")
        node = None
        deadline = time.monotonic() + 20
        while node is None and time.monotonic() < deadline:
            desktop = self.pyatspi.Registry.getDesktop(0)
            node = next((a for a in (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                         if a is not None and a.name == "Quimble"), None)
            time.sleep(0.2)
        self.assertIsNotNone(node, "no Quimble on the AT-SPI bus")
        time.sleep(0.5)
        return app, node

    def press(self, node, name):
        button = find_node(self.pyatspi, node, "push button", name)
        button.queryAction().doAction(0)

    def shows(self, node, text, timeout=5.0):
        self.assertTrue(wait_for(lambda: text in labels(node), timeout=timeout),
                        "the panel never said %r: %s" % (text, labels(node)))

    def stored_profile(self):
        ini = configparser.ConfigParser()
        ini.read(self.settings)
        return ini.get("General", "slapProfile", fallback="").strip('"')

    def test_teach_keep_send_and_forget(self):
        app, node = self.start()
        self.press(node, "Teach Quimble your slap")
        self.shows(node, "Slap your laptop three times")
        knocks = ("plate-knock--1dB-p0.wav", "plate-knock--5dB-p0.wav", "plate-knock--8dB-p0.wav")
        said = ["Slap 1 of 3 heard", "Slap 2 of 3 heard", "Your slap is learnt"]
        for knock, text in zip(knocks, said):
            play(plate_knock(knock))
            self.shows(node, text)
            time.sleep(0.5)
        self.assertEqual(app.hits_within(0.5), 0, "a slap heard while calibrating was a hit")
        profile = self.stored_profile()
        self.assertEqual(len(profile.split(" ")), 8, profile)

        # Quit and start again: the daemon keeps nothing, so what it does
        # with the profile now it was sent with the config. A softer knock
        # of the plate is a hit, a palm slap of another body none.
        self.press(node, "Quit")
        self.assertEqual(app.proc.wait(timeout=15), 0)
        app, node = self.start()
        self.shows(node, "Your slap is learnt")
        cases = [("a softer knock of the plate", plate_knock("plate-knock--11dB-p0.wav"), 1),
                 ("another body's palm slap", PALM_SLAP, 0)]
        for what, clip, hits in cases:
            play(clip)
            self.assertEqual(app.hits_within(1.8), hits, what)

        # Forgotten: gone from the settings, and the palm slap is a hit again.
        self.press(node, "Forget")
        self.assertTrue(wait_for(lambda: self.stored_profile() == "", timeout=5),
                        self.stored_profile())
        find_node(self.pyatspi, node, "push button", "Teach Quimble your slap", timeout=5)
        play(PALM_SLAP)
        self.assertEqual(app.hits_within(1.8), 1, "the palm slap after Forget")


if __name__ == "__main__":
    BUNDLE = sys.argv.pop(1)
    unittest.main()
