"""The daemon against hostile peers and faults: another process scribbling
over the sample ring, a daemon killed with SIGKILL before the next one
starts, another user's object waiting under the ring's name, standard
input closed while hit sounds play, and a sound server that hangs or
answers late.

    python3 -m e2e.hostile_daemon_test <path to vorple-core-daemon>

Uses the fixed shared-memory name /quimble_accel, so it must not run next to
another test that starts a daemon. Works with or without an audio server;
the sound-server faults need the private one of testing/with-pulse.sh.
"""

import hashlib
import mmap
import os
import pwd
import queue
import random
import re
import statistics
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from testing.audio import FaultyServer, sink_input_count
from testing.daemon_harness import (AUDIO_FAILED, HIT, PONG, SENSOR_FAILED, SHM_PATH, Daemon,
                                    wait_for)
from testing.reports import ONE, report_line

DAEMON = None
SECOND_USER = "quimble-second"  # added, when missing, to log in beside "daemon"
SHM_SIZE = 96016
RING_CAP = 8000
SANITIZER_MARKS = ("AddressSanitizer", "runtime error:", "LeakSanitizer", "UndefinedBehavior")


class Stream:
    """Rest reports at 1 kHz paced in real time (8 every 8 ms), with a jolt
    of 24 reports on request, so the daemon's sensor sees a live laptop for
    as long as the test runs."""

    REST8 = "".join(report_line(0, 0, 0, ONE) for _ in range(8))
    JOLT8 = "".join(report_line(0, 2 * ONE, 0, ONE) for _ in range(8))

    def __init__(self, daemon):
        self.d = daemon
        self.jolts = 0
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        nxt = time.monotonic()
        left = 0
        while not self.stop:
            with self.lock:
                if left == 0 and self.jolts:
                    self.jolts -= 1
                    left = 3
            if left:
                left -= 1
                self.d.reports(self.JOLT8)
            else:
                self.d.reports(self.REST8)
            nxt += 0.008
            time.sleep(max(0.0, nxt - time.monotonic()))

    def jolt(self):
        with self.lock:
            self.jolts += 1

    def close(self):
        self.stop = True
        self.thread.join(5)


class Ring:
    """A second mapping of the daemon's ring, as a foreign process has it."""

    def __init__(self):
        self.fd = os.open(SHM_PATH, os.O_RDWR)
        self.m = mmap.mmap(self.fd, SHM_SIZE)

    def index(self):
        return struct.unpack_from("<I", self.m, 0)[0]

    def total(self):
        return struct.unpack_from("<Q", self.m, 4)[0]

    def set_index(self, v):
        struct.pack_into("<I", self.m, 0, v & 0xFFFFFFFF)

    def set_total(self, v):
        struct.pack_into("<Q", self.m, 4, v % (1 << 64))

    def write_sample(self, x, y, z):
        """Appends a raw sample the way the ring's writer does."""
        i = self.index() % RING_CAP
        struct.pack_into("<iii", self.m, 16 + 12 * i, x, y, z)
        self.set_index((i + 1) % RING_CAP)
        self.set_total(self.total() + 1)

    def digest(self):
        return hashlib.sha256(self.m[:]).hexdigest()

    def close(self):
        self.m.close()
        os.close(self.fd)


def two_other_users():
    """(uid, gid) of the user who plants the object and of the user who runs
    the daemon, or a reason why the test cannot have them. Root can remove
    anybody's file from the sticky /dev/shm, so the daemon must not be root
    for the other user's object to stand in its way."""
    if os.geteuid() != 0:
        return None, None, "needs root to act as two other users (nobody and daemon)"
    try:
        planter, runner = pwd.getpwnam("nobody"), pwd.getpwnam("daemon")
    except KeyError:
        return None, None, "needs the users nobody and daemon"
    return (planter.pw_uid, planter.pw_gid), (runner.pw_uid, runner.pw_gid), None


def ring_total():
    try:
        r = Ring()
    except OSError:
        return 0
    try:
        return r.total()
    finally:
        r.close()


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


