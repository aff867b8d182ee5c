"""End-to-end: the user's own sounds through the real daemon and a real
PulseAudio server. Files in the sounds folder ($XDG_DATA_HOME/quimble/sounds)
play whole and at their recorded speed, the volume and the dynamics switch
change how loud a hit plays, a pack never repeats a file twice in a row, and
a file that cannot be used is reported by name. Run inside
testing/with-pulse.sh (or testing/with-pipewire.sh); sox and lame make the
sounds.

    python3 -m e2e.daemon_user_sounds_e2e_test <path to vorple-core-daemon>
"""

import json
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from testing.audio import RATE, Recorder, sounding_frames
from testing.daemon_harness import HIT, PONG, Daemon, jolt, rest
from testing.reports import ONE

DAEMON = None


def config(sound, **extra):
    command = {"cmd": "config", "sensitivity": 0.5, "paused": False, "sound": sound}
    command.update(extra)
    return (json.dumps(command) + "\n").encode()


def make_sound(path, seconds, rate, channels, amplitude):
    """A 1 kHz sine; sox writes WAV and FLAC, lame makes an MP3 of a WAV."""
    target = path
    if path.endswith(".mp3"):
        target = path[:-4] + ".tmp.wav"
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", target,
                    "synth", str(seconds), "sine", "1000", "vol", str(amplitude)], check=True)
    if target != path:
        subprocess.run(["lame", "--quiet", target, path], check=True)
        os.remove(target)


def write_wav(path, rate, channels, frames):
    """A WAV of `frames` frames of a ramp at `rate`, any rate, even one no
    tool would write."""
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(
            (i * 1000 % 32768).to_bytes(2, "little", signed=True) * channels
            for i in range(frames)))


