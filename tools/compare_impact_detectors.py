#!/usr/bin/python3
"""Compares onset detectors for hearing slaps, offline, on the microphone
corpus: each candidate finds onsets, the same few features then decide
which onsets are slaps, and the script prints found positives, false hits
per 10 minutes of negatives, hits from the daemon's own sounds and the
decision latency after the impact's onset.

    /usr/bin/python3 -m tools.compare_impact_detectors [corpus dir ...]

Candidates: aubio's hfc, specflux and complex onset functions (python3-aubio,
a 256-sample window, 5 ms hop, a -50 dB silence gate, 20 ms minimum
between onsets), a spectral flux of our own over a 256-point FFT, and an
energy envelope against an adaptive floor. Each runs with and without the
feature stage, to show what the features buy.
"""

import csv
import os
import sys
import wave

import numpy as np

RATE = 16000
HOP = 80  # 5 ms
DEAD = int(0.2 * RATE)


def load(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0


# --- onset candidates: each returns (onset sample, decision sample) pairs ---


def aubio_onsets(x, method, threshold):
    import aubio

    o = aubio.onset(method, 256, HOP, RATE)
    o.set_threshold(threshold)
    o.set_silence(-50)
    o.set_minioi_ms(20)
    out = []
    pad = np.concatenate([x, np.zeros(HOP * 4, dtype=np.float32)])
    for i in range(0, len(x), HOP):
        if o(pad[i : i + HOP].astype(np.float32)):
            out.append((int(o.get_last()), i + HOP))
    return out


def flux_onsets(x, delta):
    """Half-wave rectified log-magnitude flux, against the median of the last
    100 ms plus delta."""
    win = np.hanning(256).astype(np.float32)
    prev = None
    hist = []
    out = []
    last = -DEAD
    for i in range(0, len(x) - 256, HOP):
        mag = np.log1p(100 * np.abs(np.fft.rfft(x[i : i + 256] * win)))
        f = 0.0 if prev is None else float(np.sum(np.maximum(mag - prev, 0)))
        prev = mag
        base = np.median(hist[-20:]) if hist else 0.0
        hist.append(f)
        # 20 ms apart at least; the 200 ms dead time applies to hits only, so
        # an onset in the room's noise never hides the slap after it.
        if f > base + delta and i - last > 320:
            out.append((i + 128, i + 256))
            last = i
    return out


def envelope_onsets(x, ratio_db):
    """Energy of 2.5 ms blocks against a floor that follows quiet quickly
    and loud slowly; an onset is a block that jumps ratio_db above it."""
    blk = 40
    n = len(x) // blk
    e = np.mean(x[: n * blk].reshape(n, blk) ** 2, axis=1) + 1e-10
    floor = e[0]
    ratio = 10 ** (ratio_db / 10)
    out = []
    last = -DEAD
    for k in range(n):
        if e[k] > floor * ratio and k * blk - last > 320:
            out.append((k * blk, (k + 1) * blk))
            last = k * blk
        # Falls to quiet within ~20 ms, climbs to loud over ~1 s.
        a = 0.1 if e[k] < floor else 0.0025
        floor += a * (e[k] - floor)
    return out


# --- the feature stage ---

WINDOW = int(0.015 * RATE)  # looked at after the onset


def lowpass(x, hz):
    a = np.exp(-2 * np.pi * hz / RATE)
    y = np.zeros_like(x)
    acc = 0.0
    for i, v in enumerate(x):
        acc = a * acc + (1 - a) * v
        y[i] = acc
    return y


def features(x, onset):
    """Peak level, share of the body's low modes, and decay, over the 15 ms
    after the onset (and the 20 ms before it, for the rise)."""
    a = max(0, onset - 40)
    seg = x[a : a + WINDOW + 40]
    peak = float(np.max(np.abs(seg))) if len(seg) else 0.0
    lp = lowpass(lowpass(x[max(0, a - 400) : a + WINDOW + 40], 500), 500)[-len(seg) :]
    low = float(np.sum(lp**2) / (np.sum(seg**2) + 1e-12))
    before = x[max(0, a - 320) : a]
    rise = 10 * np.log10((np.mean(seg**2) + 1e-12) / (np.mean(before**2) + 1e-10)) if len(before) else 60.0
    return peak, low, rise


# A slap sets the body's low modes ringing: over half the energy of the
# first 15 ms lies below 500 Hz, where key clicks, coughs and most speech
# put under a tenth to a half. And it starts from the room's quiet at once:
# 35 dB and more above the 20 ms before it, where speech and music, which
# rarely start from silence, mostly rise less than 30 dB.
LOW_SHARE_MIN = 0.5
RISE_MIN_DB = 35.0


def judge(x, onsets, peak_min, use_features):
    """Onsets that pass become hits, at most one per 200 ms; returns the
    (onset, decision) of each hit. The decision waits for the feature window."""
    hits = []
    last = -DEAD
    for onset, decided in onsets:
        if decided - last <= DEAD:
            continue
        peak, low, rise = features(x, onset)
        if peak < peak_min:
            continue
        if use_features and (low < LOW_SHARE_MIN or rise < RISE_MIN_DB):
            continue
        hits.append((onset, max(decided, onset + WINDOW)))
        last = decided
    return hits


# The peak the default sensitivity asks for: 0.18 of full scale (-15 dBFS).
PEAK_MIN = 0.18


def evaluate(corpus, detector, use_features):
    found = total_pos = neg_hits = own_hits = 0
    neg_seconds = 0.0
    lat = []
    for row, x in corpus:
        hits = judge(x, detector(x), peak_min=PEAK_MIN, use_features=use_features)
        if row["class"] == "positive":
            total_pos += 1
            onset = float(row["onsets_s"].split(",")[0])
            good = [h for h in hits if abs(h[0] / RATE - onset) < 0.05]
            if good:
                found += 1
                # The capture hands over whole 10 ms fragments.
                lat.append((np.ceil(good[0][1] / 160) * 160 / RATE - onset) * 1000)
        elif row["class"] == "negative":
            neg_hits += len(hits)
            neg_seconds += len(x) / RATE
        else:
            own_hits += len(hits)
    return found, total_pos, neg_hits, neg_seconds, own_hits, lat


def main():
    dirs = sys.argv[1:] or ["testdata/impacts"]
    corpus = []
    for d in dirs:
        with open(os.path.join(d, "manifest.tsv")) as f:
            for row in csv.DictReader(f, delimiter="\t"):
                corpus.append((row, load(os.path.join(d, row["file"]))))
    candidates = [
        ("aubio hfc", lambda x: aubio_onsets(x, "hfc", 0.3)),
        ("aubio specflux", lambda x: aubio_onsets(x, "specflux", 0.3)),
        ("aubio complex", lambda x: aubio_onsets(x, "complex", 0.3)),
        ("own spectral flux", lambda x: flux_onsets(x, 8.0)),
        ("energy envelope", lambda x: envelope_onsets(x, 16.0)),
    ]
    print("| Onset detector | Features | Positives found | False hits / 10 min of negatives | Own sounds | Decision latency p50 / p95 |")
    print("|---|---|---|---|---|---|")
    for name, det in candidates:
        for use in (False, True):
            found, total, neg, secs, own, lat = evaluate(corpus, det, use)
            per10 = neg / secs * 600 if secs else 0
            p = (f"{np.percentile(lat, 50):.0f} / {np.percentile(lat, 95):.0f} ms") if lat else "-"
            print(f"| {name} | {'peak, low share, rise' if use else 'peak only'} | {found} / {total} "
                  f"| {per10:.1f} ({neg} in {secs / 60:.1f} min) | {own} | {p} |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
