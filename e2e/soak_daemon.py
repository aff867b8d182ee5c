#!/usr/bin/env python3
"""Soak test of vorple-core-daemon: drives the real daemon for a bounded time
through the sensor stand-in and its command loop, then checks what came out.

    testing/with-pulse.sh python3 -m e2e.soak_daemon [--seconds N] [--restart-every S] [daemon]

from the repository root.

For the whole run, paced in real time by this script (8 ms ticks):
  - accelerometer reports at 1 kHz of a laptop at rest, with a slap (a 24 ms
    jolt) every 250 ms: the 200 ms dead time, plus the detector's 10 ms poll
    and room for scheduling delays, so every slap must count as a hit;
  - "config" lines at 1 kHz: sensitivity swept through 0.4-0.6 (below the
    slaps' change of 2, above rest's 0), never paused, the sound cycling
    through the three names;
  - pings at 100 Hz.
Then stdin is closed. It fails (exit 1) when an output line is not one of the
four event lines or is torn, a ping goes unanswered, a slap gives no hit or
more than one, a hit comes with no slap before it, resident memory grows by
1 MB or more after the warm-up, or the daemon does not exit with status 0.
Each hit belongs to the last slap written before it, if it came within
MATCH of it: slaps are 250 ms apart, so a doubled slap or a stray hit (the
microphone hearing something the reference does not explain) cannot hide
behind the total.

With --restart-every S the soak brings a sound server of its own (PipeWire
when the server it runs under is PipeWire's, as inside
testing/with-pipewire.sh, whose session bus WirePlumber needs; else
PulseAudio), listens with the microphone too ("microphone": true, the
microphone a remap of the null sink's monitor, so it hears the daemon's own
sounds), and from a thread of its own kills and restarts the server every
S seconds while the slaps go on.

Default duration 600 s; CI uses --seconds 60. Set PULSE_SERVER to a real
server (testing/with-pulse.sh does) so the hit sounds actually play.
"""

import argparse
import os
import queue
import sys
import threading
import time

import subprocess
import tempfile

from testing.audio import PipeWireServer, PulseServer, server_is_pipewire
from testing.daemon_harness import AUDIO_FAILED, HIT, PONG, SENSOR_FAILED, Daemon
from testing.microphone import MIC_AVAILABLE, MIC_UNAVAILABLE
from testing.reports import ONE, report_line

HERE = os.path.dirname(os.path.abspath(__file__))

EVENT_LINES = {PONG, HIT, AUDIO_FAILED, SENSOR_FAILED, MIC_AVAILABLE, MIC_UNAVAILABLE}
SOUNDS = ["fart", "anime-ahhh", "what_da_dog_doing"]
TICK = 0.008          # seconds; 8 reports, 8 config lines per tick
SLAP_EVERY = 0.250    # seconds between slaps
WARMUP = 5.0          # seconds before the first slap and before the RSS baseline
QUIET_END = 1.5       # seconds of rest without slaps before stdin closes
MATCH = 0.2           # seconds from a slap's reports to its hit at most
DEFAULT_DAEMON = os.path.join(HERE, "..", "build", "Quimble.app", "Contents", "Resources",
                              "vorple-core-daemon")


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Collector(threading.Thread):
    """Drains the daemon's output lines as they come, counting them."""

    def __init__(self, daemon):
        super().__init__(daemon=True)
        self.d = daemon
        self.lock = threading.Lock()
        self.counts = {}
        self.hits = []  # arrival times
        self.pongs = []
        self.bad = []
        self.total = 0
        self.ended = threading.Event()

    def run(self):
        while True:
            try:
                item = self.d.next_line(timeout=1.0)
            except queue.Empty:
                continue
            if item is None:
                self.ended.set()
                return
            kind, data, at = item
            with self.lock:
                self.total += 1
                if data == HIT:
                    self.hits.append(at)
                elif data == PONG:
                    self.pongs.append(at)
                if kind != "line" or data not in EVENT_LINES:
                    if len(self.bad) < 10:
                        self.bad.append((kind, data[:200]))
                    self.counts["bad"] = self.counts.get("bad", 0) + 1
                else:
                    self.counts[data] = self.counts.get(data, 0) + 1

    def count(self, line):
        with self.lock:
            return self.counts.get(line, 0)