class DaemonCase(unittest.TestCase):
    """What the tests below share: a daemon fed a live sensor stream, and
    waiting for its lines."""

    def start(self, env=None):
        d = Daemon(DAEMON, env=env)
        self.addCleanup(d.close)
        s = Stream(d)
        self.addCleanup(s.close)
        self.assertTrue(wait_for(lambda: os.path.exists(SHM_PATH), 15), "ring never appeared")
        return d, s

    def ping(self, d, timeout=15):
        d.send(b'{"cmd":"ping"}\n')
        return self.wait_line(d, PONG, timeout)

    def wait_line(self, d, want, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for line in d.lines_for(min(0.2, max(0.0, end - time.monotonic()))):
                self.assertNotEqual(line, SENSOR_FAILED)
                if line == want:
                    return True
        return False

    def quiet(self, d, seconds=1.0, limit=20):
        """Waits until no line arrives for `seconds` (hits that scribbled
        samples may still cause)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if not d.lines_for(seconds):
                return True
        return False

    def assert_detects(self, d, s):
        self.assertTrue(self.quiet(d), "hits kept coming with the laptop at rest")
        s.jolt()
        self.assertTrue(self.wait_line(d, HIT, 10), "a jolt gave no hit")

    def assert_clean_exit(self, d, s):
        s.close()  # nothing left for the FIFO once the daemon is gone
        d.close_stdin()
        self.assertEqual(d.wait(timeout=20), 0)
        err = d.stderr_text()
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)


class HostileTest(DaemonCase):
    def test_scribbled_ring_neither_crashes_nor_stops_detection(self):
        d, s = self.start()
        self.assertTrue(wait_for(lambda: ring_total() > 100, 15), "no samples reached the ring")
        ring = Ring()
        self.addCleanup(ring.close)
        self.assert_detects(d, s)

        # Every total written lies in a window that straddles the 64-bit
        # wrap, so totals jump backwards and forwards, across zero too, yet
        # any two differ by far less than 2^63. Afterwards the total is set
        # past the whole window, so whatever total the detector last saw,
        # the writer's next samples are new to it and detection goes on.
        # (Left at a total below the detector's last one, the detector would
        # see nothing new until the writer climbed past it; see the next
        # test for a small step back.)
        rng = random.Random(1234)
        base = (1 << 64) - (1 << 39)
        end = time.monotonic() + 4
        pings = 0
        rounds = 0
        while time.monotonic() < end:
            rounds += 1
            r = rng.random()
            if r < 0.2:
                ring.set_index(0xFFFFFFFF)
            elif r < 0.4:
                ring.set_index(rng.getrandbits(32))
            else:
                ring.m[0:16] = rng.getrandbits(128).to_bytes(16, "little")
            ring.set_total(base + rng.getrandbits(40))
            for _ in range(20):
                slot = rng.randrange(RING_CAP + 1)  # one past the end on purpose
                off = 16 + (slot % RING_CAP) * 12
                ring.m[off:off + 12] = rng.getrandbits(96).to_bytes(12, "little")
            if rng.random() < 0.05:
                d.send(b'{"cmd":"ping"}\n')
                pings += 1
            time.sleep(0.001)
        ring.set_total(base + (1 << 41))
        ring.set_index(0)
        print("scribbled the ring %d times in 4 s, %d pings among them" % (rounds, pings),
              file=sys.stderr)

        self.assertIsNone(d.proc.poll(), "daemon died under the scribbling")
        self.assertTrue(self.ping(d), "daemon stopped answering pings")
        self.assert_detects(d, s)
        self.assert_clean_exit(d, s)

    def test_total_stepped_back_resumes_once_the_writer_passes_it(self):
        d, s = self.start()
        self.assertTrue(wait_for(lambda: ring_total() > 100, 15), "no samples reached the ring")
        ring = Ring()
        self.addCleanup(ring.close)
        self.assert_detects(d, s)
        seen = ring.total()
        ring.set_total(seen - 200)  # 1.6 s of samples at 125 Hz
        self.assertTrue(wait_for(lambda: ring.total() > seen + 8, 15),
                        "the writer stopped counting")
        self.assert_detects(d, s)
        self.assert_clean_exit(d, s)

    def test_killed_daemon_leaves_the_ring_and_the_next_starts_afresh(self):
        d, s = self.start()
        self.assertTrue(self.ping(d))
        os.kill(d.proc.pid, signal.SIGKILL)
        self.assertEqual(d.wait(), -signal.SIGKILL)
        s.close()
        self.assertTrue(os.path.exists(SHM_PATH), "a killed daemon cannot remove its ring")
        stale = Ring()
        stale.set_total(123456789012)
        stale.set_index(0xFFFFFFFF)
        stale.close()
        stale_inode = os.stat(SHM_PATH).st_ino

        d2, s2 = self.start()
        self.assertTrue(self.ping(d2))
        self.assertTrue(wait_for(lambda: 0 < ring_total() < 10**6, 15),
                        "the new daemon did not start from a fresh ring")
        fresh = os.stat(SHM_PATH)
        self.assertNotEqual(fresh.st_ino, stale_inode, "the stale object was reused, not replaced")
        self.assertEqual(stat.S_IMODE(fresh.st_mode), 0o600)
        self.assert_detects(d2, s2)
        self.assert_clean_exit(d2, s2)
        self.assertFalse(os.path.exists(SHM_PATH), "the ring outlived a clean exit")

    def test_another_users_object_is_left_alone_and_the_daemon_uses_its_own(self):
        planter, runner, why_not = two_other_users()
        if why_not:
            self.skipTest(why_not)
        if os.path.exists(SHM_PATH):
            os.unlink(SHM_PATH)  # a leftover of an earlier test
        # Another local user gets the name first, open to everybody.
        subprocess.run(["setpriv", "--reuid=%d" % planter[0], "--regid=%d" % planter[1],
                        "--clear-groups", "sh", "-c",
                        "umask 0 && truncate -s %d %s" % (SHM_SIZE, SHM_PATH)], check=True)
        self.addCleanup(lambda: os.path.exists(SHM_PATH) and os.unlink(SHM_PATH))
        planted = Ring()
        self.addCleanup(planted.close)
        for k in range(50):
            planted.write_sample(k, -k, ONE)
        before = (os.stat(SHM_PATH), planted.digest())

        d, s = self.start_as(runner)
        self.assertTrue(self.ping(d))
        own = self.own_ring(d, runner)
        after = os.stat(SHM_PATH)
        self.assertEqual((after.st_uid, stat.S_IMODE(after.st_mode), after.st_size, after.st_ino),
                         (planter[0], 0o666, SHM_SIZE, before[0].st_ino))
        self.assertEqual(planted.digest(), before[1], "the daemon changed the other user's object")

        # The other user's writes are nobody's samples: jolts far above the
        # threshold, paced like the sensor's, bring no hit; the daemon's own
        # sensor still does.
        for k in range(150):
            planted.write_sample((k % 2) * 8 * ONE, 0, ONE)
            time.sleep(0.01)
        self.assertNotIn(HIT, d.lines_for(0.5))
        self.assert_detects(d, s)
        self.assert_clean_exit(d, s)
        self.assertTrue(os.path.exists(SHM_PATH), "the daemon removed the other user's object")
        self.assertFalse(os.path.exists(own), "the daemon's own ring outlived its exit")

    def test_two_users_daemons_both_detect_at_once(self):
        # Fast user switching: two users logged in, each with a daemon.
        if os.geteuid() != 0:
            self.skipTest("needs root to add a user and act as two users")
        if subprocess.run(["id", "-u", SECOND_USER], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "--system", "--no-create-home", SECOND_USER], check=True)
        second = pwd.getpwnam(SECOND_USER)
        first = pwd.getpwnam("daemon")
        if os.path.exists(SHM_PATH):
            os.unlink(SHM_PATH)
        d1, s1 = self.start_as((first.pw_uid, first.pw_gid))
        self.assertTrue(wait_for(lambda: os.path.exists(SHM_PATH), 15))
        self.assertEqual(os.stat(SHM_PATH).st_uid, first.pw_uid)
        d2, s2 = self.start_as((second.pw_uid, second.pw_gid))
        self.assertTrue(self.ping(d1) and self.ping(d2))
        self.own_ring(d2, (second.pw_uid, second.pw_gid))
        for _ in range(2):
            self.assert_detects(d1, s1)
            self.assert_detects(d2, s2)
        self.assert_clean_exit(d1, s1)
        self.assert_clean_exit(d2, s2)

    def start_as(self, user):
        d = Daemon(DAEMON, user=user)
        self.addCleanup(d.close)
        s = Stream(d)
        self.addCleanup(s.close)
        return d, s

    def own_ring(self, d, user):
        """The path of the ring the daemon of `user` made for itself, named
        in its log line, after checking the ring is that user's alone."""
        self.assertNotIn(SENSOR_FAILED, d.lines_for(0.5))
        self.assertTrue(wait_for(lambda: "belongs to another user" in d.stderr_text(), 10))
        m = re.search(r"belongs to another user; using (/quimble_accel\.%d\.[0-9a-f]{10})$" %
                      user[0], d.stderr_text(), re.M)
        self.assertIsNotNone(m, d.stderr_text())
        path = "/dev/shm" + m.group(1)
        st = os.stat(path)
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode), st.st_size),
                         (user[0], 0o600, SHM_SIZE))
        return path

    def test_input_closed_while_hit_sounds_play(self):
        d, s = self.start()
        self.assertTrue(self.ping(d))
        for _ in range(3):
            self.assert_detects_quickly(d, s)
        # The sounds last far longer than this; their tasks are still going.
        self.assert_clean_exit(d, s)

    def assert_detects_quickly(self, d, s):
        time.sleep(0.3)  # past the dead time
        s.jolt()
        self.assertTrue(self.wait_line(d, HIT, 10), "a jolt gave no hit")


