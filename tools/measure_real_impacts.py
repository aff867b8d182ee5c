"""Measures the microphone on real blows through a real sound server: run
inside testing/with-pulse.sh, on the mixes of tools.make_real_impacts.
The microphone is an ordinary source remapped from a room (a null sink of
its own), as in tools/measure_microphone.py; every mix is played into the
room while the real daemon listens at the default sensitivity.

    testing/with-pulse.sh /usr/bin/python3 -m tools.measure_real_impacts \\
        build/Quimble.app/Contents/Resources/vorple-core-daemon build/impacts-mixes \\
        [--kinds K,...] [--cpu SECONDS] [--loop-ms MS]

Prints, per kind of mix: blows found (a hit line from 5 ms before to 80 ms
after the blow reached the room), hits that matched no blow, and the time
from each blow's arrival in the room to its hit line; per kind of negative,
false hits per 10 minutes; with --cpu, the daemon's CPU while listening to
the room's silence for that long, before anything plays. Each mix is lined
up with what the room's monitor recorded of it (the envelopes' cross-
correlation, 1 ms bins), so a blow's arrival is known to a millisecond.
Kinds are the manifest's: "heldout-music--6dB", "speech-room", ...;
--kinds takes prefixes.

For the CPU of a quiet 2-core machine: `taskset -c 2,3` before it, and
`--kinds none --cpu 60 --loop-ms 20`.

Where /dev/shm is shared with other runs, start each run in a mount
namespace of its own, so the daemons' sample rings do not meet:
    unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && testing/with-pulse.sh ...'
"""

import argparse
import os
import sys
import time
import wave
from collections import defaultdict

import numpy as np
from scipy.signal import correlate

from testing.audio import RATE as ROOM_RATE
from testing.audio import Recorder
from testing.daemon_harness import HIT, PONG, Daemon, wait_for
from testing.microphone import (LISTENING_STREAMS, ROOM, _loop_speakers_into_room,
                                _pactl, add_microphone, add_room, capture_streams, config,
                                manifest, no_sensor_env, play)
from tools.measure_microphone import cpu_seconds, pct

FOUND_FROM_S = -0.005
FOUND_TO_S = 0.080