def per_slap(slaps, hits):
    """(missed, doubled, stray, delays): slaps with no hit, slaps with more
    than one, hits with no slap within MATCH before them, and the time
    from each slap to its first hit."""
    got = [0] * len(slaps)
    delays = []
    stray = 0
    i = 0
    for h in sorted(hits):
        while i + 1 < len(slaps) and slaps[i + 1] <= h:
            i += 1
        if slaps and slaps[i] <= h <= slaps[i] + MATCH:
            if got[i] == 0:
                delays.append(h - slaps[i])
            got[i] += 1
        else:
            stray += 1
    return got.count(0), sum(1 for n in got if n > 1), stray, sorted(delays)


class Server:
    """A sound server of the soak's own, killed and started again from a
    thread every `every` seconds, with a microphone that hears the null
    sink: a remap of its monitor, loaded again after each start."""

    def __init__(self, every):
        self.every = every
        self.tmp = tempfile.TemporaryDirectory(prefix="quimble-soak-")
        self.pipewire = server_is_pipewire()
        self.server = (PipeWireServer if self.pipewire else PulseServer)(self.tmp.name)
        self.env = self.server.env
        self.restarts = 0
        self.failures = []
        self.stop_event = threading.Event()
        self.thread = None
        self.add_microphone()

    def add_microphone(self):
        for args in (["load-module", "module-remap-source", "master=quimble_null.monitor",
                      "source_name=quimble_mic"], ["set-default-source", "quimble_mic"]):
            subprocess.run(["pactl"] + args, env=self.env, check=True, capture_output=True)

    def start(self, until):
        def run():
            while not self.stop_event.wait(self.every) and time.monotonic() < until:
                try:
                    self.server.stop()
                    time.sleep(1.0)
                    self.server.start()
                    self.add_microphone()
                    self.restarts += 1
                except Exception as e:  # the soak's own trouble, not the daemon's
                    self.failures.append("restarting the server: %r" % e)
                    return
        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def close(self):
        self.stop_event.set()
        if self.thread:
            self.thread.join(30)
        self.server.stop()
        self.tmp.cleanup()