def status_mib(pid, key):
    """A size from /proc/<pid>/status (VmRSS, VmHWM), in MiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    raise KeyError(key)


def instrumented(pid):
    """Whether the daemon is a sanitizer build: its shadow memory and the
    freed blocks it holds back dwarf what the sounds take, so resident
    sizes say nothing there."""
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    return "libasan" in maps or "libtsan" in maps


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def settled_rss(pid, timeout=20.0):
    """The resident size once it stopped changing for a second: the loader
    has no event for a sound that loaded, so this is how a test waits."""
    end = time.monotonic() + timeout
    last, steady = None, 0
    while time.monotonic() < end:
        rss = status_mib(pid, "VmRSS")
        steady = steady + 1 if last is not None and abs(rss - last) < 0.25 else 0
        if steady >= 5:
            return rss
        last = rss
        time.sleep(0.2)
    return status_mib(pid, "VmRSS")


def energy(samples):
    return sum(v * v for v in samples)


def peak(samples):
    return max((abs(v) for v in samples), default=0)


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs testing/with-pulse.sh")
@unittest.skipUnless(shutil.which("sox") and shutil.which("lame"), "needs sox and lame")
class UserSoundsTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="quimble-sounds-")
        self.addCleanup(self.home.cleanup)
        self.folder = os.path.join(self.home.name, "quimble", "sounds")
        os.makedirs(self.folder)
        self.rec = Recorder()
        self.addCleanup(self.rec.close)
        self.rec.wait_running()
        # The usual desktop limit on open descriptors, which the daemon
        # inherits; a machine that allows more would hide a pack that runs out.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        self.d = Daemon(DAEMON, env={"XDG_DATA_HOME": self.home.name})
        self.addCleanup(self.d.close)
        self.d.send(b'{"cmd":"ping"}\n')
        self.assertEqual(self.d.next_line(timeout=5)[1], PONG)
        self.d.reports(rest(100))

    def failures(self, lines):
        return [json.loads(line)["message"] for line in lines
                if json.loads(line).get("action") == "sound_load_failed"]

    def select(self, sound, **extra):
        """Sends the config, then waits until the loader has had time: a
        ping cannot tell, so the pong is followed by a short pause."""
        self.d.send(config(sound, **extra) + b'{"cmd":"ping"}\n')
        self.assertEqual(self.d.next_line(timeout=5)[1], PONG)
        time.sleep(0.5)

    def slap(self, strength=1.0):
        """Slaps once with a jolt of `strength` sample units; returns when."""
        t = time.monotonic()
        self.d.reports(jolt(x=int(strength * ONE)) + rest(300))
        kind, line, at = self.d.next_line(timeout=5)
        self.assertEqual(line, HIT)
        return t

    def heard(self, t, seconds):
        time.sleep(max(0.0, t + seconds - time.monotonic()))
        return self.rec.samples_since(t)

    def test_flac_and_mp3_play_whole_at_their_recorded_speed(self):
        # 22050 Hz mono and 48000 Hz stereo: unconverted, each would play
        # at the wrong speed on the 44100 Hz output.
        make_sound(os.path.join(self.folder, "low.flac"), 0.6, 22050, 1, 0.5)
        make_sound(os.path.join(self.folder, "high.mp3"), 0.6, 48000, 2, 0.5)
        for name in ("low", "high"):
            self.select(name)
            t = self.slap()
            frames = sounding_frames(self.heard(t, 1.5))
            sys.stderr.write("[%s: %d sounding frames, %d expected] " % (name, frames, 0.6 * RATE))
            self.assertGreater(frames, 0.9 * 0.6 * RATE, name + " cut short or too fast")
            self.assertLess(frames, 1.1 * 0.6 * RATE, name + " too slow or repeated")

    def test_volume_and_dynamics(self):
        make_sound(os.path.join(self.folder, "tone.wav"), 0.3, 44100, 1, 0.5)

        def level(strength=1.0, **extra):
            self.select("tone", **extra)
            t = self.slap(strength)
            return energy(self.heard(t, 1.0))

        full = level(volume=1.0)
        quarter = level(volume=0.25)
        db = 10 * math.log10(quarter / full)
        sys.stderr.write("[volume 0.25: %.2f dB] " % db)
        self.assertAlmostEqual(db, 20 * math.log10(0.25), delta=1.0)
        # Just over the 0.5 threshold, then four times it.
        soft = level(0.51, dynamics=True)
        hard = level(2.0, dynamics=True)
        db = 10 * math.log10(hard / soft)
        sys.stderr.write("[dynamics, 4x over just over: %.2f dB] " % db)
        self.assertGreaterEqual(db, 8.0)

    def test_a_pack_never_repeats_a_file_twice_in_a_row(self):
        pack = os.path.join(self.folder, "pack")
        os.makedirs(pack)
        amplitudes = [0.2, 0.4, 0.6]
        for i, a in enumerate(amplitudes):
            make_sound(os.path.join(pack, "%d.wav" % i), 0.1, 44100, 1, a)
        self.select("pack")
        played = []
        for _ in range(20):
            t = self.slap()
            p = peak(self.heard(t, 0.4)) / 32767
            played.append(min(range(3), key=lambda i: abs(amplitudes[i] - p)))
        sys.stderr.write("[pack order %s] " % played)
        for a, b in zip(played, played[1:]):
            self.assertNotEqual(a, b, played)
        self.assertEqual(set(played), {0, 1, 2})

    def test_a_file_that_cannot_be_used_is_reported_and_the_sound_stays(self):
        make_sound(os.path.join(self.folder, "good.flac"), 0.3, 44100, 1, 0.5)
        with open(os.path.join(self.folder, "bad.mp3"), "wb") as f:
            f.write(b"this is not audio\n" * 200)
        make_sound(os.path.join(self.home.name, "outside.wav"), 0.3, 44100, 1, 0.5)
        os.symlink(os.path.join(self.home.name, "outside.wav"),
                   os.path.join(self.folder, "link.wav"))
        self.select("good")
        for name in ("bad", "link"):
            self.d.send(config(name))
            kind, line, _ = self.d.next_line(timeout=5)
            self.assertEqual(json.loads(line), {"type": "error", "action": "sound_load_failed",
                                                "message": name})
        # Names of nothing, or not plain, are ignored without a reply.
        for name in ("nothing", "../quimble/sounds/good", ".good"):
            self.d.send(config(name))
        self.assertEqual(self.d.lines_for(1.0), [])
        t = self.slap()
        self.assertGreater(sounding_frames(self.heard(t, 1.0)), 0.9 * 0.3 * RATE)

    def test_sounds_up_to_the_limit_hold_what_they_count(self):
        # Six 30 s mono files at 44099 Hz: 10.6 MB each as converted, 63.5 MB
        # in all, just within the 64 MB the daemon keeps loaded. Their odd
        # rate goes through the resampler, a second of input at a time.
        pid = self.d.proc.pid
        idle = settled_rss(pid)
        names = ["long%d" % i for i in range(6)]
        for name in names:
            make_sound(os.path.join(self.folder, name + ".wav"), 30, 44099, 1, 0.5)
        for name in names:
            self.select(name)
            settled_rss(pid)
        held = settled_rss(pid)
        # The most it was ever resident, converting the sixth included: a
        # machine with little memory to spare runs out at the peak.
        highest = status_mib(pid, "VmHWM")
        limit = (64 + idle) * 1.1
        sys.stderr.write("[idle %.1f MiB, six loaded %.1f MiB, peak %.1f MiB, limit %.1f MiB] " %
                         (idle, held, highest, limit))
        self.assertEqual(self.failures(self.d.lines_for(0.5)), [])
        self.assertNotIn("cannot use sound", self.d.stderr_text())
        if not instrumented(pid):
            self.assertLess(held, limit)
            self.assertLess(highest, limit)

    def test_a_sound_at_a_very_low_rate_is_refused_and_the_peak_stays_within_the_bound(self):
        # A few frames that claim a rate of a few hertz: within 30 s, but
        # each frame stands for thousands at the output's rate. Below
        # 1000 Hz a sound is refused, saying why; at 1000 Hz it plays.
        pid = self.d.proc.pid
        idle = settled_rss(pid)
        cases = [(1, 2, 30, False), (1, 1, 30, False), (8, 2, 240, False),
                 (999, 2, 29970, False), (1000, 2, 30000, True)]
        for rate, channels, frames, plays in cases:
            name = "slow%d-%d" % (rate, channels)
            write_wav(os.path.join(self.folder, name + ".wav"), rate, channels, frames)
            self.d.send(config(name))
            settled_rss(pid)
        highest = status_mib(pid, "VmHWM")
        limit = (64 + idle) * 1.1
        sys.stderr.write("[idle %.1f MiB, peak %.1f MiB, limit %.1f MiB] " %
                         (idle, highest, limit))
        refused = ["slow%d-%d" % (r, c) for r, c, _, plays in cases if not plays]
        self.assertEqual(self.failures(self.d.lines_for(0.5)), refused)
        for name in refused:
            self.assertIn('cannot use sound "%s": "%s.wav": decoding: sample rate under 1000 Hz'
                          % (name, name), self.d.stderr_text())
        if not instrumented(pid):
            self.assertLess(highest, limit)
        t = self.slap()
        self.assertGreater(sounding_frames(self.heard(t, 1.0)), 0.9 * RATE)

    def test_a_pack_of_5000_files_loads_its_first_ones_with_descriptors_to_spare(self):
        pack = os.path.join(self.folder, "many")
        os.makedirs(pack)
        make_sound(os.path.join(self.home.name, "one.wav"), 0.02, 44100, 1, 0.5)
        with open(os.path.join(self.home.name, "one.wav"), "rb") as f:
            one = f.read()
        for i in range(5000):
            with open(os.path.join(pack, "%04d.wav" % i), "wb") as f:
                f.write(one)
        pid = self.d.proc.pid
        self.select("many")
        rss, fds = settled_rss(pid), open_fds(pid)
        for _ in range(5):
            self.select("many")
        sys.stderr.write("[pack of 5000: %.1f -> %.1f MiB, %d -> %d descriptors] " %
                         (rss, settled_rss(pid), fds, open_fds(pid)))
        self.assertEqual(self.failures(self.d.lines_for(0.5)), [])
        if not instrumented(pid):
            self.assertLess(settled_rss(pid), rss + 1)
        self.assertLessEqual(open_fds(pid), fds)
        self.assertIn("many", self.d.stderr_text())  # the cap is logged
        t = self.slap()
        self.assertGreater(sounding_frames(self.heard(t, 0.5)), 0)

    def test_5000_configs_naming_a_broken_file_decode_it_once(self):
        # A damaged Ogg: libsndfile leaks a few kB on each open of one.
        with open(os.path.join(self.folder, "broken.ogg"), "wb") as f:
            f.write(b"OggS" + b"\0" * 60 + b"\x01vorbis" + b"\xff" * 4000)
        pid = self.d.proc.pid
        self.d.send(config("broken"))
        self.assertEqual(self.failures([self.d.next_line(timeout=5)[1]]), ["broken"])
        rss, fds = settled_rss(pid), open_fds(pid)
        lines = []
        for batch in range(50):
            self.d.send(config("broken") * 100 + b'{"cmd":"ping"}\n')
            while not lines or lines[-1] != PONG:
                lines.append(self.d.next_line(timeout=10)[1])
            lines.append(b"")
        lines += self.d.lines_for(1.0)
        after = settled_rss(pid)
        log = self.d.stderr_text().count("cannot use sound")
        sys.stderr.write("[5000 configs: %.1f -> %.1f MiB, %d -> %d descriptors, %d log lines, "
                         "%d reports] " % (rss, after, fds, open_fds(pid), log,
                                           len(self.failures(l for l in lines if l))))
        # Told once: the app sends the name with every change of a setting.
        self.assertEqual(self.failures(l for l in lines if l), [])
        self.assertEqual(log, 1)
        if not instrumented(pid):
            self.assertLess(after, rss + 1)
        self.assertLessEqual(open_fds(pid), fds)
        # Fixed in place, it is loaded at the next config.
        make_sound(os.path.join(self.folder, "broken.ogg"), 0.3, 44100, 1, 0.5)
        self.select("broken")
        t = self.slap()
        self.assertGreater(sounding_frames(self.heard(t, 1.0)), 0.9 * 0.3 * RATE)


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
