"""End-to-end: a slap on the real daemon plays the selected sound through a
real PulseAudio server, whole and at its recorded speed, from an output that
is corked while nothing sounds. Run inside testing/with-pulse.sh (or
testing/with-pipewire.sh), whose default sink is the null sink "quimble_null";
its monitor is recorded with parec through a pipe.

    python3 -m e2e.daemon_pulse_e2e_test <path to vorple-core-daemon>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from testing.audio import (PipeWireServer, PulseServer, Recorder, expected_sounding_frames,
                           server_is_pipewire, sink_input_count, sink_input_properties,
                           sink_input_state, sounding_frames, wait_state)
from testing.daemon_harness import AUDIO_FAILED, HIT, PONG, Daemon, jolt, rest, wait_for

DAEMON = None
GRACE = 2.0  # seconds of silence before the output corks
LENGTH = {"anime-ahhh": 0.836, "fart": 0.313, "what_da_dog_doing": 1.231}


def config(sound):
    return ('{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"%s"}\n' % sound).encode()


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs testing/with-pulse.sh")
class SlapPlaysSoundTest(unittest.TestCase):
    def setUp(self):
        self.rec = Recorder()
        self.addCleanup(self.rec.close)
        self.rec.wait_running()
        self.d = Daemon(DAEMON)
        self.addCleanup(self.d.close)
        # The pong follows Init: the output is set up, and nothing waits
        # for it to settle before the first slap.
        self.d.send(b'{"cmd":"ping"}\n')
        self.assertEqual(self.d.next_line(timeout=5)[1], PONG)
        self.d.reports(rest(100))

    def slap(self):
        """Slaps once; returns the time the slap was sent and of its hit line."""
        t = time.monotonic()
        self.d.reports(jolt() + rest(300))
        kind, line, at = self.d.next_line(timeout=5)
        self.assertEqual(line, HIT)
        return t, at

    def heard_since(self, t, seconds):
        """Sounding frames in what arrived from t on, `seconds` after t."""
        time.sleep(max(0.0, t + seconds - time.monotonic()))
        return sounding_frames(self.rec.samples_since(t))

    def assert_played(self, name, heard, times=1):
        want = times * expected_sounding_frames(name)
        sys.stderr.write("[%s: %d sounding frames, %d expected] " % (name, heard, want))
        # Fewer means cut (or played fast), more means played slow or twice.
        self.assertGreater(heard, 0.9 * want, "%s cut short or played too fast" % name)
        self.assertLess(heard, 1.1 * want, "%s too long: played too slowly or repeated" % name)

    def test_first_slap_after_launch_plays_the_first_sound_whole(self):
        t, _ = self.slap()
        self.assert_played("anime-ahhh", self.heard_since(t, LENGTH["anime-ahhh"] + 0.8))
        self.assertNotIn(AUDIO_FAILED, self.d.lines_for(0.1))

    def test_selected_sound_plays_at_its_recorded_speed(self):
        # fart is 22050 Hz mono: at the output's 44100 Hz without conversion
        # it would make half its frames.
        self.d.send(config("fart"))
        t, _ = self.slap()
        self.assert_played("fart", self.heard_since(t, 1.0))
        # "default" names no sound of the daemon's: the current one stays.
        self.d.send(config("default"))
        t, _ = self.slap()
        self.assert_played("fart", self.heard_since(t, 1.0))
        self.d.send(config("what_da_dog_doing"))
        t, _ = self.slap()
        self.assert_played("what_da_dog_doing", self.heard_since(t, 2.0))

    def test_output_corks_when_silent_and_the_next_slap_plays_whole(self):
        pid = self.d.proc.pid
        # Nothing has sounded: the stream exists but is corked.
        self.assertEqual(wait_state(pid, "corked", 5.0), "corked")
        self.d.send(config("fart"))
        for round in range(2):
            t, _ = self.slap()
            self.assertEqual(wait_state(pid, "running", 2.0), "running")
            self.assert_played("fart", self.heard_since(t, 1.0))
            # Corked within the grace after the sound ended (slack for load).
            self.assertEqual(wait_state(pid, "corked", GRACE + 5.0), "corked")
            self.assertGreater(time.monotonic() - t, GRACE, "corked before the grace ran out")

    def test_on_pipewire_the_sound_goes_through_a_stream_of_its_own(self):
        # Through PipeWire's PulseAudio server a sound waits behind that
        # server's queue too; the daemon plays through PipeWire itself.
        if not server_is_pipewire():
            self.skipTest("the server is not PipeWire")
        props = sink_input_properties(self.d.proc.pid)
        self.assertTrue(props, "no stream of the daemon's")
        self.assertNotEqual(props.get("client.api"), "pipewire-pulse")

    def test_a_slap_as_the_output_would_stop_plays_whole(self):
        # Slaps land just before, at and just after the moment the output
        # corks; wherever the cork and the start meet, both sounds of each
        # pair play whole.
        self.d.send(config("what_da_dog_doing"))
        dog = LENGTH["what_da_dog_doing"]
        for offset in (-0.1, 0.0, 0.1):
            t, at = self.slap()
            time.sleep(max(0.0, at + dog + GRACE + offset - time.monotonic()))
            self.slap()
            self.assert_played("what_da_dog_doing", self.heard_since(t, 2 * dog + GRACE + 1.0),
                               times=2)
            self.assertEqual(wait_state(self.d.proc.pid, "corked", GRACE + 5.0), "corked")



@unittest.skipUnless(shutil.which("pulseaudio"), "needs pulseaudio")
class ServerRestartTest(unittest.TestCase):
    def slap_across_a_restart(self, server, env, native):
        """Slaps before and after `server` restarts; each must play, and on
        PipeWire (`native`) through the daemon's own PipeWire stream."""
        d = Daemon(DAEMON, env=env)
        self.addCleanup(d.close)
        d.send(config("fart") + b'{"cmd":"ping"}\n')
        self.assertEqual(d.next_line(timeout=5)[1], PONG)
        d.reports(rest(100))
        for life in range(2):
            if life == 1:
                server.stop()
                server.start()
            rec = Recorder(env=server.env)
            rec.wait_running()
            t = time.monotonic()
            d.reports(jolt() + rest(300))
            self.assertEqual(d.next_line(timeout=5)[1], HIT)
            time.sleep(1.0)
            heard = sounding_frames(rec.samples_since(t))
            props = sink_input_properties(d.proc.pid, env=server.env)
            rec.close()
            self.assertGreater(heard, 0.9 * expected_sounding_frames("fart"), "life %d" % life)
            if native:
                self.assertNotEqual(props.get("client.api"), "pipewire-pulse", "life %d" % life)

    def comes_back_unasked(self, server, env):
        """`server` stays away past the first retries and comes back: the
        daemon's stream is on it again with no slap to ask for it."""
        d = Daemon(DAEMON, env=env)
        self.addCleanup(d.close)
        d.send(config("fart") + b'{"cmd":"ping"}\n')
        self.assertEqual(d.next_line(timeout=5)[1], PONG)
        pid = d.proc.pid
        self.assertTrue(wait_for(lambda: sink_input_count(pid, server.env) == 1, timeout=5))
        server.stop()
        # Tries 0.5 s after the loss, then 1 s and 2 s after the one before:
        # the first two find no server.
        time.sleep(2.5)
        server.start()
        self.assertTrue(wait_for(lambda: sink_input_count(pid, server.env) == 1, timeout=15,
                                 step=0.2), "the stream did not come back by itself")

    def test_the_stream_comes_back_by_itself_after_the_server_was_away(self):
        folder = tempfile.TemporaryDirectory(prefix="quimble-pulse-")
        self.addCleanup(folder.cleanup)
        server = PulseServer(folder.name)
        self.addCleanup(lambda: server.stop())
        self.comes_back_unasked(server, {"PULSE_SERVER": server.env["PULSE_SERVER"]})

    @unittest.skipUnless(shutil.which("pipewire") and shutil.which("wireplumber"),
                         "needs pipewire and wireplumber")
    def test_the_pipewire_stream_comes_back_by_itself_after_pipewire_was_away(self):
        if not server_is_pipewire():
            self.skipTest("run inside testing/with-pipewire.sh, which has the session bus "
                          "WirePlumber needs")
        folder = tempfile.TemporaryDirectory(prefix="quimble-pipewire-")
        self.addCleanup(folder.cleanup)
        server = PipeWireServer(folder.name)
        self.addCleanup(server.stop)
        self.comes_back_unasked(server, server.env)

    def test_a_slap_after_the_sound_server_restarted_plays(self):
        # Servers restart (a crash, a user's "pulseaudio -k", a session
        # change). The daemon's stream dies with its server; the next slap
        # connects afresh and plays.
        folder = tempfile.TemporaryDirectory(prefix="quimble-pulse-")
        self.addCleanup(folder.cleanup)
        server = PulseServer(folder.name)
        self.addCleanup(lambda: server.stop())
        self.slap_across_a_restart(server, {"PULSE_SERVER": server.env["PULSE_SERVER"]}, False)

    @unittest.skipUnless(shutil.which("pipewire") and shutil.which("wireplumber"),
                         "needs pipewire and wireplumber")
    def test_a_slap_after_pipewire_restarted_plays_through_pipewire_again(self):
        # The daemon's own PipeWire stream dies with PipeWire; the next slap
        # connects afresh, to PipeWire again.
        if not server_is_pipewire():
            self.skipTest("run inside testing/with-pipewire.sh, which has the session bus "
                          "WirePlumber needs")
        folder = tempfile.TemporaryDirectory(prefix="quimble-pipewire-")
        self.addCleanup(folder.cleanup)
        server = PipeWireServer(folder.name)
        self.addCleanup(server.stop)
        self.slap_across_a_restart(server, server.env, True)

    def test_a_server_that_starts_after_the_daemon_plays_the_next_slap(self):
        # At login the app may start before the sound server: the daemon
        # says audio_init_failed once, keeps trying, and plays once the
        # server is there.
        folder = tempfile.TemporaryDirectory(prefix="quimble-pulse-")
        self.addCleanup(folder.cleanup)
        server = PulseServer(folder.name, start=False)
        self.addCleanup(lambda: server.proc and server.stop())
        d = Daemon(DAEMON, env={"PULSE_SERVER": server.env["PULSE_SERVER"]})
        self.addCleanup(d.close)
        d.send(config("fart") + b'{"cmd":"ping"}\n')
        self.assertEqual(d.next_line(timeout=5)[1], AUDIO_FAILED)
        self.assertEqual(d.next_line(timeout=5)[1], PONG)
        d.reports(rest(100))

        def slaps(seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                d.reports(jolt() + rest(276))
                self.assertEqual(d.next_line(timeout=5)[1], HIT)

        slaps(1.5)
        server.start()
        up = time.monotonic()
        # The monitor takes longer to start recording on a fresh server than
        # the daemon may take to play: the sink input running (uncorked by a
        # slap) dates the first sound, the recording checks a later one.
        playing = None
        while playing is None and time.monotonic() < up + 3:
            slaps(0.3)
            if sink_input_state(d.proc.pid, env=server.env) == "running":
                playing = time.monotonic()
        self.assertIsNotNone(playing, "no sound after the server came up")
        sys.stderr.write("[first sound within %.0f ms of the server coming up] " %
                         (1000 * (playing - up)))
        self.assertLess(playing - up, 1.0)
        rec = Recorder(env=server.env)
        self.addCleanup(rec.close)
        rec.wait_running()
        t = time.monotonic()
        slaps(0.3)
        time.sleep(1.0)
        self.assertGreater(sounding_frames(rec.samples_since(t)),
                           0.9 * expected_sounding_frames("fart"))
        self.assertNotIn(AUDIO_FAILED, d.lines_for(0.1), "audio_init_failed said twice")


@unittest.skipUnless(shutil.which("pulseaudio"), "needs pulseaudio")
class NoSinkTest(unittest.TestCase):
    """A server that answers but has no sink: at login before the session
    manager made the sinks, on a machine without a working device, while a
    device is switched. Slaps still count; sound comes once a sink does."""

    def start(self, microphone=False):
        folder = tempfile.TemporaryDirectory(prefix="quimble-pulse-")
        self.addCleanup(folder.cleanup)
        self.server = PulseServer(folder.name, sink=False)
        self.addCleanup(self.server.stop)
        d = Daemon(DAEMON, env={"PULSE_SERVER": self.server.env["PULSE_SERVER"]})
        self.addCleanup(d.close)
        d.send(('{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"fart",'
                '"microphone":%s}\n{"cmd":"ping"}\n' % ("true" if microphone else "false")))
        self.assertEqual(self.events(d, 5), [AUDIO_FAILED, PONG])
        d.reports(rest(100))
        return d

    @staticmethod
    def events(d, seconds, want=2):
        """Up to `want` lines within `seconds`, leaving out the microphone's."""
        out = []
        end = time.monotonic() + seconds
        while len(out) < want and time.monotonic() < end:
            item = d.next_line(timeout=max(0.01, end - time.monotonic()))
            if item is None:
                break
            if b"microphone" not in item[1]:
                out.append(item[1])
        return out

    def slaps(self, d, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            d.reports(jolt() + rest(276))
            self.assertEqual(self.events(d, 5, want=1), [HIT])

    def test_slaps_are_hits_and_pings_pongs_with_no_sink(self):
        for microphone in (False, True):
            with self.subTest(microphone=microphone):
                d = self.start(microphone)
                # Long enough for several tries: the backoff's first three,
                # and one for each slap.
                self.slaps(d, 4.0)
                d.send(b'{"cmd":"ping"}\n')
                self.assertEqual(self.events(d, 5, want=1), [PONG])
                self.assertIsNone(d.proc.poll(), d.stderr_text())
                self.doCleanups()

    def test_a_sink_loaded_later_plays_the_next_slap(self):
        d = self.start()
        # Each slap is a failed try, and the pause before the next try has
        # grown to its longest by now: a stream that is ready at once means
        # the daemon heard of the new sink rather than tried again.
        self.slaps(d, 3.0)
        loaded = time.monotonic()
        self.server.load_sink()
        self.assertTrue(wait_for(lambda: sink_input_state(d.proc.pid, env=self.server.env)
                                 is not None, timeout=1.5), "no stream on the new sink")
        sys.stderr.write("[stream ready %.0f ms after the sink came] " %
                         (1000 * (time.monotonic() - loaded)))
        rec = Recorder(env=self.server.env)
        self.addCleanup(rec.close)
        rec.wait_running()
        t = time.monotonic()
        self.slaps(d, 0.1)
        time.sleep(1.0)
        self.assertGreater(sounding_frames(rec.samples_since(t)),
                           0.9 * expected_sounding_frames("fart"), "the slap was not heard")
        self.assertNotIn(AUDIO_FAILED, d.lines_for(0.1), "audio_init_failed said twice")
        self.assertIsNone(d.proc.poll(), d.stderr_text())


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
