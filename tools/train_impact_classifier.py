#!/usr/bin/python3
"""Trains a small classifier on the microphone detector's onset features
and compares it with the hand-set rules on files it was not trained on.

    /usr/bin/python3 -m tools.train_impact_classifier build/daemon/internal/listen/impact_features \\
        build/impacts-long build/impacts-real

Trained on: this project's body model (testdata/impacts positives), the
long synthetic negatives, and the even-numbered clips of the real
negatives. Held out: the second body (testdata/impacts-body2), the
committed negatives and the odd-numbered real clips. A logistic regression
(python3-sklearn) over the shape features (low share, rise, decay, high
share, attack; the level stays the sensitivity's), its threshold set for
95 % of the training slaps; prints both methods' figures on the held-out
files at the default sensitivity, and the coefficients.
"""

import os
import re
import sys
from collections import defaultdict

import numpy as np

from tools.evaluate_impact_detector import DEAD_S, manifest, seconds

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEAK = 0.15  # PeakThreshold(0.5)
SHIFT_MAX = 0.4
NAMES = ["low_share", "rise_db", "decay_db", "high_share", "attack_db"]


def onsets(tool, corpus):
    """(row, [feature rows]) for each clip."""
    import subprocess

    rows = manifest(corpus)
    paths = [os.path.join(corpus, r["file"]) for r in rows]
    by = defaultdict(list)
    for i in range(0, len(paths), 200):
        out = subprocess.run([tool] + paths[i : i + 200], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            f = line.split("\t")
            by[f[0]].append([float(v) for v in f[1:]])
    return [(r, p, by.get(p, [])) for r, p in zip(rows, paths)]


def shape(f):
    # at, peak, low, rise, shift, decay, high, attack, slap
    return [f[2], min(f[3], 80.0), f[5], f[6], f[7]]


def split(clips):
    """The clips of a real-negatives folder by the parity of their number."""
    even, odd = [], []
    for c in clips:
        m = re.search(r"-(\d+)\.wav$", c[0]["file"])
        (even if m and int(m.group(1)) % 2 == 0 else odd).append(c)
    return even, odd


def figures(clips, accept):
    """Slaps found and false hits per 10 min, with `accept(features)`."""
    found = positives = hits = 0
    secs = 0.0
    for row, path, feats in clips:
        got, last = [], None
        for f in feats:
            if f[1] >= PEAK and f[4] <= SHIFT_MAX and accept(f) and (last is None or f[0] - last > DEAD_S):
                got.append(f[0])
                last = f[0]
        if row["class"] == "positive":
            positives += 1
            onset = float(row["onsets_s"].split(",")[0])
            found += any(abs(h - onset) < 0.05 for h in got)
        else:
            hits += len(got)
            secs += seconds(path)
    return found, positives, hits, secs


def main():
    from sklearn.linear_model import LogisticRegression

    tool = sys.argv[1]
    long_dir, real_dir = sys.argv[2], sys.argv[3]
    body1 = onsets(tool, os.path.join(ROOT, "testdata", "impacts"))
    body2 = onsets(tool, os.path.join(ROOT, "testdata", "impacts-body2"))
    synthetic = onsets(tool, long_dir)
    real_even, real_odd = split(onsets(tool, real_dir))
    train = [c for c in body1 if c[0]["class"] == "positive"] + synthetic + real_even
    held = body2 + [c for c in body1 if c[0]["class"] == "negative"] + real_odd

    X, y = [], []
    for row, _path, feats in train:
        onset = float(row["onsets_s"].split(",")[0]) if row["class"] == "positive" else None
        for f in feats:
            if f[1] < 0.03 or f[4] > SHIFT_MAX:
                continue
            X.append(shape(f))
            y.append(1 if onset is not None and abs(f[0] - onset) < 0.05 else 0)
    X, y = np.array(X), np.array(y)
    mean, std = X.mean(axis=0), X.std(axis=0) + 1e-9
    model = LogisticRegression(class_weight="balanced", C=1.0, max_iter=1000)
    model.fit((X - mean) / std, y)
    scores = model.decision_function((X - mean) / std)
    cut = float(np.percentile(scores[y == 1], 5))

    def learned(f):
        return model.decision_function(((np.array([shape(f)]) - mean) / std))[0] >= cut

    def hand(f):
        return f[2] >= 0.5 and f[3] >= 35.0

    print("| Method | Held-out slaps found | Held-out false hits |")
    print("|---|---|---|")
    for name, accept in (("hand-set rules", hand), ("logistic regression", learned)):
        pos = [c for c in held if c[0]["class"] == "positive"]
        neg = [c for c in held if c[0]["class"] != "positive"]
        f, p, _, _ = figures(pos, accept)
        _, _, h, s = figures(neg, accept)
        print("| %s | %d / %d (%.1f %%) | %d in %.1f min (%.1f per 10 min) |" %
              (name, f, p, 100.0 * f / p, h, s / 60, h / s * 600))
    w = model.coef_[0] / std
    b = model.intercept_[0] - float(np.sum(model.coef_[0] * mean / std)) - cut
    print("\nscore = %.4f %s >= 0" % (b, " ".join("%+.4f*%s" % (wi, n) for wi, n in zip(w, NAMES))))


if __name__ == "__main__":
    main()
