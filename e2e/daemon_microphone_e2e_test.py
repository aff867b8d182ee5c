"""End-to-end: the real daemon hears slaps through a private PulseAudio
server. Run inside testing/with-pulse.sh: the microphone is an ordinary
source remapped from a room's null sink, the corpus clips are played into
the room, and the daemon plays into the default sink, whose sound reaches
the room at once (and, in one test, again as an echo). Its own sounds must
never count as slaps.

    python3 -m e2e.daemon_microphone_e2e_test <path to vorple-core-daemon> [class or test ...]
"""

import array
import contextlib
import json
import math
import os
import queue
import struct
import sys
import tempfile
import time
import unittest
import wave

from testing.daemon_harness import HIT, PONG, Daemon, wait_for
from testing.microphone import (CORPUS, LISTENING_STREAMS, MIC, MIC_AVAILABLE, MIC_UNAVAILABLE,
                                SINK, add_microphone, add_output, add_room, capture_streams, config, echo,
                                manifest, no_sensor_env, play, recorded_sources, remove_microphone,
                                remove_output, remove_room, set_default_output)

DAEMON = None


def clip(name):
    return os.path.join(CORPUS, name)


BODY2 = os.path.join(CORPUS, "..", "impacts-body2")


def plate_knock(name):
    """A knock on the second synthetic body, a metal plate."""
    return os.path.join(BODY2, "positive", name)


def calibration_event(line):
    """(action, message) of a calibration event line, else None."""
    try:
        event = json.loads(line)
    except (TypeError, ValueError):
        return None
    action = event.get("action", "") if isinstance(event, dict) else ""
    if not action.startswith("calibration_"):
        return None
    return action, event.get("message")


