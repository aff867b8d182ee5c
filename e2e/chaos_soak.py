#!/usr/bin/env python3
"""Chaos soak of vorple-core-daemon: the real daemon, fed slaps through the
sensor stand-in, while the world around it fails at random moments.

    python3 -m e2e.chaos_soak [--seconds N] [--seed S] <daemon>

from the repository root. It brings its own PulseAudio server (it kills and
restarts it), with a null sink and a microphone (an ordinary source: a remap
of the null sink's monitor), and its own system bus with a fake logind.

First a quiet stretch: slaps only, for the quiet report-to-hit figure. Then,
while slaps arrive every 0.25 to 2 s, a second thread does one of these
after each pause of 1 to 5 s:
  - kills the sound server and starts it again, with its sink, or without
    one and adds the sink a few seconds later;
  - unloads the default sink and then loads another one;
  - takes the microphone away and brings it back;
  - announces sleep (PrepareForSleep true), and wakes (false) 1-3 s later;
  - closes the stand-in's report stream and opens it again;
  - sends a config switching the sound (built-in, the user's own, a broken
    file), the volume, pause (for 2 s) or the microphone;
  - floods 200 pings;
and every 20 s it takes a resource reading in one fixed state (microphone
on, capture and output streams up).

It fails (exit 1) when the daemon exits before the end or not with status 0
at it; a slap gives no hit or more than one; an output line is torn or
unknown; a ping goes unanswered; the report-to-hit p99 under chaos is over
1.5 times the quiet one; sound is not heard within 2 s of a recovery (the
server back with a sink, a new sink, a wake), recorded from the sink's
monitor; open descriptors or resident memory at a reading after the first
minute are over 110 % of the first such reading; or a capture stream exists
while the microphone is off or detection paused. The figures go to standard
error.

Slaps are 0.25 s apart at least, not 0.2: the detector's dead time after a
hit is 200 ms, and a slap on its edge may fairly be one hit or none.
"""

import argparse
import json
import math
import os
import queue
import random
import subprocess
import sys
import tempfile
import threading
import time
import wave

from testing.audio import PulseServer, Recorder
from testing.daemon_harness import AUDIO_FAILED, HIT, PONG, Daemon, jolt, rest, wait_for
from testing.microphone import LISTENING_STREAMS, MIC_AVAILABLE, MIC_UNAVAILABLE, capture_streams
from testing.system_bus import Bus, FakeLogind, dbus_python

DEFAULT_SECONDS = 150
QUIET_SECONDS = 20
FIRST_MINUTE = 60.0
READING_EVERY = 20.0
BUILT_IN = ["fart", "anime-ahhh", "what_da_dog_doing"]
MIC_MODULE = "module-remap-source"


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def p99(values):
    s = sorted(values)
    return s[min(len(s) - 1, int(math.ceil(0.99 * len(s))) - 1)] if s else 0.0


