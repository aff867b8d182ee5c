"""End-to-end tests of vorple-core-daemon as a real process, with the sensor
stand-in fed through a FIFO.

    python3 -m e2e.daemon_e2e_test <path to vorple-core-daemon>
"""

import os
import re
import stat
import sys
import time
import unittest

from testing.daemon_harness import (AUDIO_FAILED, HIT, PONG, SENSOR_FAILED, SHM_PATH, Daemon, jolt,
                                remove_stale_ring, rest, wait_for)

DAEMON = None
NO_AUDIO = {"PULSE_SERVER": "unix:/nonexistent/quimble-no-pulse"}
DATED = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


def events(lines):
    """Drops the start-up audio failure line, which depends on the machine."""
    return [l for l in lines if l != AUDIO_FAILED]


class CommandLoopTest(unittest.TestCase):
    def start(self, **kw):
        kw.setdefault("env", NO_AUDIO)
        d = Daemon(DAEMON, **kw)
        self.addCleanup(d.close)
        return d

    def test_pings_answered_in_order_and_invalid_lines_ignored(self):
        d = self.start()
        d.send(b'{"cmd":"ping"}\n'
               b'\n'
               b'\r\n'
               b'ping\n'
               b'{"cmd":"Ping"}\n'
               b'[{"cmd":"ping"}]\n'
               b'{"cmd":"ping"}{"cmd":"ping"}\n'
               b'{"CMD":"ping"}\r\n'
               b'{"cmd":"config","sensitivity":"high","paused":true}\n'
               b'{"cmd":"ping"}')  # a final line without LF still counts
        d.close_stdin()
        self.assertEqual(d.wait(), 0)
        self.assertEqual(events(d.lines_for(1.0)), [PONG, PONG, PONG])

    def test_end_of_input_stops_and_removes_the_ring(self):
        d = self.start()
        self.assertTrue(wait_for(lambda: os.path.exists(SHM_PATH)))
        st = os.stat(SHM_PATH)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        self.assertEqual(st.st_size, 96016)
        d.close_stdin()
        self.assertEqual(d.wait(), 0)
        self.assertFalse(os.path.exists(SHM_PATH))
        self.assertEqual(events(d.lines_for(0.5)), [])

    def test_over_long_line_ends_the_daemon_quietly(self):
        d = self.start()
        d.send(b'{"cmd":"ping"}\n')
        self.assertEqual(events(d.lines_for(1.0)), [PONG])
        d.send(b"x" * 70000 + b'\n{"cmd":"ping"}\n')
        self.assertEqual(d.wait(), 0)
        self.assertEqual(events(d.lines_for(0.5)), [])
        self.assertFalse(os.path.exists(SHM_PATH))

    def test_longest_line_is_still_read(self):
        d = self.start()
        line = b'{"cmd":"ping","pad":"' + b"x" * (65535 - 23) + b'"}'
        self.assertEqual(len(line), 65535)
        d.send(line + b"\n")
        d.close_stdin()
        self.assertEqual(d.wait(), 0)
        self.assertEqual(events(d.lines_for(0.5)), [PONG])

    def test_quit_stops_reading(self):
        d = self.start()
        d.send(b'{"cmd":"quit","extra":[1,2]}\n{"cmd":"ping"}\n')
        self.assertEqual(d.wait(), 0)
        self.assertEqual(events(d.lines_for(0.5)), [])
        self.assertFalse(os.path.exists(SHM_PATH))