def write_knocks(path, count=2, every_ms=300):
    """`count` knocks `every_ms` apart, each a 120 Hz thump that dies within
    30 ms, and nothing after the last: as percussive a sound as a user may
    pick."""
    rate = 16000
    thump = [int(0.9 * 32767 * math.exp(-t / 0.005) * math.sin(2 * math.pi * 120 * t))
             for t in (i / rate for i in range(rate * 30 // 1000))]
    gap = [0] * (rate * (every_ms - 30) // 1000)
    samples = (thump + gap) * (count - 1) + thump
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def lay_out(clips, every_s, path):
    """One file of the given clips of the second body, their impacts
    `every_s` apart and the first 0.3 s in, mixed where they overlap."""
    rate = 16000
    onsets = {row["file"]: float(row["onsets_s"]) for row, _ in manifest(BODY2)}
    out = array.array("h")
    for i, name in enumerate(clips):
        with wave.open(plate_knock(name)) as w:
            samples = array.array("h", w.readframes(w.getnframes()))
        start = int((0.3 + i * every_s - onsets["positive/" + name]) * rate)
        out.extend([0] * max(0, start + len(samples) - len(out)))
        for k, v in enumerate(samples):
            out[start + k] = max(-32768, min(32767, out[start + k] + v))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs testing/with-pulse.sh")
class RoomTest(unittest.TestCase):
    """A room with a microphone in it, and the daemon listening; the tests are
    in the classes below, each its own CTest test so that they run side by
    side (e2e/CMakeLists.txt names them)."""

    def setUp(self):
        self.room = add_room()
        self.mic = add_microphone()

    def tearDown(self):
        if self.mic is not None:
            remove_microphone(self.mic)
        remove_room(self.room)

    def unplug(self):
        remove_microphone(self.mic)
        self.mic = None

    def start(self, env=None):
        d = Daemon(DAEMON, env=dict(no_sensor_env(), **(env or {})), with_sensor=False)
        self.addCleanup(d.close)
        d.send(b'{"cmd":"ping"}\n')
        self.assertTrue(wait_for(lambda: PONG in d.lines_for(0.2), timeout=10))
        return d

    def next_hit(self, d, timeout=2.0):
        """The time of the next hit line, within `timeout`."""
        end = time.monotonic() + timeout
        while True:
            kind, line, at = d.next_line(timeout=max(0.01, end - time.monotonic()))
            if line == HIT:
                return at

    def hits_within(self, d, seconds):
        return [line for line in d.lines_for(seconds) if line == HIT]


class MicrophoneTest(RoomTest):
    """Slaps through the microphone are hits; other sounds, its own sounds and
    their echo are not."""

    def test_slaps_are_hits_and_other_sounds_and_its_own_are_not(self):
        d = self.start()
        # Its own sounds, the longest one included, play into the same sink.
        for sound in ("fart", "what_da_dog_doing"):
            d.send(config(True, sound=sound))
            self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS,
                                     timeout=10))
            time.sleep(0.5)
            for name in ("positive/slap-+6dB-d0.0.wav", "positive/knock--8dB-d0.5.wav",
                         "positive/slap--11dB-d1.0.wav"):
                play(clip(name))
                # One hit, and none from the sound it set off.
                self.assertEqual(len(self.hits_within(d, 1.8)), 1, "%s with %s" % (name, sound))
        for name in ("negative/speech-00-en-us.wav", "negative/typing-00.wav",
                     "negative/cough-01.wav"):
            play(clip(name))
            self.assertEqual(self.hits_within(d, 0.5), [], name)
        # Paused: nothing heard at all.
        d.send(config(True, paused=True))
        self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == 0, timeout=10))
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(self.hits_within(d, 0.5), [])

    def test_the_echo_of_its_own_sound_is_no_slap(self):
        # The room sends the speakers' sound back 120 ms later at half the
        # level: the second knock's echo reaches the microphone out of quiet
        # after the sound has ended, as sharp as a slap, and is the daemon's
        # own all the same. A soft slap sets it off, one whose ringing has
        # died away by then.
        home = tempfile.mkdtemp(prefix="quimble-knocks-")
        write_knocks(os.path.join(home, "quimble", "sounds", "knocks.wav"))
        with echo(120):
            d = self.start(env={"XDG_DATA_HOME": home})
            d.send(config(True, sound="knocks"))
            self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS,
                                     timeout=10))
            time.sleep(0.5)
            play(clip("positive/slap--11dB-d1.0.wav"))
            self.assertEqual(len(self.hits_within(d, 1.0)), 1)

    def test_a_slap_while_its_own_long_sound_plays_is_a_hit(self):
        # Its own sound: 30 s of knocks, one a second. The microphone hears
        # every knock, and what the speakers play tells them from a slap.
        home = tempfile.mkdtemp(prefix="quimble-long-")
        write_knocks(os.path.join(home, "quimble", "sounds", "knocks30.wav"), count=30,
                     every_ms=1000)
        d = self.start(env={"XDG_DATA_HOME": home})
        d.send(config(True, sound="knocks30"))
        self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS,
                                 timeout=10))
        time.sleep(0.5)
        play(clip("positive/slap-+6dB-d0.0.wav"))
        first = self.next_hit(d)
        # The sound, started by that hit, alone: no hit.
        self.assertEqual(self.hits_within(d, first + 5.0 - time.monotonic()), [])
        # A slap 5.5 s into it, half-way between two knocks: one hit. (The
        # clip's impact comes 0.27 s into it, and paplay takes a moment.)
        time.sleep(max(0, first + 5.5 - 0.32 - time.monotonic()))
        play(clip("positive/slap--2dB-d0.5.wav"))
        self.assertLess(self.next_hit(d) - first, 6.0)
        self.assertEqual(self.hits_within(d, 8.0), [])


