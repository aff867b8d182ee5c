"""End-to-end: the daemon follows the system's sleep and wake. A private
dbus-daemon stands in for the system bus, with a fake logind (testing.fake_logind)
on it; the daemon finds that bus through DBUS_SYSTEM_BUS_ADDRESS, as it would
find the real one. Run inside testing/with-pulse.sh (or testing/with-pipewire.sh).

    python3 -m e2e.daemon_sleep_e2e_test <path to vorple-core-daemon>
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from testing.audio import (Recorder, expected_sounding_frames, sink_input_count, sink_input_state,
                           sounding_frames, wait_state)
from testing.daemon_harness import HIT, PONG, Daemon, jolt, rest
from testing.system_bus import Bus, FakeLogind, dbus_python

DAEMON = None


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs testing/with-pulse.sh")
@unittest.skipUnless(shutil.which("dbus-daemon"), "needs dbus-daemon")
class SleepAndWakeTest(unittest.TestCase):
    def setUp(self):
        python = dbus_python()
        if python is None:
            self.skipTest("needs python3-dbus and python3-gi")
        self.python = python
        folder = tempfile.TemporaryDirectory(prefix="quimble-bus-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        bus = Bus(folder.name)
        self.addCleanup(lambda: self.bus.close())
        self.bus = bus
        self.logind = FakeLogind(python, bus.address)
        self.addCleanup(lambda: self.logind.close())
        self.rec = Recorder()
        self.addCleanup(self.rec.close)
        self.rec.wait_running()
        self.d = Daemon(DAEMON, env={"DBUS_SYSTEM_BUS_ADDRESS": bus.address})
        self.addCleanup(self.d.close)
        self.d.send(b'{"cmd":"ping"}\n')
        self.assertEqual(self.d.next_line(timeout=5)[1], PONG)
        self.d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"fart"}\n')
        self.d.reports(rest(100))

    def slap_and_count(self):
        t = time.monotonic()
        self.d.reports(jolt() + rest(300))
        self.assertEqual(self.d.next_line(timeout=5)[1], HIT)
        time.sleep(1.0)
        return sounding_frames(self.rec.samples_since(t))

    def test_output_stops_before_sleep_and_a_slap_after_wake_plays(self):
        pid = self.d.proc.pid
        want = expected_sounding_frames("fart")
        # Subscribed, the daemon holds a delay lock on sleep.
        self.logind.expect("inhibit sleep delay")

        # A running output (a sound just played) when sleep is announced.
        self.assertGreater(self.slap_and_count(), 0.9 * want)
        self.assertEqual(sink_input_state(pid), "running")
        self.logind.send("sleep")
        # The lock is let go only once the output is stopped.
        self.logind.expect("released")
        self.assertEqual(sink_input_state(pid), "corked")

        self.logind.send("wake")
        self.logind.expect("inhibit sleep delay")
        heard = self.slap_and_count()
        sys.stderr.write("[after wake: %d sounding frames, %d expected] " % (heard, want))
        self.assertGreater(heard, 0.9 * want, "the slap after wake did not play whole")
        self.assertLess(heard, 1.1 * want)
        # The stream from before the sleep is gone or was used again, not
        # left on the server beside a new one.
        self.assertEqual(sink_input_count(pid), 1, "streams after the first wake")
        self.assertEqual(wait_state(pid, "corked", 8.0), "corked")

        # A second cycle behaves the same.
        self.logind.send("sleep")
        self.logind.expect("released")
        self.logind.send("wake")
        self.logind.expect("inhibit sleep delay")
        self.assertGreater(self.slap_and_count(), 0.9 * want)
        self.assertEqual(sink_input_count(pid), 1, "streams after the second wake")

    def test_a_spoofed_sleep_from_another_connection_changes_nothing(self):
        # Another local user's program may send the daemon a PrepareForSleep
        # of its own, addressed to it alone; only logind's counts.
        want = expected_sounding_frames("fart")
        self.logind.expect("inhibit sleep delay")
        self.assertGreater(self.slap_and_count(), 0.9 * want)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus.address)
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        out = subprocess.run([self.python, "-m", "testing.fake_logind", "--spoof",
                              str(self.d.proc.pid), "sleep"], cwd=root, env=env,
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(out.stdout.startswith("spoofed"))
        with self.assertRaises(queue.Empty, msg="the spoof made the daemon let go of its lock"):
            self.logind.events.get(timeout=1.0)
        self.assertGreater(self.slap_and_count(), 0.9 * want, "the spoof silenced the slap")

    def test_a_bus_lost_in_sleep_lets_the_output_go_and_is_connected_again(self):
        want = expected_sounding_frames("fart")
        self.logind.expect("inhibit sleep delay")
        self.logind.send("sleep")
        self.logind.expect("released")
        # The bus goes away before the wake: no wake will ever come from it.
        self.logind.close()
        self.bus.close()
        self.assertGreater(self.slap_and_count(), 0.9 * want,
                           "the output stayed stopped after the bus went away")
        # A new bus, with logind on it: the daemon finds it and holds a new
        # lock on sleep.
        stale = self.bus.address[len("unix:path="):]
        if os.path.exists(stale):
            os.unlink(stale)
        self.bus = Bus(self.folder)
        self.logind = FakeLogind(self.python, self.bus.address)
        self.logind.expect("inhibit sleep delay", timeout=20)
        self.logind.send("sleep")
        self.logind.expect("released")
        self.logind.send("wake")
        self.logind.expect("inhibit sleep delay")
        self.assertGreater(self.slap_and_count(), 0.9 * want)


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