def soak(daemon_path, seconds, restart_every=0.0):
    rest8 = "".join(report_line(0, 0, 0, ONE) for _ in range(8))
    # Three ticks of jolt (24 reports) survive one-in-eight decimation.
    jolt8 = "".join(report_line(0, 2 * ONE, 0, ONE) for _ in range(8))
    # A slap goes out whole, its three ticks of jolt and the rest after it
    # in one write: a writer that stalls between ticks (a restart, the
    # collector's turn) would otherwise end the jolt a stall later, and its
    # end is a change as large as its start, a second slap by then.
    slap8 = jolt8 * 3 + rest8
    failures = []
    server = Server(restart_every) if restart_every > 0 else None
    env = {}
    if server:
        env = dict(server.env)
        if not server.pipewire:
            env = {"PULSE_SERVER": server.env["PULSE_SERVER"]}
    microphone = ',"microphone":true' if server else ""
    with Daemon(daemon_path, env=env) as d:
        col = Collector(d)
        col.start()
        pid = d.proc.pid
        rss_start = rss_kb(pid)
        rss_base = None
        rss_peak = 0
        lines_in = 0
        pings = 0
        slaps = 0
        slap_times = []
        ping_times = []
        skip = 0
        tick = 0
        t0 = time.monotonic()
        nxt = t0
        last_rss = 0.0
        last_slap = 0.0
        slaps_until = seconds - QUIET_END
        if server:
            server.start(t0 + slaps_until - 2.0)
        while True:
            now = time.monotonic()
            elapsed = now - t0
            if elapsed >= seconds:
                break
            # Slaps are spaced by the clock at the moment they are written,
            # so catching up after a stall never packs two into one dead time.
            if skip > 0:
                skip -= 1  # written with the slap
            elif (elapsed >= WARMUP and elapsed < slaps_until
                    and now - last_slap >= SLAP_EVERY):
                d.reports(slap8)
                skip = 3
                slaps += 1
                slap_times.append(time.monotonic())
                last_slap = now
            else:
                d.reports(rest8)
            cmds = []
            for k in range(8):
                sens = 0.4 + 0.2 * (((tick * 8 + k) % 201) / 200.0)
                sound = SOUNDS[(tick // 125) % len(SOUNDS)]
                cmds.append('{"cmd":"config","sensitivity":%.4f,"paused":false,"sound":"%s"%s}\n'
                            % (sens, sound, microphone))
            new_pings = 0
            while pings < int(elapsed * 100):
                cmds.append('{"cmd":"ping"}\n')
                pings += 1
                new_pings += 1
            d.send("".join(cmds))
            ping_times += [time.monotonic()] * new_pings
            lines_in += len(cmds)
            if now - last_rss >= 1.0:
                last_rss = now
                r = rss_kb(pid)
                if r is not None:
                    if elapsed >= WARMUP and rss_base is None:
                        rss_base = r
                    if rss_base is not None:
                        rss_peak = max(rss_peak, r)
            tick += 1
            nxt += TICK
            delay = nxt - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            elif delay < -0.5:
                nxt = time.monotonic()  # fell far behind; don't burst to catch up
        duration = time.monotonic() - t0
        # Let the last hit and pongs arrive before closing stdin.
        end = time.monotonic() + 15
        while time.monotonic() < end and (col.count(PONG) < pings or col.count(HIT) < slaps):
            time.sleep(0.05)
        time.sleep(0.5)
        rss_end = rss_kb(pid)
        d.close_stdin()
        try:
            status = d.wait(timeout=15)
        except Exception:
            status = None
        col.ended.wait(10)
        pongs, hits = col.count(PONG), col.count(HIT)
        with col.lock:
            missed, doubled, stray, delays = per_slap(slap_times, col.hits)
            answers = sorted(p - q for p, q in zip(col.pongs, ping_times))
        if server:
            server.close()
            failures += server.failures

        print("duration            %.1f s" % duration)
        print("lines in            %d (%d config, %d ping)" % (lines_in, lines_in - pings, pings))
        print("lines out           %d" % col.total)
        print("pings / pongs       %d / %d" % (pings, pongs))
        print("hits expected/seen  %d / %d" % (slaps, hits))
        print("missed/doubled/stray %d / %d / %d" % (missed, doubled, stray))
        if delays:
            print("slap to hit         p50 %.1f ms, max %.1f ms" % (
                1000 * delays[len(delays) // 2], 1000 * delays[-1]))
        if answers:
            print("ping to pong        p50 %.1f ms, max %.1f ms" % (
                1000 * answers[len(answers) // 2], 1000 * answers[-1]))
        if server:
            print("server restarts     %d (%s, microphone on)" % (
                server.restarts, "PipeWire" if server.pipewire else "PulseAudio"))
        print("audio init failed   %d" % col.count(AUDIO_FAILED))
        print("RSS start           %s kB" % rss_start)
        print("RSS after warm-up   %s kB" % rss_base)
        print("RSS peak after it   %s kB" % rss_peak)
        print("RSS at end          %s kB" % rss_end)
        print("exit status         %s" % status)

        if col.bad:
            failures.append("stray or torn output lines: %r" % col.bad)
        if col.count(SENSOR_FAILED):
            failures.append("sensor failed to start")
        if pongs != pings:
            failures.append("%d pings but %d pongs" % (pings, pongs))
        if hits != slaps:
            failures.append("%d slaps but %d hits" % (slaps, hits))
        if missed or doubled or stray:
            failures.append("%d slaps without a hit, %d with two or more, %d hits without a slap"
                            % (missed, doubled, stray))
        if server and server.restarts == 0:
            failures.append("the server was never restarted")
        if rss_base is not None and rss_end is not None and rss_end - rss_base >= 1024:
            failures.append("resident memory grew %d kB after warm-up" % (rss_end - rss_base))
        if status != 0:
            failures.append("exit status %s" % status)
        if failures:
            sys.stderr.write(d.stderr_text()[-4000:])
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seconds", type=float, default=600.0)
    ap.add_argument("--restart-every", type=float, default=0.0,
                    help="restart a sound server of the soak's own every S seconds")
    ap.add_argument("daemon", nargs="?", default=DEFAULT_DAEMON)
    args = ap.parse_args()
    if args.seconds < WARMUP + QUIET_END + 2:
        ap.error("--seconds must leave room for warm-up and the quiet end")
    failures = soak(args.daemon, args.seconds, args.restart_every)
    for f in failures:
        print("FAIL: " + f)
    print("soak: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