class CalibrationTest(RoomTest):
    """Learning the user's slap, and a calibration that ends without one."""

    def next_calibration_event(self, d, timeout=5.0):
        end = time.monotonic() + timeout
        while True:
            kind, line, at = d.next_line(timeout=max(0.01, end - time.monotonic()))
            self.assertNotEqual(line, HIT, "a hit during a calibration")
            event = calibration_event(line)
            if event is not None:
                return event

    def test_calibration_learns_three_knocks_and_then_takes_only_its_own(self):
        d = self.start()
        pid = d.proc.pid
        # The microphone is off: the capture opens for the calibration only.
        d.send(config(False))
        d.send(b'{"cmd":"calibrate"}\n')
        self.assertTrue(wait_for(lambda: capture_streams(pid) > 0, timeout=10))
        time.sleep(0.5)
        for n, name in enumerate(("plate-knock--1dB-p0.wav", "plate-knock--5dB-p0.wav",
                                  "plate-knock--8dB-p0.wav"), start=1):
            play(plate_knock(name))
            self.assertEqual(self.next_calibration_event(d), ("calibration_slap", str(n)), name)
            # Apart, as a user's slaps are.
            time.sleep(1.0)
        action, profile = self.next_calibration_event(d)
        self.assertEqual(action, "calibration_learnt")
        self.assertEqual(len(profile.split(" ")), 8, profile)
        # Ended: no capture while the microphone is off.
        self.assertTrue(wait_for(lambda: capture_streams(pid) == 0, timeout=10))

        # Listening with the profile: a softer knock of the same plate is a
        # hit, a palm slap of another body is not.
        d.send(config(True, slap_profile=profile))
        self.assertTrue(wait_for(lambda: capture_streams(pid) == LISTENING_STREAMS, timeout=10))
        time.sleep(0.5)
        play(plate_knock("plate-knock--11dB-p0.wav"))
        self.assertEqual(len(self.hits_within(d, 1.8)), 1)
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(self.hits_within(d, 1.8), [])
        # A damaged profile is no profile: the palm slap is a hit again.
        d.send(config(True, slap_profile="0.5 x"))
        time.sleep(0.5)
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(len(self.hits_within(d, 1.8)), 1)

    def test_calibration_takes_three_knocks_in_a_row(self):
        # Three knocks of one body in one go, as a user may knock: each is
        # heard, whatever came just before it, and whether or not the
        # microphone was already listening when the calibration began.
        knocks = ("plate-knock--1dB-p0.wav", "plate-knock--5dB-p0.wav", "plate-knock--8dB-p0.wav")
        cases = [("1 s apart", 1.0, False), ("0.3 s apart", 0.3, False),
                 ("0.3 s apart, listening before", 0.3, True)]
        folder = tempfile.mkdtemp(prefix="quimble-in-a-row-")
        for what, every_s, listening in cases:
            with self.subTest(what):
                path = os.path.join(folder, "%g.wav" % every_s)
                lay_out(knocks, every_s, path)
                d = self.start()
                pid = d.proc.pid
                d.send(config(listening))
                if listening:
                    self.assertTrue(wait_for(lambda: capture_streams(pid) == LISTENING_STREAMS,
                                             timeout=10))
                    time.sleep(2.0)
                d.send(b'{"cmd":"calibrate"}\n')
                self.assertTrue(wait_for(lambda: capture_streams(pid) > 0, timeout=10))
                time.sleep(0.5)
                play(path)
                events = []
                with contextlib.suppress(queue.Empty):
                    while len(events) < 4:
                        events.append(self.next_calibration_event(d))
                self.assertEqual([e[0] for e in events],
                                 ["calibration_slap"] * 3 + ["calibration_learnt"], events)
                d.close()

    def test_calibration_ends_with_nothing_heard_or_when_cancelled(self):
        d = self.start()
        pid = d.proc.pid
        d.send(config(False))
        d.send(b'{"cmd":"calibrate"}\n')
        self.assertTrue(wait_for(lambda: capture_streams(pid) > 0, timeout=10))
        d.send(b'{"cmd":"cancel_calibration"}\n')
        self.assertTrue(wait_for(lambda: capture_streams(pid) == 0, timeout=10))
        d.send(b'{"cmd":"calibrate"}\n')
        self.assertEqual(self.next_calibration_event(d, timeout=30),
                         ("calibration_nothing_heard", None))
        self.assertTrue(wait_for(lambda: capture_streams(pid) == 0, timeout=10))


