"""Measures the microphone's figures through a real sound server: run inside
testing/with-pulse.sh; the microphone is an ordinary source remapped from
its null sink's monitor. Every clip is played into that sink, and so are
the daemon's own sounds.

    testing/with-pulse.sh python3 -m tools.measure_microphone \\
        build/Quimble.app/Contents/Resources/vorple-core-daemon [long negatives dir]

Prints: positives found at the default sensitivity, false hits on the
negatives (the committed ones and, if given, a longer set made with
`tools.make_impact_corpus --long-negatives`), extra hits while the
daemon's own sound plays after each slap, the time from the impact's
arrival at the source to the hit line, and the daemon's CPU while
listening to silence.
"""

import os
import sys
import time

from testing.audio import Recorder
from testing.daemon_harness import HIT, PONG, Daemon, wait_for
from testing.microphone import (LISTENING_STREAMS, add_microphone, capture_streams, config,
                                manifest, no_sensor_env, play)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


def main():
    daemon = sys.argv[1]
    long_dir = sys.argv[2] if len(sys.argv) > 2 else None
    add_microphone()
    rec = Recorder()
    rec.wait_running()
    d = Daemon(daemon, env=no_sensor_env(), with_sensor=False)
    d.send(b'{"cmd":"ping"}\n')
    wait_for(lambda: PONG in d.lines_for(0.2), timeout=10)
    d.send(config(True))
    wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS, timeout=10)

    # CPU while listening to the room's silence.
    time.sleep(2)
    c0, t0 = cpu_seconds(d.proc.pid), time.monotonic()
    time.sleep(30)
    cpu = (cpu_seconds(d.proc.pid) - c0) / (time.monotonic() - t0) * 100

    found = extra = 0
    positives = 0
    latencies = []
    missed = []
    for row, path in manifest():
        if row["class"] != "positive":
            continue
        positives += 1
        start = time.monotonic()
        play(path)
        hits = []
        end = time.monotonic() + 1.2
        while time.monotonic() < end:
            try:
                kind, line, at = d.next_line(timeout=max(0.01, end - time.monotonic()))
            except Exception:
                break
            if line == HIT:
                hits.append(at)
        onset = rec.onset_after(start, level=1500)
        if hits:
            found += 1
            extra += len(hits) - 1
            if onset is not None:
                latencies.append((hits[0] - onset) * 1000)
        else:
            missed.append(row["file"])

    def negatives(rows, label):
        hits, seconds, by_kind = 0, 0.0, {}
        for row, path in rows:
            if row["class"] != "negative":
                continue
            t = time.monotonic()
            play(path)
            n = d.lines_for(0.3).count(HIT)
            seconds += time.monotonic() - t
            hits += n
            if n:
                by_kind[row["kind"]] = by_kind.get(row["kind"], 0) + n
        print("| False hits, %s | %d in %.1f min (%.1f per 10 min) %s |" %
              (label, hits, seconds / 60, hits / seconds * 600 if seconds else 0,
               ", ".join("%s %d" % kv for kv in sorted(by_kind.items()))))

    print("| Figure | Result |")
    print("|---|---|")
    print("| Positives found, sensitivity 0.5 | %d / %d (%.1f %%)%s |" %
          (found, positives, 100.0 * found / positives,
           "; missed " + ", ".join(missed) if missed else ""))
    print("| Hits from the daemon's own sound after each slap | %d |" % extra)
    if latencies:
        print("| Impact at the source to hit line | p50 %.1f ms, p95 %.1f ms, max %.1f ms (%d) |" %
              (pct(latencies, 50), pct(latencies, 95), max(latencies), len(latencies)))
    print("| Daemon CPU while listening, 30 s of silence | %.2f %% of one core |" % cpu)
    sys.stdout.flush()
    negatives(manifest(), "committed negatives")
    if long_dir:
        negatives(manifest(long_dir), "long negatives")
    d.close()
    rec.close()


if __name__ == "__main__":
    main()