@unittest.skipUnless(os.environ.get("PULSE_SERVER", "").startswith("unix:"),
                     "needs testing/with-pulse.sh")
class SoundServerFaultTest(DaemonCase):
    """The server is killed and replaced by a socket that hangs or answers
    2.5 s late, while slaps come every 0.3 s. The hit line must never wait
    for the sound server, and the daemon must keep one connection attempt
    and one stream at a time."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="quimble-faulty-")
        self.addCleanup(folder.cleanup)
        self.server = FaultyServer(folder.name, os.environ["PULSE_SERVER"][len("unix:"):])
        self.addCleanup(self.server.close)

    def hit_delay(self, d, s):
        """Slaps once; the seconds from the slap to its hit line."""
        t = time.monotonic()
        s.jolt()
        end = t + 10
        try:
            while True:
                kind, line, at = d.next_line(timeout=max(0.0, end - time.monotonic()))
                self.assertNotEqual(line, SENSOR_FAILED)
                if line == HIT:
                    return at - t
        except queue.Empty:
            self.fail("a slap gave no hit line")

    def slap_through(self, d, s, mode, slaps=20):
        """Slaps every 0.3 s after the server turned `mode`; checks each hit
        line came promptly, and threads and sink inputs stayed bounded."""
        self.assertTrue(self.ping(d))
        self.assertLess(self.hit_delay(d, s), 0.25)
        self.server.set_mode(mode)
        self.server.drop()
        delays, threads, streams = [], 0, 0
        for _ in range(slaps):
            time.sleep(0.3)
            delays.append(self.hit_delay(d, s))
            threads = max(threads, thread_count(d.proc.pid))
            streams = max(streams, sink_input_count(d.proc.pid))
        delays.sort()
        print("%s server: hit line p50 %.1f ms, max %.1f ms over %d slaps; at most %d threads, "
              "%d sink inputs; %d connections" %
              (mode, 1000 * statistics.median(delays), 1000 * delays[-1], slaps, threads,
               streams, self.server.accepted), file=sys.stderr)
        self.assertIsNone(d.proc.poll(), "the daemon died")
        # A hit that waited for the server would wait seconds.
        self.assertLess(delays[-1], 0.25, "a hit line waited for the sound server")
        self.assertLessEqual(threads, 12, "threads piled up")
        self.assertLessEqual(streams, 1, "more than one stream at once")
        self.assertTrue(self.ping(d), "the daemon stopped answering pings")

    def test_a_hanging_server_holds_up_neither_hits_nor_commands(self):
        d, s = self.start(env=self.server.env)
        self.slap_through(d, s, "hang")
        self.assert_clean_exit(d, s)

    def test_a_server_that_answers_late_gets_one_stream(self):
        d, s = self.start(env=self.server.env)
        self.slap_through(d, s, "slow")
        # Once the server answered, its one stream is there to play on.
        self.assertTrue(wait_for(lambda: sink_input_count(d.proc.pid) == 1, 15),
                        "the daemon never got its stream back")
        self.assertLessEqual(sink_input_count(d.proc.pid), 1)
        self.assert_clean_exit(d, s)

    def test_a_daemon_started_on_a_hanging_server_serves_and_detects(self):
        self.server.set_mode("hang")
        d, s = self.start(env=self.server.env)
        d.send(b'{"cmd":"ping"}\n')
        before_pong = []
        end = time.monotonic() + 5
        while PONG not in before_pong and time.monotonic() < end:
            before_pong += d.lines_for(0.1)
        self.assertIn(PONG, before_pong, "start-up waited for the sound server")
        self.assertIn(AUDIO_FAILED, before_pong)
        self.assertLess(self.hit_delay(d, s), 0.25)
        self.assert_clean_exit(d, s)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: python3 -m e2e.hostile_daemon_test <vorple-core-daemon>")
    DAEMON = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
