#!/usr/bin/env python3
"""Measures vorple-core-daemon as a real process and prints a Markdown table.

    testing/with-pulse.sh python3 -m tools.measure_daemon [path to daemon]

from the repository root.

Figures:
  - command loop throughput: "config" lines per second, from the first byte
    written to the pong that follows the last line;
  - report-to-hit-line latency: from writing a jolt into the sensor
    stand-in's FIFO (the stream runs at 1 kHz, paced by this script) to
    reading the hit line on the daemon's stdout;
  - hit-to-sound onset: from reading the hit line to the first loud frame on
    the null sink's monitor (parec through a pipe; the arrival time of each
    chunk, minus the frames after the onset, dates the onset), in four
    situations: the first hit after launch (a fresh daemon each time, hit
    right after its first pong), a hit after 30 s of idle and after a few
    seconds of idle (output corked), hits while the output runs (steady),
    and a hit while another sound plays (the new sound's first 2 ms window
    louder than the earlier sound, recorded alone before, at that point);
  - underruns over 200 hits with two stress-ng CPU workers running
    (QUIMBLE_MEASURE_LOAD_HITS sets the count, 0 skips it): how often the
    stream reported running dry, and the gaps of exact silence heard inside
    the recorded sounds;
  - the daemon's sink input while idle (pactl), and how long after the last
    sound it corked;
  - idle CPU over 60 s with the audio server running and the sensor
    streaming at 125 samples/s (1 kHz reports, one in eight kept), per
    thread too, and resident memory.
With QUIMBLE_MEASURE_USER_SOUND=1 the onsets are measured with a user sound
current (a 0.3 s FLAC in a private sounds folder; sox makes it), and the
daemon's resident memory with ten 10 s user sounds loaded is added.
Public tools only: python3, PulseAudio's parec and pactl, stress-ng, /proc.
"""

import os
import re
import statistics
import subprocess
import sys
import threading
import time

from testing.audio import Recorder, sink_input_state, wait_state
from testing.daemon_harness import HIT, PONG, Daemon
from testing.reports import ONE, report_line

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


GRACE = 2.0  # the daemon corks its output after this much silence
FART = b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"fart"}\n'
# Set by main for QUIMBLE_MEASURE_USER_SOUND: the daemons' environment with a
# private sounds folder, and how long a user sound takes to load at most.
DAEMON_ENV = None
LOAD_WAIT = 0.0


def make_user_sounds(root):
    """A sounds folder under `root` with "tone" (0.3 s of noise, like fart) and ten
    10 s sounds "long0".."long9", all FLAC at 44.1 kHz stereo."""
    folder = os.path.join(root, "quimble", "sounds")
    os.makedirs(folder)
    def sox(name, seconds, kind):
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                        os.path.join(folder, name + ".flac"), "synth", str(seconds)] + kind +
                       ["vol", "0.5"], check=True)
    # Noise, like the built-in sounds: two copies of one pure tone added a
    # moment apart can cancel, and the onset of the second would then be
    # found late or never.
    sox("tone", 0.3, ["pinknoise"])
    for i in range(10):
        sox("long%d" % i, 10, ["sine", str(300 + 50 * i)])


def rss_with_user_sounds(daemon_path):
    """Resident memory after selecting ten 10 s user sounds in turn (all stay
    loaded: 10 x 3.5 MB is within the 64 MB for all)."""
    with Daemon(daemon_path, env=DAEMON_ENV, with_sensor=False) as d:
        proc = Proc(d.proc.pid)
        d.send(b'{"cmd":"ping"}\n')
        d.next_line(timeout=10)
        before = proc.rss_mb()
        for i in range(10):
            d.send(b'{"cmd":"config","sensitivity":0.5,"sound":"long%d"}\n' % i)
            time.sleep(1.0)
        return before, proc.rss_mb()


class Proc:
    """CPU time and memory of a running process, from /proc."""

    def __init__(self, pid):
        self.pid = pid
        self.tick = os.sysconf("SC_CLK_TCK")

    def _stat(self, path):
        with open(path) as f:
            name, rest = f.read().rsplit(")", 1)
        fields = rest.split()
        return name.split("(", 1)[1], (int(fields[11]) + int(fields[12])) / self.tick

    def cpu(self):
        return self._stat("/proc/%d/stat" % self.pid)[1]

    def threads(self):
        """{thread id: (name, CPU seconds, context switches)}."""
        out = {}
        for tid in os.listdir("/proc/%d/task" % self.pid):
            try:
                name, secs = self._stat("/proc/%d/task/%s/stat" % (self.pid, tid))
                with open("/proc/%d/task/%s/status" % (self.pid, tid)) as f:
                    switches = sum(int(l.split()[1]) for l in f if "ctxt_switches" in l)
            except OSError:
                continue
            out[tid] = (name, secs, switches)
        return out

    @staticmethod
    def thread_rates(before, after, seconds):
        """[(name, % of a core, wake-ups per second)] over an interval."""
        out = []
        for tid in sorted(after, key=int):
            name, secs, switches = after[tid]
            _, secs0, switches0 = before.get(tid, (name, 0.0, 0))
            out.append((name, 100.0 * (secs - secs0) / seconds, (switches - switches0) / seconds))
        return out

    def rss_mb(self):
        with open("/proc/%d/status" % self.pid) as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) / 1024.0