def write_tone(path):
    """0.3 s of 1 kHz at half scale, 44.1 kHz mono."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = bytearray()
        for i in range(int(0.3 * 44100)):
            v = int(16000 * math.sin(2 * math.pi * 1000 * i / 44100))
            frames += v.to_bytes(2, "little", signed=True)
        w.writeframes(bytes(frames))


def pactl(*args):
    return subprocess.run(["pactl"] + list(args), capture_output=True, text=True,
                          check=True).stdout.strip()


class Soak:
    def __init__(self, daemon_path, seconds, rng):
        self.rng = rng
        self.seconds = seconds
        self.failures = []
        self.tmp = tempfile.TemporaryDirectory(prefix="quimble-chaos-")
        home = os.path.join(self.tmp.name, "home")
        sounds = os.path.join(home, "quimble", "sounds")
        os.makedirs(sounds)
        write_tone(os.path.join(sounds, "tone.wav"))
        with open(os.path.join(sounds, "broken.wav"), "wb") as f:
            f.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(range(40)))
        self.server = PulseServer(os.path.join(self.tmp.name))
        # pactl and parec from here on talk to this server.
        os.environ.update(self.server.env)
        self.sink = "quimble_null"
        self.sink_module = None  # the sink loaded after the start, if any
        self.mic_module = None
        self.add_microphone()
        self.bus = Bus(self.tmp.name)
        self.logind = FakeLogind(dbus_python(), self.bus.address)
        self.d = Daemon(daemon_path, env={
            "PULSE_SERVER": self.server.env["PULSE_SERVER"],
            "DBUS_SYSTEM_BUS_ADDRESS": self.bus.address, "XDG_DATA_HOME": home,
            "QUIMBLE_SPU_REOPEN_REPORTS": "1"})
        self.pid = self.d.proc.pid
        # What the daemon was last told; the lock orders slaps against the
        # changes that decide whether a slap must give a hit (pause, sleep).
        self.turn = threading.Lock()
        self.config = {"cmd": "config", "sensitivity": 0.5, "paused": False, "sound": "fart",
                       "volume": 1.0, "microphone": True}
        self.config_at = time.monotonic()
        self.asleep = False
        self.fast_slaps = False
        self.hurry = threading.Event()  # ends the slapper's pause at once
        self.stop = threading.Event()
        self.pings = 0
        self.pongs = 0
        self.output_ended = False
        self.quiet_latency = []
        self.chaos_latency = []
        self.slaps = 0
        self.missed = 0
        self.extra = 0
        self.recoveries = []  # (what, seconds to sound)
        self.readings = []  # (t, fds, rss kB)
        self.actions = {}
        self.capture_checks = 0
        self.capture_seen = 0
        self.readings_missed = 0
        self.exit_status = None
        self.started = time.monotonic()

    # --- the world ----------------------------------------------------------

    def add_microphone(self):
        self.mic_module = pactl("load-module", MIC_MODULE, "master=%s.monitor" % self.sink,
                                "source_name=quimble_mic")
        pactl("set-default-source", "quimble_mic")

    def remove_microphone(self):
        if self.mic_module is not None:
            subprocess.run(["pactl", "unload-module", self.mic_module], capture_output=True)
            self.mic_module = None

    def send_config(self, **changes):
        self.config.update(changes)
        self.config_at = time.monotonic()
        self.d.send(json.dumps(self.config) + "\n")

    def fail(self, text):
        sys.stderr.write("chaos soak: FAIL at %.1f s: %s\n" % (time.monotonic() - self.started,
                                                               text))
        self.failures.append(text)

    # --- the daemon's output -------------------------------------------------

    def next_event(self, timeout):
        """The next line other than a pong or the microphone's; pongs are
        counted. None at the end of output or on timeout."""
        end = time.monotonic() + timeout
        while not self.output_ended:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                item = self.d.next_line(timeout=left)
            except queue.Empty:
                return None
            if item is None:
                self.output_ended = True
                return None
            kind, line, at = item
            if kind != "line":
                self.fail("torn output line %r" % line)
            elif line == PONG:
                self.pongs += 1
            elif line in (MIC_AVAILABLE, MIC_UNAVAILABLE):
                pass
            elif line == AUDIO_FAILED:
                self.fail("audio_init_failed with a server that was there at the start")
            elif line.startswith(b'{"type":"error","action":"sound_load_failed"'):
                pass
            elif line == HIT:
                return at
            else:
                self.fail("unknown output line %r" % line)
        return None

    # --- slaps ----------------------------------------------------------------

    def slap(self, latencies):
        """One slap, unless detection is paused or the system asleep; waits
        for its hit and for any second hit until the next slap may come."""
        with self.turn:
            if self.config["paused"] or self.asleep:
                return
            t = time.monotonic()
            self.d.reports(jolt() + rest(150))
            self.slaps += 1
            at = self.next_event(1.5)
            if at is None:
                self.missed += 1
                self.fail("slap %d gave no hit" % self.slaps)
            else:
                latencies.append(at - t)
            # The dead time ends 200 ms after the hit; a second hit for the
            # same slap would come before that.
            extra_at = self.next_event(max(0.0, t + 0.25 - time.monotonic()))
            if extra_at is not None:
                self.extra += 1
                self.fail("slap %d gave a second hit" % self.slaps)

    def slapper(self, latencies, until, busy=lambda: False):
        """Slaps until `until`, and past it while `busy()`: a chaos action
        begun before the end listens for the sound of slaps to its end."""
        while (time.monotonic() < until or busy()) and not self.stop.is_set():
            gap = 0.3 if self.fast_slaps else self.rng.uniform(0.25, 2.0)
            t = time.monotonic()
            self.slap(latencies)
            if self.d.proc.poll() is not None:
                self.fail("the daemon exited with status %s" % self.d.proc.returncode)
                self.stop.set()
                return
            self.hurry.wait(max(0.0, t + gap - time.monotonic()))
            self.hurry.clear()

    # --- recoveries -------------------------------------------------------------

    def hear(self, what, back, rec=None):
        """Sound from the sink within 2 s of `back`, the moment the server,
        sink or wake came back: slaps come every 0.3 s meanwhile. `rec` is a
        recorder already running on the sink, else one is started now. A
        monitor on a new sink records nothing for its first 2 s or so
        (the null sink renders in long blocks while no stream runs), and
        what plays then cannot be heard: there the 2 s count from when the
        monitor first delivers."""
        with self.turn:
            self.send_config(paused=False, sound=self.rng.choice(BUILT_IN), volume=1.0)
        rec = rec or Recorder(monitor=self.sink + ".monitor")
        try:
            self.fast_slaps = True
            if not wait_for(lambda: rec.bytes_received() > 0, timeout=5):
                self.fail("%s: the monitor recorded nothing" % what)
                return
            came = back
            back = max(back, time.monotonic())
            self.hurry.set()
            heard = None
            while heard is None and time.monotonic() < back + 4.0:
                time.sleep(0.1)
                heard = rec.onset_after(back)
            self.fast_slaps = False
            if heard is None or heard - back > 2.0:
                self.fail("%s: no sound within 2 s (%s)" % (
                    what, "none in 4 s" if heard is None else "%.2f s" % (heard - back)))
            # A monitor's first block may hold sound from just before it came.
            # The time from the recovery itself, the monitor's start-up
            # included, is kept too: it is what a listener would wait at most.
            self.recoveries.append((what, None if heard is None else max(0.0, heard - back),
                                    None if heard is None else heard - came))
        finally:
            self.fast_slaps = False
            rec.close()

    def restart_server(self):
        with_sink = self.rng.random() < 0.5
        self.mic_module = None  # goes with the server
        self.server.stop()
        time.sleep(self.rng.uniform(0.2, 2.0))
        self.sink, self.sink_module = "quimble_null", None
        self.server.start(sink=with_sink)
        if not with_sink:
            # Slaps go on meanwhile and must still count.
            time.sleep(self.rng.uniform(1.0, 4.0))
            self.sink_module = self.server.load_sink()
        self.add_microphone()
        self.hear("server restarted " + ("with" if with_sink else "without") + " a sink",
                  time.monotonic())

    def switch_sink(self):
        self.remove_microphone()
        if self.sink_module is None:
            # The sink the server started with is not a module of ours.
            module = [line.split("\t")[0] for line in pactl("list", "short", "modules").splitlines()
                      if "module-null-sink" in line and "sink_name=%s " % self.sink in line + " "]
            old = module[0] if module else None
        else:
            old = self.sink_module
        if old is not None:
            pactl("unload-module", old)
        time.sleep(self.rng.uniform(0.0, 1.0))
        self.sink = "quimble_b" if self.sink != "quimble_b" else "quimble_a"
        self.sink_module = pactl("load-module", "module-null-sink", "sink_name=" + self.sink,
                                 "rate=44100", "channels=2")
        pactl("set-default-sink", self.sink)
        self.add_microphone()
        self.hear("a new sink", time.monotonic())

    def sleep_and_wake(self):
        with self.turn:
            self.asleep = True
            self.logind.send("sleep")
        rec = Recorder(monitor=self.sink + ".monitor")
        time.sleep(self.rng.uniform(1.0, 3.0))
        with self.turn:
            self.logind.send("wake")
            self.asleep = False
        self.hear("wake", time.monotonic(), rec)

    # --- the rest of the chaos ---------------------------------------------------

    def microphone_away(self):
        self.remove_microphone()
        time.sleep(self.rng.uniform(0.5, 3.0))
        self.add_microphone()

    def reopen_reports(self):
        with self.turn:
            self.d.reopen_reports()

    def change_config(self):
        what = self.rng.choice(["sound", "volume", "pause", "microphone"])
        self.actions["config " + what] = self.actions.get("config " + what, 0) + 1
        if what == "sound":
            self.send_config(sound=self.rng.choice(BUILT_IN + ["tone", "broken"]))
        elif what == "volume":
            self.send_config(volume=round(self.rng.uniform(0.2, 1.0), 2))
        elif what == "microphone":
            self.send_config(microphone=not self.config["microphone"])
            time.sleep(1.5)
            self.check_no_capture()
        else:
            with self.turn:
                self.send_config(paused=True)
            time.sleep(2.0)
            self.check_no_capture()
            with self.turn:
                self.send_config(paused=False)

    def flood_pings(self):
        self.d.send(b'{"cmd":"ping"}\n' * 200)
        self.pings += 200

    def check_no_capture(self):
        """No capture stream while listening is off or detection paused (once
        the daemon has had a second to close it)."""
        if self.config["microphone"] and not self.config["paused"]:
            return
        if time.monotonic() - self.config_at < 1.0:
            return
        self.capture_checks += 1
        n = capture_streams(self.pid)
        self.capture_seen = max(self.capture_seen, n)
        if n and (not self.config["microphone"] or self.config["paused"]):
            self.fail("%d capture streams with %s" % (
                n, "detection paused" if self.config["paused"] else "the microphone off"))

    def reading(self):
        """Descriptors and memory in one fixed state: listening, both capture
        streams (the microphone and the output's monitor) up."""
        self.send_config(microphone=True)
        if not wait_for(lambda: capture_streams(self.pid) == LISTENING_STREAMS, timeout=8,
                        step=0.2):
            self.readings_missed += 1
            return
        time.sleep(0.5)
        self.readings.append((time.monotonic() - self.started, open_fds(self.pid),
                              rss_kb(self.pid)))

    def chaos(self, until):
        actions = [self.restart_server, self.switch_sink, self.microphone_away,
                   self.sleep_and_wake, self.reopen_reports, self.change_config,
                   self.change_config, self.flood_pings]
        next_reading = time.monotonic()
        while time.monotonic() < until and not self.stop.is_set():
            time.sleep(self.rng.uniform(1.0, 5.0))
            if time.monotonic() >= until or self.stop.is_set():
                break
            if time.monotonic() >= next_reading:
                self.reading()
                next_reading = time.monotonic() + READING_EVERY
            action = self.rng.choice(actions)
            self.actions[action.__name__] = self.actions.get(action.__name__, 0) + 1
            try:
                action()
            except subprocess.CalledProcessError as e:
                self.fail("%s: %s %s" % (action.__name__, e, e.stderr))
            except Exception as e:  # the soak's own trouble, not the daemon's
                self.fail("%s: %r" % (action.__name__, e))
            self.check_no_capture()

    # --- the run -------------------------------------------------------------------

    def run(self):
        self.d.send(json.dumps(self.config) + '\n{"cmd":"ping"}\n')
        self.pings += 1
        self.d.reports(rest(200))
        time.sleep(1.0)
        quiet_end = time.monotonic() + min(QUIET_SECONDS, self.seconds / 6)
        self.fast_slaps = True
        self.slapper(self.quiet_latency, quiet_end)
        self.fast_slaps = False
        end = self.started + self.seconds
        chaos = threading.Thread(target=self.chaos, args=(end,), daemon=True)
        chaos.start()
        self.slapper(self.chaos_latency, end,
                     busy=lambda: chaos.is_alive() and time.monotonic() < end + 60)
        self.stop.set()
        chaos.join(timeout=60)
        # Every ping answered, the last ones included.
        self.d.send(b'{"cmd":"ping"}\n')
        self.pings += 1
        wait_for(lambda: self.next_event(0.2) is None and self.pongs >= self.pings, timeout=10)
        self.d.close_stdin()
        try:
            status = self.d.wait(timeout=15)
        except subprocess.TimeoutExpired:
            status = "none (still running)"
        self.exit_status = status
        if status != 0:
            self.fail("the daemon ended with status %s" % status)
        self.check()
        self.report()

    def check(self):
        if self.pongs != self.pings:
            self.fail("%d pings, %d pongs" % (self.pings, self.pongs))
        quiet, chaos = p99(self.quiet_latency), p99(self.chaos_latency)
        if chaos > 1.5 * quiet:
            self.fail("report-to-hit p99 %.1f ms under chaos, over 1.5 x the quiet %.1f ms" %
                      (1000 * chaos, 1000 * quiet))
        after = [r for r in self.readings if r[0] >= FIRST_MINUTE]
        # A run long enough for two readings after the first minute must have
        # them, or the flatness below would pass unchecked.
        if len(after) < 2 and self.seconds >= FIRST_MINUTE + 3 * READING_EVERY:
            self.fail("%d resource readings after the first minute (%d could not be taken)" % (
                len(after), self.readings_missed))
        if len(after) >= 2:
            base = after[0]
            for t, fds, rss in after[1:]:
                if fds > 1.1 * base[1]:
                    self.fail("%d descriptors at %.0f s, %d at %.0f s" % (fds, t, base[1], base[0]))
                if rss > 1.1 * base[2]:
                    self.fail("%d kB resident at %.0f s, %d kB at %.0f s" % (rss, t, base[2],
                                                                           base[0]))

    def report(self):
        heard = [s for _, s, _ in self.recoveries if s is not None]
        kinds = {}
        for what, s, raw in self.recoveries:
            if s is not None:
                kinds.setdefault(what, []).append((s, raw))
        w = sys.stderr.write
        w("chaos soak: %.0f s, %d slaps, %d missed, %d doubled, %d pings\n" % (
            self.seconds, self.slaps, self.missed, self.extra, self.pings))
        w("chaos soak: report-to-hit p50/p99: quiet %.1f/%.1f ms (%d), chaos %.1f/%.1f ms (%d)\n" %
          (1000 * sorted(self.quiet_latency)[len(self.quiet_latency) // 2],
           1000 * p99(self.quiet_latency), len(self.quiet_latency),
           1000 * sorted(self.chaos_latency)[len(self.chaos_latency) // 2],
           1000 * p99(self.chaos_latency), len(self.chaos_latency)))
        w("chaos soak: %d recoveries, sound after %s s at most (mean %.2f s)\n" % (
            len(self.recoveries), "%.2f" % max(heard) if heard else "-",
            sum(heard) / len(heard) if heard else 0))
        for what, pairs in sorted(kinds.items()):
            times = sorted(s for s, _ in pairs)
            raw = sorted(r for _, r in pairs)
            w("chaos soak: sound after %s: %d times, p50 %.2f s, max %.2f s from the monitor's "
              "first delivery; p50 %.2f s, max %.2f s from the recovery\n" % (
                  what, len(times), times[len(times) // 2], times[-1], raw[len(raw) // 2],
                  raw[-1]))
        w("chaos soak: actions %s\n" % ", ".join(
            "%s %d" % kv for kv in sorted(self.actions.items())))
        w("chaos soak: %d capture checks with the microphone off or paused, at most %d "
          "capture streams seen\n" % (self.capture_checks, self.capture_seen))
        w("chaos soak: %d resource readings, %d not taken\n" % (len(self.readings),
                                                              self.readings_missed))
        if self.readings:
            w("chaos soak: readings (s, descriptors, RSS kB): %s\n" % ", ".join(
                "%.0f/%d/%d" % r for r in self.readings))
            after = [r for r in self.readings if r[0] >= FIRST_MINUTE] or self.readings
            w("chaos soak: after the first minute, descriptors %d -> %d (max %d), "
              "RSS %d -> %d kB (max %d)\n" % (
                  after[0][1], after[-1][1], max(r[1] for r in after),
                  after[0][2], after[-1][2], max(r[2] for r in after)))
        w("chaos soak: daemon exit status %s\n" % self.exit_status)

    def close(self):
        self.stop.set()
        self.d.close()
        self.logind.close()
        self.bus.close()
        self.remove_microphone()
        if self.server.proc and self.server.proc.poll() is None:
            self.server.stop()
        self.tmp.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float,
                        default=float(os.environ.get("CHAOS_SECONDS", DEFAULT_SECONDS)))
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("daemon")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    sys.stderr.write("chaos soak: seed %d (--seed %d repeats the run's choices)\n" % (seed, seed))
    soak = Soak(os.path.abspath(args.daemon), args.seconds, random.Random(seed))
    try:
        soak.run()
    finally:
        soak.close()
    if soak.failures:
        sys.stderr.write("chaos soak: %d failures\n" % len(soak.failures))
        return 1
    sys.stderr.write("chaos soak: passed\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
