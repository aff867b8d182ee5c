"""Measures the microphone's figures through a real sound server: run inside
testing/with-pulse.sh. The microphone is an ordinary source remapped from
a room (a null sink of its own); the speakers, the default output where
the daemon plays and whose monitor is its reference, sound into the room
6 dB down.

    testing/with-pulse.sh python3 -m tools.measure_microphone \\
        build/Quimble.app/Contents/Resources/vorple-core-daemon [--minutes M] [negatives dir ...]

Prints: slaps found at the default sensitivity (the committed corpus and
the second body), extra hits from the daemon's own sound after each slap,
slaps found while the daemon's own sound plays, the time from the impact's
arrival in the room to the hit line, the daemon's CPU while listening to
silence, and false hits per kind on each negatives folder given (made with
tools.make_impact_corpus --long-negatives or tools.make_real_negatives),
played in the room, and played by the machine itself. --minutes caps each
folder's playing time per place (clips taken in turn from each kind).
"""

import argparse
import os
import sys
import time
from collections import defaultdict

from testing.audio import Recorder
from testing.daemon_harness import HIT, PONG, Daemon, wait_for
from testing.microphone import (CORPUS, LISTENING_STREAMS, ROOM, SINK, add_microphone, add_room,
                                capture_streams, config, manifest, no_sensor_env, play)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


def hits_for(d, seconds):
    """The times of the hit lines within `seconds`."""
    hits = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            _kind, line, at = d.next_line(timeout=max(0.01, end - time.monotonic()))
        except Exception:
            break
        if line == HIT:
            hits.append(at)
    return hits


def by_turns(rows, minutes):
    """Negative clips taken in turn from each kind, until `minutes` of them."""
    kinds = defaultdict(list)
    for row, path in rows:
        if row["class"] == "negative":
            kinds[row["kind"]].append((row, path))
    out, total = [], 0.0
    while any(kinds.values()) and (minutes is None or total < minutes * 60):
        for kind in sorted(kinds):
            if kinds[kind]:
                row, path = kinds[kind].pop(0)
                out.append((row, path))
                with open(path, "rb") as f:
                    total += (len(f.read()) - 44) / 32000
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("negatives", nargs="*")
    ap.add_argument("--minutes", type=float, default=None)
    args = ap.parse_intermixed_args()
    add_room(speakers_db=-6)
    add_microphone()
    rec = Recorder(monitor=ROOM + ".monitor")
    rec.wait_running()
    d = Daemon(args.daemon, env=no_sensor_env(), with_sensor=False)
    d.send(b'{"cmd":"ping"}\n')
    wait_for(lambda: PONG in d.lines_for(0.2), timeout=10)
    d.send(config(True))
    wait_for(lambda: capture_streams(d.proc.pid) == LISTENING_STREAMS, timeout=10)

    # CPU while listening to the room's silence.
    time.sleep(2)
    c0, t0 = cpu_seconds(d.proc.pid), time.monotonic()
    time.sleep(30)
    cpu = (cpu_seconds(d.proc.pid) - c0) / (time.monotonic() - t0) * 100
    print("| Figure | Result |")
    print("|---|---|")
    print("| Daemon CPU while listening, 30 s of silence | %.2f %% of one core |" % cpu)

    latencies = []
    extra = 0
    body2 = os.path.join(os.path.dirname(CORPUS), "impacts-body2")
    for corpus in (CORPUS, body2):
        found = positives = 0
        missed = []
        for row, path in manifest(corpus):
            if row["class"] != "positive":
                continue
            positives += 1
            start = time.monotonic()
            play(path)
            hits = hits_for(d, 1.2)
            onset = rec.onset_after(start, level=1500)
            if hits:
                found += 1
                extra += len(hits) - 1
                if onset is not None:
                    latencies.append((hits[0] - onset) * 1000)
            else:
                missed.append(row["file"])
        print("| Slaps found, %s | %d / %d (%.1f %%)%s |" %
              (os.path.basename(corpus), found, positives, 100.0 * found / positives,
               "; missed " + ", ".join(missed) if missed else ""))
    print("| Hits from the daemon's own sound after each slap | %d |" % extra)
    if latencies:
        print("| Impact in the room to hit line | p50 %.1f ms, p95 %.1f ms, max %.1f ms (%d) |" %
              (pct(latencies, 50), pct(latencies, 95), max(latencies), len(latencies)))
    sys.stdout.flush()

    # Slaps while its own sound plays: a hard slap starts the longest one,
    # and every other slap of the corpus comes 1.2 s into it.
    d.send(config(True, sound="what_da_dog_doing"))
    time.sleep(0.5)
    trigger = os.path.join(CORPUS, "positive", "slap-+6dB-d0.0.wav")
    found = positives = 0
    for row, path in [r for r in manifest() if r[0]["class"] == "positive"][::2]:
        positives += 1
        play(trigger)
        hits_for(d, 0.6)
        play(path)
        found += bool(hits_for(d, 0.4))
        hits_for(d, 3.0)  # the sound it set off dies away
    print("| Slaps found while its own sound plays | %d / %d (%.1f %%) |" %
          (found, positives, 100.0 * found / positives))
    d.send(config(True))
    sys.stdout.flush()

    def negatives(rows, label, sink):
        hits, seconds, kinds = 0, 0.0, defaultdict(lambda: [0, 0.0])
        for row, path in rows:
            t = time.monotonic()
            play(path, sink)
            n = d.lines_for(0.3).count(HIT)
            spent = time.monotonic() - t
            seconds += spent
            hits += n
            kinds[row["kind"]][0] += n
            kinds[row["kind"]][1] += spent
        print("| False hits, %s | %d in %.1f min (%.1f per 10 min); %s |" %
              (label, hits, seconds / 60, hits / seconds * 600 if seconds else 0,
               ", ".join("%s %d in %.1f min" % (k, n, s / 60)
                         for k, (n, s) in sorted(kinds.items()))))
        sys.stdout.flush()

    for folder in [CORPUS] + args.negatives:
        rows = by_turns(manifest(folder), args.minutes)
        name = os.path.basename(os.path.normpath(folder))
        negatives(rows, name + ", in the room", ROOM)
        negatives(rows, name + ", played by the machine", SINK)
    d.close()
    rec.close()


if __name__ == "__main__":
    main()
