#!/usr/bin/env python3
"""Measures vorple-core-daemon as a real process and prints a Markdown table.

    tools/with-pulse.sh python3 -m tools.measure_daemon [path to daemon]

from the repository root.

Figures:
  - command loop throughput: "config" lines per second, from the first byte
    written to the pong that follows the last line;
  - report-to-hit-line latency: from writing a jolt into the sensor
    stand-in's FIFO (the stream runs at 1 kHz, paced by this script) to
    reading the hit line on the daemon's stdout;
  - hit-to-sound onset: from reading the hit line to the first loud frame on
    the PulseAudio null sink's monitor (parec; the arrival time of each
    chunk, minus the frames after the onset, dates the onset);
  - idle CPU over 10 s (no sensor reports, output open) and resident memory.
Public tools only: python3, PulseAudio's parec, /proc.
"""

import os
import statistics
import subprocess
import sys
import threading
import time

from e2e.daemon_harness import HIT, PONG, Daemon
from e2e.reports import ONE, report_line

HERE = os.path.dirname(os.path.abspath(__file__))

RATE = 44100


def pct(values, p):
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]


def throughput(daemon_path, n=200000):
    with Daemon(daemon_path, env={"PULSE_SERVER": "unix:/nonexistent"}, with_sensor=False) as d:
        d.lines_for(0.5)
        line = b'{"cmd":"config","sensitivity":0.7,"sound":"fart","paused":false}\n'
        payload = line * n + b'{"cmd":"ping"}\n'
        t0 = time.monotonic()
        d.send(payload)
        while True:
            kind, data, t = d.next_line(timeout=60)
            if data == PONG:
                return n / (t - t0)


class Pacer:
    """Writes rest reports into the FIFO in real time, 8 every 8 ms, and
    jolts on request, so nothing queues ahead of a jolt."""

    def __init__(self, fifo):
        self.fd = os.open(fifo, os.O_WRONLY)
        self.jolt_at = None
        self.lock = threading.Lock()
        self.jolt_req = threading.Event()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        rest8 = "".join(report_line(0, 0, 0, ONE) for _ in range(8)).encode()
        jolt = "".join(report_line(0, 2 * ONE, 0, ONE) for _ in range(16)).encode()
        nxt = time.monotonic()
        while not self.stop:
            if self.jolt_req.is_set():
                self.jolt_req.clear()
                t = time.monotonic()
                os.write(self.fd, jolt)
                with self.lock:
                    self.jolt_at = t
            else:
                os.write(self.fd, rest8)
            nxt += 0.008
            time.sleep(max(0, nxt - time.monotonic()))

    def jolt(self):
        with self.lock:
            self.jolt_at = None
        self.jolt_req.set()
        while True:
            with self.lock:
                if self.jolt_at is not None:
                    return self.jolt_at
            time.sleep(0.0002)

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.fd)


class Recorder:
    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "-d", "quimble_null.monitor", "--raw", "--format=s16le", "--rate=%d" % RATE,
             "--channels=2", "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
        self.chunks = []  # (arrival time, bytes)
        self.lock = threading.Lock()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            c = self.proc.stdout.read(1024)
            if not c:
                return
            t = time.monotonic()
            with self.lock:
                self.chunks.append((t, c))

    def onset_after(self, t0, level=2000):
        """Time of the first loud frame whose chunk arrived after t0."""
        with self.lock:
            chunks = list(self.chunks)
        pending = b""
        for t, c in chunks:
            data = pending + c
            usable = len(data) // 2 * 2
            pending = data[usable:]
            if t < t0:
                continue
            samples = memoryview(data[:usable]).cast("h")
            for i, v in enumerate(samples):
                if abs(v) > level:
                    frames_after = (len(samples) - i) // 2
                    return t - frames_after / RATE
        return None

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def latencies(daemon_path, rounds, with_sound):
    rec = Recorder() if with_sound else None
    env = None if with_sound else {"PULSE_SERVER": "unix:/nonexistent"}
    hit_lat, sound_lat = [], []
    with Daemon(daemon_path, env=env) as d:
        pacer = Pacer(d.fifo)
        try:
            d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"fart"}\n')
            time.sleep(2.0)  # priming, and the audio stream settling
            d.lines_for(0.2)
            for _ in range(rounds):
                t0 = pacer.jolt()
                item = d.next_line(timeout=5)
                assert item[1] == HIT, item
                hit_lat.append(item[2] - t0)
                if rec:
                    time.sleep(0.5)
                    onset = rec.onset_after(item[2] - 0.05)
                    if onset is not None:
                        sound_lat.append(onset - item[2])
                else:
                    time.sleep(0.3)
                d.lines_for(0.05)
        finally:
            pacer.close()
    if rec:
        rec.close()
    return hit_lat, sound_lat


def idle(daemon_path, seconds=10.0):
    with Daemon(daemon_path, with_sensor=False) as d:
        time.sleep(2.0)
        pid = d.proc.pid
        tick = os.sysconf("SC_CLK_TCK")

        def cpu():
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / tick

        c0, t0 = cpu(), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu(), time.monotonic()
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        return 100.0 * (c1 - c0) / (t1 - t0), rss / 1024.0


def main():
    daemon = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        HERE, "..", "build", "Quimble.app", "Contents", "Resources", "vorple-core-daemon")
    rounds = int(os.environ.get("QUIMBLE_MEASURE_ROUNDS", "100"))
    have_pulse = bool(os.environ.get("PULSE_SERVER"))
    rows = []
    tp = throughput(daemon)
    rows.append(("Command loop throughput", "%.0f config lines/s" % tp, ""))
    hit, _ = latencies(daemon, rounds, with_sound=False)
    rows.append(("Report-to-hit-line latency (%d jolts)" % len(hit),
                 "p50 %.1f ms, p99 %.1f ms" % (1000 * statistics.median(hit), 1000 * pct(hit, 99)),
                 "aim: p99 <= 12 ms"))
    if have_pulse:
        _, snd = latencies(daemon, min(rounds, 50), with_sound=True)
        if snd:
            rows.append(("Hit-to-sound onset, PulseAudio null sink (%d hits)" % len(snd),
                         "p50 %.1f ms, p99 %.1f ms" % (1000 * statistics.median(snd), 1000 * pct(snd, 99)),
                         "aim: p99 <= 40 ms"))
        cpu, rss = idle(daemon)
        rows.append(("Idle CPU over 10 s, output open", "%.2f %% of one core" % cpu, "aim: < 0.5 %"))
        rows.append(("Resident memory, idle", "%.1f MB" % rss, "aim: < 12 MB"))
    print("| Measure | Result | Note |")
    print("|---|---|---|")
    for r in rows:
        print("| %s | %s | %s |" % r)


if __name__ == "__main__":
    main()