class DetectionTest(unittest.TestCase):
    def start(self, env=NO_AUDIO):
        d = Daemon(DAEMON, env=env)
        self.addCleanup(d.close)
        return d

    def test_config_then_jolt_gives_one_hit_line(self):
        d = self.start()
        d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"fart"}\n')
        d.reports(rest(400) + jolt() + rest(600))
        self.assertEqual(events(d.lines_for(3.0)), [HIT])

    def test_paused_jolt_gives_nothing_until_resumed(self):
        d = self.start()
        d.send(b'{"cmd":"config","sensitivity":0.5,"paused":true}\n')
        d.reports(rest(400) + jolt() + rest(400))
        self.assertEqual(events(d.lines_for(2.0)), [])
        d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false}\n')
        d.reports(rest(100) + jolt() + rest(400))
        self.assertEqual(events(d.lines_for(2.0)), [HIT])

    def test_dead_time_between_hits(self):
        d = self.start()
        # Two jolts 100 ms apart: one hit. Each jolt's rise and fall are both
        # large changes; only the first rise is outside any dead time.
        d.reports(rest(400) + jolt() + rest(76) + jolt() + rest(800))
        self.assertEqual(events(d.lines_for(2.5)), [HIT])
        # Two jolts 300 ms apart: two hits.
        d.reports(jolt() + rest(276) + jolt() + rest(800))
        self.assertEqual(events(d.lines_for(2.5)), [HIT, HIT])

    def test_no_audio_server_reports_failure_first_and_still_hits(self):
        d = self.start(env=NO_AUDIO)
        first = d.next_line(timeout=10)
        self.assertEqual(first[1], AUDIO_FAILED)
        d.reports(rest(400) + jolt() + rest(600))
        self.assertEqual(d.lines_for(3.0), [HIT])
        d.close_stdin()
        self.assertEqual(d.wait(), 0)
        # Library noise never reaches stderr undated, and nothing undated at all.
        for line in d.stderr_text().splitlines():
            self.assertRegex(line, DATED)

    def test_ring_that_cannot_be_created(self):
        os.mkdir(SHM_PATH)
        self.addCleanup(os.rmdir, SHM_PATH)
        d = self.start()
        d.send(b'{"cmd":"ping"}\n{"cmd":"config","sensitivity":0.1,"paused":false,"sound":"fart"}\n'
               b'{"cmd":"ping"}\n{"cmd":"quit"}\n')
        self.assertEqual(d.wait(), 0)
        self.assertEqual(events(d.lines_for(0.5)), [SENSOR_FAILED, PONG, PONG])


class LauncherTest(unittest.TestCase):
    """What the launcher hands the daemon: descriptors that are closed or in
    non-blocking mode are the launcher's doing, and must not corrupt or end
    anything."""

    def start(self, **kw):
        d = Daemon(DAEMON, **kw)
        self.addCleanup(d.close)
        return d

    def test_closed_standard_descriptors_become_dev_null(self):
        # Without audio nothing else opens a descriptor first, so a daemon
        # that did not fill the gaps would get its ring as fd 1 or 2 and
        # write its event lines or log lines into the ring's header. The
        # failing sensor makes the one log line there is.
        env = dict(NO_AUDIO, QUIMBLE_SPU_REPORTS="/dev/null",
                   QUIMBLE_SPU_FAIL_MATCH="AppleSPUHIDDriver:-5")
        for closed in [(1,), (2,), (1, 2)]:
            with self.subTest(closed=closed):
                d = Daemon(DAEMON, env=env, with_sensor=False, closed=closed)
                try:
                    self.assertTrue(wait_for(lambda: os.path.exists(SHM_PATH)), "no ring")
                    d.send(b'{"cmd":"ping"}\n' * 3)
                    if 1 not in closed:
                        self.assertEqual(events(d.lines_for(1.0)), [PONG] * 3)
                    if 2 not in closed:
                        self.assertTrue(wait_for(lambda: "Sensor failed" in d.stderr_text()))
                    time.sleep(0.5)
                    with open(SHM_PATH, "rb") as f:
                        ring = f.read()
                    self.assertEqual(len(ring), 96016)
                    self.assertEqual(ring[:40], bytes(40), "the ring was written over")
                    for fd in closed:
                        self.assertEqual(os.readlink("/proc/%d/fd/%d" % (d.proc.pid, fd)),
                                         "/dev/null")
                    d.close_stdin()
                    self.assertEqual(d.wait(), 0)
                    self.assertFalse(os.path.exists(SHM_PATH))
                finally:
                    d.close()

    def test_non_blocking_input_is_waited_for(self):
        d = self.start(env=NO_AUDIO, nonblocking=("stdin",))
        # Nothing to read for a while: the daemon waits instead of taking
        # the empty non-blocking read for the end of its input.
        self.assertEqual(events(d.lines_for(1.5)), [])
        self.assertIsNone(d.proc.poll(), "the daemon ended without input or quit")
        d.send(b'{"cmd":"ping"}\n')
        self.assertEqual(events(d.lines_for(1.0)), [PONG])
        d.send(b'{"cmd":"quit"}\n')
        self.assertEqual(d.wait(), 0)

    def test_non_blocking_output_loses_no_line(self):
        # Far more pongs than a pipe holds while nobody reads: the daemon
        # must wait for room, not drop or cut lines.
        d = self.start(env=NO_AUDIO, nonblocking=("stdout",), hold_output=True)
        pings = 8000
        d.send(b'{"cmd":"ping"}\n' * pings)
        time.sleep(1.0)
        d.read_output()
        got = events(d.lines_for(3.0))
        self.assertEqual(len(got), pings)
        self.assertEqual(set(got), {PONG})
        d.close_stdin()
        self.assertEqual(d.wait(), 0)


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    # The next daemon would remove a stale object anyway; the tests that
    # check the ring's life want none to start with.
    remove_stale_ring(grace=10)
    unittest.main(verbosity=2)
