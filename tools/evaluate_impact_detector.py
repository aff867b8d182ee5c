#!/usr/bin/python3
"""Runs the microphone's slap detector offline over corpora and prints, for
each kind of clip, the slaps found or the false hits per 10 minutes, at the
default sensitivity: the figures docs/microphone.md gives for the detector.

    /usr/bin/python3 -m tools.evaluate_impact_detector build/daemon/internal/listen/impact_features \\
        testdata/impacts [build/impacts-long build/impacts-real ...]

Each corpus is a folder with a manifest.tsv (file, class, kind, onsets_s,
level) as tools/make_impact_corpus.py and tools/make_real_negatives.py write
them. The detector itself (impact_features, built with the daemon) reports
every onset it judged; a hit is a slap more than 200 ms after the last hit,
as the daemon's dead time allows. A positive is found when a hit lies within
50 ms of its impact.
"""

import csv
import os
import subprocess
import sys
import wave
from collections import defaultdict

DEAD_S = 0.2


def manifest(corpus):
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def onsets(tool, paths, sensitivity):
    """{path: [(onset_s, slap), ...]} as the detector judged them."""
    out = defaultdict(list)
    for i in range(0, len(paths), 200):
        text = subprocess.run([tool, "--sensitivity", str(sensitivity)] + paths[i : i + 200],
                              check=True, capture_output=True, text=True).stdout
        for line in text.splitlines():
            fields = line.split("\t")
            path, at, slap = fields[0], fields[1], fields[-1]
            out[path].append((float(at), slap == "1"))
    return out


def hits(judged):
    last = None
    got = []
    for at, slap in judged:
        if slap and (last is None or at - last > DEAD_S):
            got.append(at)
            last = at
    return got


def seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def evaluate(tool, corpus, sensitivity=0.5):
    """Rows of (corpus, class, kind, figure text) for one corpus."""
    rows = manifest(corpus)
    paths = [os.path.join(corpus, r["file"]) for r in rows]
    judged = onsets(tool, paths, sensitivity)
    found = defaultdict(lambda: [0, 0])  # kind: [found, clips]
    false = defaultdict(lambda: [0, 0.0])  # (class, kind): [hits, seconds]
    missed = []
    for r, path in zip(rows, paths):
        got = hits(judged.get(path, []))
        if r["class"] == "positive":
            # A mix of tools.make_real_impacts lists many blows; the
            # synthetic corpus one per clip.
            blows = [float(t) for t in r["onsets_s"].split(",")]
            for onset in blows:
                ok = any(abs(h - onset) < 0.05 for h in got)
                found[r["kind"]][0] += ok
                found[r["kind"]][1] += 1
                if not ok:
                    missed.append(r["file"] + ("" if len(blows) == 1 else "@%.2f" % onset))
            if len(blows) > 1:
                f = false[("between blows", r["kind"])]
                f[0] += sum(1 for h in got if all(abs(h - o) >= 0.05 for o in blows))
                f[1] += seconds(path)
        else:
            f = false[(r["class"], r["kind"])]
            f[0] += len(got)
            f[1] += seconds(path)
    name = os.path.basename(os.path.normpath(corpus))
    out = []
    for kind, (n, total) in sorted(found.items()):
        out.append((name, "positive", kind, "%d / %d found (%.1f %%)" % (n, total, 100.0 * n / total)))
    for (cls, kind), (n, secs) in sorted(false.items()):
        out.append((name, cls, kind, "%d false hits in %.1f min (%.1f per 10 min)" %
                    (n, secs / 60, n / secs * 600 if secs else 0)))
    return out, missed


def main():
    tool = sys.argv[1]
    sensitivity = 0.5
    if sys.argv[2] == "--sensitivity":
        sensitivity = float(sys.argv[3])
        del sys.argv[2:4]
    print("| Corpus | Class | Kind | Result |")
    print("|---|---|---|---|")
    all_missed = []
    for corpus in sys.argv[2:]:
        rows, missed = evaluate(tool, corpus, sensitivity)
        all_missed += missed
        for row in rows:
            print("| %s |" % " | ".join(row))
    if all_missed:
        print("\nMissed: " + ", ".join(all_missed))


if __name__ == "__main__":
    main()
