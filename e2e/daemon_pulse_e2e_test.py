"""End-to-end: a slap on the real daemon plays the selected sound through a
real PulseAudio server. Run inside tools/with-pulse.sh, whose default sink is
the null sink "quimble_null"; its monitor is recorded with parec.

    python3 -m e2e.daemon_pulse_e2e_test <path to vorple-core-daemon>
"""

import array
import os
import subprocess
import sys
import threading
import time
import unittest

from e2e.daemon_harness import AUDIO_FAILED, HIT, Daemon, jolt, rest

DAEMON = None
RATE = 44100
MONITOR = "quimble_null.monitor"


class Recorder:
    """parec on the null sink's monitor, collecting raw stereo s16 frames."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "-d", MONITOR, "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
             "--latency-msec=10"], stdout=subprocess.PIPE)
        self.data = bytearray()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            chunk = self.proc.stdout.read(4096)
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def mark(self):
        with self.lock:
            return len(self.data)

    def frames_since(self, mark):
        with self.lock:
            raw = bytes(self.data[mark:])
        raw = raw[:len(raw) // 4 * 4]
        return array.array("h", raw)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


def sounding_span(samples, level=64):
    """Seconds from the first to the last frame louder than `level`."""
    loud = [i // 2 for i, v in enumerate(samples) if abs(v) > level]
    if not loud:
        return 0.0
    return (loud[-1] - loud[0] + 1) / RATE


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs tools/with-pulse.sh")
class SlapPlaysSoundTest(unittest.TestCase):
    def setUp(self):
        self.rec = Recorder()
        self.addCleanup(self.rec.close)
        self.d = Daemon(DAEMON)
        self.addCleanup(self.d.close)
        # Let the output start; a new stream on a null sink can stall a while.
        time.sleep(1.5)
        self.d.reports(rest(400))

    def slap_and_measure(self, seconds):
        mark = self.rec.mark()
        self.d.reports(jolt() + rest(300))
        self.assertEqual(self.d.lines_for(1.5), [HIT])
        time.sleep(seconds)
        span = sounding_span(self.rec.frames_since(mark))
        sys.stderr.write("[recorded %.3f s] " % span)
        return span

    def test_selected_sound_plays_at_its_recorded_speed(self):
        self.d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"fart"}\n')
        fart = self.slap_and_measure(1.5)
        # 0.313 s as recorded; without rate conversion it would be 0.157 s.
        self.assertGreater(fart, 0.27, "fart too short: played too fast or cut")
        self.assertLess(fart, 0.36)

        # "default" names no sound of the daemon's: the current one stays.
        self.d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"default"}\n')
        again = self.slap_and_measure(1.5)
        self.assertGreater(again, 0.27)
        self.assertLess(again, 0.36)

        self.d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"what_da_dog_doing"}\n')
        dog = self.slap_and_measure(2.5)
        self.assertGreater(dog, 1.1)
        self.assertLess(dog, 1.35)

    def test_first_sound_is_current_after_start(self):
        anime = self.slap_and_measure(2.0)
        self.assertGreater(anime, 0.75)
        self.assertLess(anime, 0.9)
        self.assertNotIn(AUDIO_FAILED, self.d.lines_for(0.1))


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