def samples(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return x, rate


def bins(x, per_bin):
    n = len(x) // per_bin * per_bin
    return (x[:n].reshape(-1, per_bin) ** 2).mean(axis=1)


def arrival(rec, t0, clip, rate):
    """A function from a time in the clip (seconds) to the monotonic time
    that moment was in the room, from the recording since t0: each moment
    is dated by the chunk of the recording that held it, as the server's
    clock and the monotonic one drift apart by a few tens of milliseconds
    over a minute. None when the recording does not hold the clip."""
    recorded, ends = rec.timed_since(t0)
    if not ends:
        return None
    left = np.asarray(recorded, dtype=np.float64)[0::2]
    # At the clip's rate, so both are cut into bins of the same length.
    left = np.interp(np.arange(int(len(left) * rate / ROOM_RATE)) * ROOM_RATE / rate,
                     np.arange(len(left)), left)
    a = np.log10(bins(left, rate // 1000) + 1.0)
    b = np.log10(bins(clip, rate // 1000) + 1.0)
    if len(a) < len(b):
        return None
    c = correlate(a - a.mean(), b - b.mean(), mode="valid", method="fft")
    lag_ms = int(np.argmax(c))
    return lambda s: Recorder.date(lag_ms * ROOM_RATE // 1000 + int(s * ROOM_RATE), ends)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("mixes")
    ap.add_argument("--kinds", default="", help="kinds starting with these, comma-separated")
    ap.add_argument("--cpu", type=float, default=0)
    ap.add_argument("--loop-ms", type=int, default=1,
                    help="the latency of the speakers' loop into the room: at 1 ms the room's "
                    "null sinks run in 2.5 ms blocks and the capture wakes up about 340 times "
                    "a second; a laptop's microphone delivers 10 ms fragments, as at 20")
    args = ap.parse_args()
    if args.loop_ms == 1:
        add_room(speakers_db=-6)
    else:
        _pactl("load-module", "module-null-sink", "sink_name=" + ROOM, "rate=44100", "channels=2")
        _loop_speakers_into_room(args.loop_ms, "-6dB")
    add_microphone()
    rec = Recorder(monitor=ROOM + ".monitor")
    rec.wait_running()
    d = Daemon(args.daemon, env=no_sensor_env(), with_sensor=False)
    d.send(b'{"cmd":"ping"}\n')
    wait_for(lambda: PONG in d.lines_for(0.2), timeout=10)
    d.send(config(True))
    wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS, timeout=10)
    print("| Kind | Result |")
    print("|---|---|")
    if args.cpu:
        time.sleep(2)
        c0, t0 = cpu_seconds(d.proc.pid), time.monotonic()
        time.sleep(args.cpu)
        cpu = (cpu_seconds(d.proc.pid) - c0) / (time.monotonic() - t0) * 100
        print("| CPU while listening, %.0f s of the room's silence | %.2f %% of one core; "
              "load average %.1f |" % (args.cpu, cpu, os.getloadavg()[0]))
        sys.stdout.flush()

    prefixes = [k for k in args.kinds.split(",") if k]
    found = defaultdict(lambda: [0, 0, 0])  # kind: found, blows, unmatched hits
    false = defaultdict(lambda: [0, 0.0])  # kind: hits, seconds
    latencies = defaultdict(list)
    missed_at = defaultdict(list)
    for row, path in manifest(args.mixes):
        kind = row["kind"]
        if prefixes and not any(kind.startswith(p) for p in prefixes):
            continue
        clip, rate = samples(path)
        t0 = time.monotonic()
        play(path)
        hits = []
        end = time.monotonic() + 0.3
        while time.monotonic() < end:
            try:
                _k, line, at = d.next_line(timeout=max(0.01, end - time.monotonic()))
            except Exception:
                break
            if line == HIT:
                hits.append(at)
        # Lines that came while the clip played were queued with their times.
        at_room = arrival(rec, t0 - 0.05, clip, rate)
        if row["class"] == "negative":
            false[kind][0] += len(hits)
            false[kind][1] += len(clip) / rate
        elif at_room is not None:
            onsets = [at_room(float(s)) for s in row["onsets_s"].split(",")]
            used = set()
            for k, o in enumerate(onsets):
                match = [h for h in hits if o + FOUND_FROM_S <= h <= o + FOUND_TO_S]
                found[kind][1] += 1
                if match:
                    found[kind][0] += 1
                    used.add(match[0])
                    latencies[kind].append((match[0] - o) * 1000)
                else:
                    missed_at[kind].append(k)
            found[kind][2] += len([h for h in hits if h not in used])
        else:
            print("| %s | could not line the mix up with the room's recording |" % kind)
        with rec.lock:
            rec.chunks = [c for c in rec.chunks if c[0] >= time.monotonic() - 1]
        sys.stdout.flush()
    for kind, (n, total, extra) in sorted(found.items()):
        lat = latencies[kind]
        print("| %s | %d / %d found (%.1f %%); %d hits matching no blow; latency p50 %.1f ms, "
              "p95 %.1f ms |" % (kind, n, total, 100.0 * n / total, extra,
                                  pct(lat, 50) if lat else 0, pct(lat, 95) if lat else 0))
    alllat = [v for lat in latencies.values() for v in lat]
    if alllat:
        print("| all blows found | latency p50 %.1f ms, p95 %.1f ms, max %.1f ms (%d) |" %
              (pct(alllat, 50), pct(alllat, 95), max(alllat), len(alllat)))
    for kind, (n, secs) in sorted(false.items()):
        print("| %s | %d false hits in %.1f min (%.1f per 10 min) |" %
              (kind, n, secs / 60, n / secs * 600 if secs else 0))
    d.close()
    rec.close()


if __name__ == "__main__":
    main()
