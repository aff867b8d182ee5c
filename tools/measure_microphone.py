"""Measures the microphone's figures through a real sound server: run inside
testing/with-pulse.sh. The microphone is an ordinary source remapped from
a room (a null sink of its own); the speakers, the default output where
the daemon plays and whose monitor is its reference, sound into the room
6 dB down.

    testing/with-pulse.sh python3 -m tools.measure_microphone \\
        build/Quimble.app/Contents/Resources/vorple-core-daemon [--minutes M] [--kinds K,...] \\
        [--own-sounds-only] [negatives dir ...]

Prints: slaps found at the default sensitivity (the committed corpus and
the second body), extra hits from the daemon's own sound after each slap,
slaps found 2 to 9 s into a 12 s sound of the daemon's own, a dense one
and a sparse one, one slap a sound (and the hits each sound gives alone), the time from the impact's
arrival in the room to the hit line, the daemon's CPU while listening to
silence, and false hits per kind on each negatives folder given (made with
tools.make_impact_corpus --long-negatives or tools.make_real_negatives),
played in the room, and played by the machine itself. --minutes caps each
folder's playing time per place (clips taken in turn from each kind);
--kinds keeps to some kinds of the folders given.
"""

import argparse
import os
import sys
import tempfile
import time
import wave
from collections import defaultdict

import numpy as np

from testing.audio import Recorder
from testing.daemon_harness import HIT, PONG, Daemon, wait_for
from testing.microphone import (CORPUS, LISTENING_STREAMS, ROOM, SINK, add_microphone, add_room,
                                capture_streams, config, manifest, no_sensor_env, play)


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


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


def by_turns(rows, minutes, only=None):
    """Negative clips taken in turn from each kind (of `only`, if given),
    until `minutes` of them."""
    kinds = defaultdict(list)
    for row, path in rows:
        if row["class"] == "negative" and (not only or row["kind"] in only):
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


OWN_DENSE = "own-dense"
OWN_SPARSE = "own-sparse"
OWN_LONG_S = 12


def long_own_sounds():
    """A home whose sound folder holds two sounds of OWN_LONG_S: OWN_DENSE,
    the daemon's speech-like built-in sound over and over, an onset every
    few tens of milliseconds; and OWN_SPARSE, a 120 Hz knock dying within
    30 ms once a second, as percussive a sound as a user may pick."""
    home = tempfile.mkdtemp(prefix="quimble-own-long-")
    folder = os.path.join(home, "quimble", "sounds")
    os.makedirs(folder)
    with wave.open(os.path.join(ROOT, "daemon", "sounds", "what_da_dog_doing.wav")) as w:
        params, frames = w.getparams(), w.readframes(w.getnframes())
    with wave.open(os.path.join(folder, OWN_DENSE + ".wav"), "wb") as w:
        w.setparams(params)
        want = OWN_LONG_S * params.framerate * params.nchannels * params.sampwidth
        w.writeframes((frames * (want // len(frames) + 1))[:want])
    rate = 16000
    t = np.arange(rate * 30 // 1000) / rate
    knock = 0.9 * np.exp(-t / 0.005) * np.sin(2 * np.pi * 120 * t)
    x = np.zeros(rate * OWN_LONG_S)
    for at in range(0, len(x) - len(knock), rate):
        x[at : at + len(knock)] = knock
    with wave.open(os.path.join(folder, OWN_SPARSE + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((x * 32767).astype("<i2").tobytes())
    return home


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("negatives", nargs="*")
    ap.add_argument("--minutes", type=float, default=None)
    ap.add_argument("--kinds", default="", help="only these kinds of negatives, comma-separated")
    ap.add_argument("--own-sounds-only", action="store_true",
                    help="only the CPU and the slaps while its own sounds play")
    args = ap.parse_intermixed_args()
    add_room(speakers_db=-6)
    add_microphone()
    rec = Recorder(monitor=ROOM + ".monitor")
    rec.wait_running()
    d = Daemon(args.daemon, env=dict(no_sensor_env(), XDG_DATA_HOME=long_own_sounds()),
               with_sensor=False)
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
    for corpus in () if args.own_sounds_only else (CORPUS, body2):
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

    # Slaps while its own sound plays: a hard slap starts a sound of its
    # own, and one slap of the corpus comes 2 to 9 s into it; then quiet
    # until every sound the hits set off has ended. Hits other than the
    # slap's are the sound's own.
    def slaps_while_playing(sound, what):
        d.send(config(True, sound=sound))
        time.sleep(0.5)
        trigger = os.path.join(CORPUS, "positive", "slap-+6dB-d0.0.wav")
        slaps = [r for r in manifest() if r[0]["class"] == "positive"][::2]
        found = own_hits = 0
        for i, (_row, path) in enumerate(slaps):
            first = []
            while not first:
                play(trigger)
                first = hits_for(d, 0.6)
            into = 2.0 + 7.0 * i / len(slaps)
            own_hits += len(hits_for(d, first[0] + into - 0.3 - time.monotonic()))
            play(path)
            hits = hits_for(d, 0.4)
            found += bool(hits)
            last = max(first + hits)
            while time.monotonic() < last + OWN_LONG_S + 1:
                extra = hits_for(d, last + OWN_LONG_S + 1 - time.monotonic())
                own_hits += len(extra)
                last = max([last] + extra)
        print("| Slaps found %s into its own %d s sound, %s | %d / %d (%.1f %%); %d hits "
              "from the sound alone |" % ("2 to 9 s", OWN_LONG_S, what, found, len(slaps),
                                          100.0 * found / len(slaps), own_hits))
        sys.stdout.flush()

    slaps_while_playing(OWN_DENSE, "its speech-like sound over and over")
    slaps_while_playing(OWN_SPARSE, "a knock each second")
    d.send(config(True))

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

    for folder in [] if args.own_sounds_only else [CORPUS] + args.negatives:
        rows = by_turns(manifest(folder), args.minutes,
                        set(args.kinds.split(",")) - {""} if folder != CORPUS else None)
        name = os.path.basename(os.path.normpath(folder))
        negatives(rows, name + ", in the room", ROOM)
        negatives(rows, name + ", played by the machine", SINK)
    d.close()
    rec.close()


if __name__ == "__main__":
    main()