class DeviceTest(RoomTest):
    """The capture streams and the devices behind them: when a stream exists, which
    sources it records, a missing server or microphone."""

    def test_stream_exists_only_while_listening(self):
        d = self.start()
        pid = d.proc.pid
        self.assertEqual(capture_streams(pid), 0)
        on = LISTENING_STREAMS
        steps = [(config(False), 0), (config(True), on), (config(True, paused=True), 0),
                 (config(True), on), (config(False), 0)]
        for line, want in steps:
            d.send(line)
            self.assertTrue(wait_for(lambda: capture_streams(pid) == want, timeout=10),
                            "%s: %d streams" % (line, capture_streams(pid)))
            time.sleep(0.3)
            self.assertEqual(capture_streams(pid), want, line)
            if want:
                # The microphone, and what the speakers play as the reference.
                self.assertEqual(recorded_sources(pid), sorted([MIC, SINK + ".monitor"]))

    def test_a_monitor_is_never_the_microphone(self):
        # Only the null sink's monitor: no microphone, and nothing recorded.
        self.unplug()
        d = self.start()
        d.send(config(True))
        lines = d.lines_for(2.0)
        self.assertEqual(lines.count(MIC_UNAVAILABLE), 1, lines)
        self.assertEqual(capture_streams(d.proc.pid), 0)
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(self.hits_within(d, 0.5), [])
        # Plugged in: the next request listens to it.
        self.mic = add_microphone()
        d.send(config(True, sensitivity=0.7))
        self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) > 0, timeout=10))
        self.assertIn(MIC_AVAILABLE, d.lines_for(1.0))
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(len(self.hits_within(d, 1.8)), 1)
        # Unplugged while listening: the stream is not moved to the monitor;
        # the loss is reported once the grace for its return has passed.
        self.unplug()
        self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == 0, timeout=3))
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(self.hits_within(d, 0.5), [])
        lines = d.lines_for(7.0)
        self.assertEqual(lines.count(MIC_UNAVAILABLE), 1, lines)
        self.assertEqual(capture_streams(d.proc.pid), 0)

    def test_the_reference_follows_the_output_it_plays_to(self):
        # Two outputs, both heard in the room. The daemon's own sound, two
        # knocks, plays to whichever is the default; were the reference left
        # on the other's monitor, the second knock, heard after the dead
        # time, would be a slap nothing explains, and each hit two more
        # knocks.
        other = add_output("quimble_other")
        self.addCleanup(remove_output, other)
        home = tempfile.mkdtemp(prefix="quimble-knocks-")
        write_knocks(os.path.join(home, "quimble", "sounds", "knocks.wav"))
        d = self.start(env={"XDG_DATA_HOME": home})
        d.send(config(True, sound="knocks"))
        self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS,
                                 timeout=10))
        steps = [("as started", None, SINK),
                 ("after the default output changed", lambda: set_default_output("quimble_other"),
                  "quimble_other"),
                 ("after that output went", lambda: remove_output(other), SINK)]
        for what, change, output in steps:
            if change:
                change()
            wait_for(lambda: output + ".monitor" in recorded_sources(d.proc.pid), timeout=5)
            time.sleep(0.5)
            play(clip("positive/slap-+6dB-d0.0.wav"))
            self.assertEqual(len(self.hits_within(d, 4.0)), 1, what)
            self.assertIn(output + ".monitor", recorded_sources(d.proc.pid), what)

    def test_no_server_is_reported_once_and_commands_go_on(self):
        d = self.start(env={"PULSE_SERVER": "unix:/nonexistent/quimble-no-server"})
        d.send(config(True))
        lines = d.lines_for(2.0)
        self.assertEqual(lines.count(MIC_UNAVAILABLE), 1, lines)
        # Asked again: tried again, not said again.
        d.send(config(True, sensitivity=0.7))
        d.send(b'{"cmd":"ping"}\n')
        lines = d.lines_for(1.5)
        self.assertEqual(lines, [PONG])
        # Off and on again: a fresh request, and a fresh report.
        d.send(config(False))
        d.send(config(True))
        lines = d.lines_for(2.0)
        self.assertEqual(lines, [MIC_UNAVAILABLE])
        d.send(b'{"cmd":"quit"}\n')
        self.assertEqual(d.wait(), 0)

    def test_a_microphone_that_comes_back_is_said_once(self):
        # The server is missing at first and appears at the same address
        # later, as one does that starts after the daemon at login.
        address = os.path.join(tempfile.mkdtemp(prefix="quimble-late-server-"), "native")
        d = self.start(env={"PULSE_SERVER": "unix:" + address})
        d.send(config(True))
        lines = d.lines_for(2.0)
        self.assertEqual(lines.count(MIC_UNAVAILABLE), 1, lines)
        os.symlink(os.environ["PULSE_SERVER"][len("unix:"):], address)
        # The next request to listen opens it, and the app hears so once.
        d.send(config(True, sensitivity=0.7))
        self.assertTrue(wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS,
                                 timeout=10))
        d.send(config(True, sensitivity=0.8))
        d.send(b'{"cmd":"ping"}\n')
        lines = d.lines_for(1.5)
        self.assertEqual([l for l in lines if l != PONG], [MIC_AVAILABLE], lines)
        play(clip("positive/slap-+6dB-d0.0.wav"))
        self.assertEqual(len(self.hits_within(d, 1.8)), 1)


if __name__ == "__main__":
    DAEMON = sys.argv.pop(1)
    unittest.main()