def hit(d, pacer):
    """Jolts; returns the time the hit line was read."""
    pacer.jolt()
    item = d.next_line(timeout=5)
    assert item[1] == HIT, item
    return item[2]


def onset_ms(rec, at, wait=0.5):
    time.sleep(wait)
    onset = rec.onset_after(at - 0.05)
    return None if onset is None else 1000 * (onset - at)


def first_hit_onsets(daemon_path, rec, launches):
    out = []
    for _ in range(launches):
        with Daemon(daemon_path, env=DAEMON_ENV) as d:
            pacer = Pacer(d.fifo)
            try:
                d.send(FART + b'{"cmd":"ping"}\n')
                item = d.next_line(timeout=10)
                assert item[1] == PONG, item
                time.sleep(0.1 + LOAD_WAIT)  # the first reports reach the detector
                out.append(onset_ms(rec, hit(d, pacer)))
            finally:
                pacer.close()
    return [v for v in out if v is not None]


def solo_sound(rec, at):
    """The exact samples of one sound played alone, from the recording."""
    samples, _ = rec.timed_since(at - 0.05)
    loud = [i for i in range(0, len(samples), 2) if samples[i] or samples[i + 1]]
    return samples[loud[0]:loud[-1] + 2].tolist()


def overlap_onset_ms(rec, first_at, second_at, solo, level=1500, window=88):
    """Onset of a sound started while `solo` (started at first_at) plays:
    the first 2 ms window, counted from the solo's first sounding frame,
    whose mean magnitude exceeds the solo's own over the same frames by
    `level`. Magnitudes rather than exact samples, since a server that
    resamples for clock drift (PipeWire) does not repeat a sound bit for bit."""
    samples, ends = rec.timed_since(first_at - 0.05)
    start = next((i for i in range(0, len(samples), 2) if samples[i] or samples[i + 1]), None)
    if start is None:
        return None
    step = 2 * window
    for w in range(start, len(samples) - step, step):
        k = w - start
        got = sum(abs(v) for v in samples[w:w + step]) / step
        want = sum(abs(v) for v in solo[k:k + step]) / step if k < len(solo) else 0.0
        if got - want > level:
            t = Recorder.date(w // 2, ends)
            return None if t is None else 1000 * (t - second_at)
    return None


def sound_session(daemon_path, rec, steady_rounds, overlap_rounds, short_idle_rounds,
                  long_idle_rounds, idle_seconds=60.0, long_idle=30.0):
    """One daemon with the sensor streaming throughout. Returns a dict of
    figures."""
    r = {"steady": [], "overlap": [], "short_idle": [], "long_idle": [], "cork_after": []}
    with Daemon(daemon_path, env=DAEMON_ENV) as d:
        pacer = Pacer(d.fifo)
        proc = Proc(d.proc.pid)
        try:
            d.send(FART)
            time.sleep(0.5 + LOAD_WAIT)
            d.lines_for(0.1)
            # Steady: hits 0.5 s apart keep the output running.
            solos = []
            for i in range(steady_rounds + 1):
                at = hit(d, pacer)
                v = onset_ms(rec, at)
                solos.append(solo_sound(rec, at))
                if i > 0 and v is not None:  # the first hit starts the output
                    r["steady"].append(v)
            # The shortest recording is one without a gap from an underrun,
            # which a loaded machine puts into some.
            solo = min(solos, key=len)
            # A hit 0.22 s into the previous one (just past the detector's
            # 200 ms dead time), while it still sounds.
            for _ in range(overlap_rounds):
                first = hit(d, pacer)
                time.sleep(max(0.0, first + 0.22 - time.monotonic()))
                second = hit(d, pacer)
                time.sleep(0.6)
                v = overlap_onset_ms(rec, first, second, solo)
                if v is not None:
                    r["overlap"].append(v)
            # A few seconds of idle: the output corks, then a hit.
            last = second
            for _ in range(short_idle_rounds):
                if wait_state(d.proc.pid, "corked", GRACE + 5) == "corked":
                    r["cork_after"].append(time.monotonic() - last)
                time.sleep(1.0)
                last = hit(d, pacer)
                v = onset_ms(rec, last)
                if v is not None:
                    r["short_idle"].append(v)
            # Idle: CPU and memory with the sensor streaming, then hits after
            # long silences.
            r["state"] = wait_state(d.proc.pid, "corked", GRACE + 5)
            r["cork_after"].append(time.monotonic() - last)
            time.sleep(1.0)
            c0, th0, t0 = proc.cpu(), proc.threads(), time.monotonic()
            time.sleep(idle_seconds)
            c1, th1, t1 = proc.cpu(), proc.threads(), time.monotonic()
            r["state_end"] = sink_input_state(d.proc.pid)
            r["cpu"] = 100.0 * (c1 - c0) / (t1 - t0)
            r["threads"] = Proc.thread_rates(th0, th1, t1 - t0)
            r["rss"] = proc.rss_mb()
            r["idle_seconds"] = t1 - t0
            for i in range(long_idle_rounds):
                if i > 0:
                    time.sleep(long_idle)
                v = onset_ms(rec, hit(d, pacer))
                if v is not None:
                    r["long_idle"].append(v)
                time.sleep(0.5)
        finally:
            pacer.close()
    return r


UNDERRUN_LOG = re.compile(r"ran dry \d+ times while (?:the stream|it) played \((\d+) in all\)")


def gaps(samples, level=64, shortest=64):
    """Runs of at least `shortest` frames of exact silence between the first
    and the last frame louder than `level`: what a stream that ran dry puts
    into a sound, whichever server fills the gap."""
    loud = [i // 2 for i in range(0, len(samples) - 1, 2)
            if abs(samples[i]) > level or abs(samples[i + 1]) > level]
    if not loud:
        return 0
    n, run = 0, 0
    for f in range(loud[0], loud[-1] + 1):
        if samples[2 * f] == 0 and samples[2 * f + 1] == 0:
            run += 1
            if run == shortest:
                n += 1
        else:
            run = 0
    return n


def underruns_under_load(daemon_path, rec, hits, gap=0.5, workers=2):
    """Hits `gap` apart, so the stream keeps running and each sound (0.31 s)
    ends before the next, while `workers` stress-ng CPU workers keep the
    cores busy. Returns (underruns the stream reported, gaps heard in the
    recorded sounds, hits made): the daemon logs its count when its output
    stops after the last hit. Run the whole measurement under `taskset -c
    0,1` to load a 2-core machine's both cores on a larger one."""
    stress = subprocess.Popen(["stress-ng", "--cpu", str(workers), "--quiet"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    made, heard = 0, 0
    try:
        time.sleep(1.0)
        with Daemon(daemon_path, env=DAEMON_ENV) as d:
            pacer = Pacer(d.fifo)
            try:
                d.send(FART)
                time.sleep(0.5 + LOAD_WAIT)
                d.lines_for(0.1)
                for _ in range(hits):
                    at = hit(d, pacer)
                    made += 1
                    time.sleep(max(0.0, at + gap - time.monotonic()))
                    heard += gaps(rec.samples_since(at - 0.01))
                wait_state(d.proc.pid, "corked", GRACE + 5)
                time.sleep(0.2)
            finally:
                pacer.close()
            counts = [int(m.group(1)) for m in UNDERRUN_LOG.finditer(d.stderr_text())]
    finally:
        stress.terminate()
        stress.wait()
    return (counts[-1] if counts else 0), heard, made


def idle_without_sensor(daemon_path, seconds):
    """CPU of a daemon that gets no sensor reports: the audio side alone."""
    with Daemon(daemon_path, with_sensor=False) as d:
        proc = Proc(d.proc.pid)
        time.sleep(2.0)
        c0, th0, t0 = proc.cpu(), proc.threads(), time.monotonic()
        time.sleep(seconds)
        c1, th1, t1 = proc.cpu(), proc.threads(), time.monotonic()
        return 100.0 * (c1 - c0) / (t1 - t0), Proc.thread_rates(th0, th1, t1 - t0), t1 - t0


def thread_text(rates):
    return ", ".join("%s %.2f %% %.0f wake-ups/s" % r for r in rates)


def p50_p99(values):
    if not values:
        return "no onset recorded"
    return "p50 %.1f ms, p99 %.1f ms (n=%d, max %.1f)" % (
        statistics.median(values), pct(values, 99), len(values), max(values))


def main():
    daemon = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        HERE, "..", "build", "Quimble.app", "Contents", "Resources", "vorple-core-daemon")
    rounds = int(os.environ.get("QUIMBLE_MEASURE_ROUNDS", "100"))
    launches = int(os.environ.get("QUIMBLE_MEASURE_LAUNCHES", "20"))
    long_idle_rounds = int(os.environ.get("QUIMBLE_MEASURE_LONG_IDLE", "3"))
    idle_seconds = float(os.environ.get("QUIMBLE_MEASURE_IDLE_SECONDS", "60"))
    have_pulse = bool(os.environ.get("PULSE_SERVER"))
    rows = []
    global FART, DAEMON_ENV, LOAD_WAIT
    if os.environ.get("QUIMBLE_MEASURE_USER_SOUND") == "1":
        import tempfile
        home = tempfile.mkdtemp(prefix="quimble-measure-")
        make_user_sounds(home)
        FART = b'{"cmd":"config","sensitivity":0.5,"paused":false,"sound":"tone"}\n'
        DAEMON_ENV = {"XDG_DATA_HOME": home}
        LOAD_WAIT = 0.5
        before, after = rss_with_user_sounds(daemon)
        rows.append(("RSS with ten 10 s user sounds loaded (44.1 kHz stereo FLAC)",
                     "%.1f MB (%.1f MB before)" % (after, before), "within 64 MB of sounds"))
    tp = throughput(daemon)
    rows.append(("Command loop throughput", "%.0f config lines/s" % tp, ""))
    hit_lat, _ = latencies(daemon, rounds, with_sound=False)
    rows.append(("Report-to-hit-line latency (%d jolts)" % len(hit_lat),
                 "p50 %.1f ms, p99 %.1f ms" % (1000 * statistics.median(hit_lat),
                                               1000 * pct(hit_lat, 99)),
                 "p99 <= 12 ms"))
    if have_pulse:
        server = subprocess.run(["pactl", "info"], capture_output=True, text=True).stdout
        name = next((l.split(":", 1)[1].strip() for l in server.splitlines()
                     if l.startswith("Server Name:")), "?")
        rows.append(("Sound server", name, ""))
        rec = Recorder()
        rec.wait_running()
        try:
            first = first_hit_onsets(daemon, rec, launches)
            s = sound_session(daemon, rec, min(rounds, 50), min(rounds, 20), 10, long_idle_rounds,
                              idle_seconds=idle_seconds)
        finally:
            rec.close()
        rows.append(("Daemon idle CPU, audio server running, sensor streaming at 125 samples/s, "
                     "%.0f s" % s["idle_seconds"], "%.2f %% of one core" % s["cpu"], "<= 0.3 %"))
        rows.append(("  its threads", thread_text(s["threads"]), "audio-out: 0 wake-ups"))
        cpu, rates, secs = idle_without_sensor(daemon, idle_seconds / 2)
        rows.append(("Daemon idle CPU, audio server running, no sensor reports, %.0f s" % secs,
                     "%.2f %% of one core (%s)" % (cpu, thread_text(rates)), ""))
        cork = s["cork_after"]
        rows.append(("The daemon's sink input while idle",
                     "%s; %s at the end of the idle minute; corked %.1f to %.1f s after the "
                     "last hit line (fart, 0.31 s)" % (s["state"], s["state_end"], min(cork),
                                                       max(cork)) if cork else
                     s["state"], "stopped or corked within the grace"))
        if DAEMON_ENV:
            rows.append(("Current sound", "a user sound (0.3 s FLAC)", ""))
        rows.append(("Onset after the hit line, first hit after launch", p50_p99(first),
                     "p99 <= 40 ms"))
        rows.append(("Onset, a hit after 30 s idle (first after the idle minute)",
                     p50_p99(s["long_idle"]), "p99 <= 40 ms"))
        rows.append(("Onset, a hit after 3 s idle, output corked", p50_p99(s["short_idle"]),
                     "p99 <= 40 ms"))
        rows.append(("Onset, steady state (hits 0.5 s apart)", p50_p99(s["steady"]),
                     "p50 <= 20 ms, p99 <= 40 ms"))
        rows.append(("Onset, a hit while another sound plays", p50_p99(s["overlap"]),
                     "p99 <= 40 ms"))
        rows.append(("RSS idle", "%.1f MB" % s["rss"], "<= 12 MB"))
        load_hits = int(os.environ.get("QUIMBLE_MEASURE_LOAD_HITS", "200"))
        if load_hits > 0:
            rec = Recorder()
            rec.wait_running()
            try:
                dry, heard, made = underruns_under_load(daemon, rec, load_hits)
            finally:
                rec.close()
            rows.append(("Underruns in %d hits 0.5 s apart, stress-ng --cpu 2 running" % made,
                         "%d reported by the stream, %d gaps heard in the sounds" % (dry, heard),
                         "0"))
    print("| Figure | Result | Aim |")
    print("|---|---|---|")
    for r in rows:
        print("| %s | %s | %s |" % r)


if __name__ == "__main__":
    main()
