#!/usr/bin/python3
"""Writes the microphone's real-impact mixes: blows recorded in Debian
packages' drum and sample data (knocks, sticks and rims, claps, wood and
metal taps, hand drums, kicks, snares, toms), placed at the level a slap on
the chassis reaches the built-in microphone, over a room's background, and
the negatives the room gives at its own level. 16 kHz mono 16-bit WAV with
a manifest.tsv as tools/make_impact_corpus.py writes one; nothing of it is
committed.

    /usr/bin/python3 -m tools.make_real_impacts --out build/impacts-mixes

The packages are for measuring only, so tools/setup-debian.sh does not
install them; this script's user does:

    apt-get install --no-install-recommends sonic-pi-samples hydrogen-drumkits \\
        lmms-common hydrogen-data

Two sets of blows, from different packages, so the detector is tuned on
one and judged on the other:

| Set | From | Kinds |
|---|---|---|
| tune | sonic-pi-samples, hydrogen-drumkits | drums, hand drums, cajon, tabla, claves, wood blocks, cowbells, agogos, sticks and rims, claps, finger snaps, impacts |
| held-out | lmms-common, hydrogen-data | drums, claps, rims and side sticks, wood, clav, hits, snaps, cowbell |

Positives (class "positive", one file per set, background and level, the
blows 1.2 to 1.5 s apart, `onsets_s` lists them): each blow's peak set to
-12, -6 or 0 dBFS (clipped at full scale) over room noise (-62 dBFS pink
noise), quiet speech (the prompts of asterisk-core-sounds-es-wav and -fr-wav
at peaks -30 to -20 dBFS) or music in the room (asterisk-moh-opsound-wav at
peaks -20 to -10 dBFS). Negatives (class "negative"): speech and music at
that room level, desktop sounds at peaks -20 to -10 dBFS, distant blows
(both sets at peaks -36 to -24 dBFS), and speech and music at their recorded
(loud) level, each kind over room noise. The choice and order are seeded.
Each desktop sound is at one level throughout.
"""

import argparse
import csv
import glob
import os
import random
import re
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

from tools.make_real_negatives import RATE, decode, files, joined, tracks, write

HYDROGEN = "/usr/share/hydrogen/data/drumkits"
SONIC_PI = "/usr/share/sonic-pi/samples"
LMMS = "/usr/share/lmms/samples"

# Blows on a hard or stretched body; cymbals, hats, shakers, rolls and loops
# ring or rustle rather than strike, and are left out.
BLOW = re.compile(r"kick|bd|bassdrum|snare|sn_|sd_|tom|ft_|clap|rim|rs_|stick|clave|cajon|bongo|"
                  r"conga|djembe|head hit|cowbell|agogo|cb_|cb2|click|wood|block|snap|tabla|"
                  r"impact|clav|hit|drum_1|drum_2|bass_hard|bass_soft|heavy_kick", re.I)
NOT_BLOW = re.compile(r"hat|hh|crash|ride|china|splash|cymbal|shaker|tamb|roll|empty|fx|loop|"
                      r"beats|maraca|waterglass|ambi|bass_hit|voxy|zap|nasty|distorted|hardcore|"
                      r"ring|phaser|fuzz|filt|electro|elec_|glitch|mehackit|bl_|bell", re.I)
PER_KIT = 5
LEVELS_DB = (-12, -6, 0)
BLOW_S = 0.6


def blows(paths, rng, per_group):
    """Up to `per_group` blows of each folder, chosen at random."""
    groups = {}
    for p in paths:
        name = os.path.basename(p)
        if BLOW.search(name) and not NOT_BLOW.search(name):
            groups.setdefault(os.path.dirname(p), []).append(p)
    out = []
    for folder in sorted(groups):
        group = sorted(groups[folder])
        rng.shuffle(group)
        out += group[:per_group]
    return out


def trimmed(path):
    """The blow from 2 ms before its first sound, at most BLOW_S long, with
    a 20 ms fade at the end; peak 1. None when it is silent."""
    try:
        x = decode(path)
    except subprocess.CalledProcessError:
        return None  # a few of lmms-common's files are in a format sox does not read
    peak = np.max(np.abs(x)) if len(x) else 0
    if peak < 1e-3:
        return None
    start = max(0, int(np.argmax(np.abs(x) > 0.05 * peak)) - RATE // 500)
    x = x[start : start + int(BLOW_S * RATE)].copy()
    fade = min(len(x), RATE // 50)
    x[-fade:] *= np.linspace(1, 0, fade)
    return x / peak


def pink(rng, n, rms_db):
    """Pink-ish room noise (white through three one-pole low passes mixed)."""
    gen = np.random.default_rng(rng.randrange(1 << 30))
    white = gen.standard_normal(n)
    out = np.zeros(n)
    for pole, gain in ((0.99, 1.0), (0.9, 0.5), (0.5, 0.25)):
        out += gain * lfilter([1 - pole], [1, -pole], white)
    out += 0.05 * white
    return out * (10 ** (rms_db / 20) / np.sqrt(np.mean(out ** 2)))


def scaled_parts(rng, clips, low_db, high_db, part_s=5.0):
    """The clips one after another, each 5 s part's peak set between low and
    high dBFS."""
    x = np.concatenate(clips)
    out = x.copy()
    n = int(part_s * RATE)
    for at in range(0, len(x), n):
        seg = x[at : at + n]
        peak = np.max(np.abs(seg))
        if peak > 1e-4:
            out[at : at + n] = seg * (10 ** (rng.uniform(low_db, high_db) / 20) / peak)
    return out


def scaled_sounds(rng, clip, low_db, high_db, part_s=1.5):
    """The sounds of `clip` (stretches between a quarter second or more of
    digital silence), each at one level: the level drawn, as scaled_parts
    draws it, for the 1.5 s part that holds the sound's loudest sample,
    its peak set there. Scaling the parts themselves would step a sound's
    level up or down mid-way where it crosses into the next part, a sudden
    onset no real sound in the room has."""
    n = int(part_s * RATE)
    levels = {}
    for at in range(0, len(clip), n):
        if np.max(np.abs(clip[at : at + n])) > 1e-4:
            levels[at // n] = rng.uniform(low_db, high_db)
    out = np.zeros(len(clip))
    sounding = np.flatnonzero(np.abs(clip) > 1e-6)
    if len(sounding) == 0:
        return out
    gap = RATE // 4
    cuts = np.flatnonzero(np.diff(sounding) > gap)
    starts = np.concatenate([[sounding[0]], sounding[cuts + 1]])
    ends = np.concatenate([sounding[cuts] + 1, [sounding[-1] + 1]])
    for a, b in zip(starts, ends):
        seg = clip[a:b]
        loudest = a + int(np.argmax(np.abs(seg)))
        peak = np.max(np.abs(seg))
        if peak > 1e-4 and loudest // n in levels:
            out[a:b] = seg * (10 ** (levels[loudest // n] / 20) / peak)
    return out


def background(rng, kind, seconds, sources):
    """`seconds` of room noise alone, or with speech or music at room level."""
    n = int(seconds * RATE)
    noise = pink(rng, n, -62)
    if kind == "room":
        return noise
    src = sources[kind]
    at = rng.randrange(0, max(1, len(src) - n))
    part = src[at : at + n]
    if len(part) < n:
        part = np.concatenate([part, np.zeros(n - len(part))])
    return noise + part


def placed(rng, hits, level_db, bg):
    """The blows at `level_db` over `bg`, 1.2 to 1.5 s apart from 1 s on;
    returns the mix and the onsets in seconds."""
    x = bg.copy()
    at = RATE
    onsets = []
    gain = 10 ** (level_db / 20)
    for h in hits:
        if at + len(h) > len(x):
            break
        x[at : at + len(h)] += gain * h
        onsets.append(at / RATE + 0.002)
        at += int(rng.uniform(1.2, 1.5) * RATE)
    return np.clip(x, -1.0, 32767 / 32768), onsets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=41)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(os.path.join(args.out, "positive"), exist_ok=True)
    os.makedirs(os.path.join(args.out, "negative"), exist_ok=True)

    def under(root):
        return [p for p in glob.glob(root + "/**/*", recursive=True)
                if re.search(r"\.(wav|flac|ogg|aiff)$", p, re.I)]

    sets = {
        "tune": blows(under(SONIC_PI), rng, 24) + blows(under(HYDROGEN), rng, PER_KIT),
        "heldout": blows(under(LMMS + "/drums") + under(LMMS + "/misc"), rng, 40) +
                   blows(under(HYDROGEN + "/GMRockKit"), rng, 12),
    }
    # hydrogen-data's kit sits beside hydrogen-drumkits' kits: keep it out
    # of the tuning set.
    sets["tune"] = [p for p in sets["tune"] if "/GMRockKit/" not in p]
    sets["tune"] = [p for p in sets["tune"] if p.startswith(SONIC_PI) or
                    p.startswith(HYDROGEN)]
    for name, paths in sets.items():
        if not paths:
            print("make_real_impacts: no blows for %s: install the packages named in --help" %
                  name, file=sys.stderr)
            sys.exit(1)

    es = files("/usr/share/asterisk/sounds/es_MX_f_Allison/*.wav", "Spanish prompts")
    fr = files("/usr/share/asterisk/sounds/fr_CA_f_June/*.wav", "French prompts")
    speech = joined(rng, es[:150], (0.4, 1.5)) + joined(rng, fr[:150], (0.4, 1.5))
    music = tracks(files("/usr/share/asterisk/moh/*.wav", "music on hold"))
    sources = {"speech": scaled_parts(rng, speech, -30, -20),
               "music": scaled_parts(rng, music, -20, -10)}
    rows = []

    def add(name, cls, kind, x, onsets=()):
        write(args.out, name, x)
        rows.append({"file": name, "class": cls, "kind": kind,
                     "onsets_s": ",".join("%.4f" % t for t in onsets),
                     "level_db": "%.0f" % (20 * np.log10(max(np.max(np.abs(x)), 1e-6)))})

    listing = []
    shapes = {}
    for name, paths in sets.items():
        hits = []
        for p in paths:
            h = trimmed(p)
            if h is not None:
                hits.append(h)
                listing.append((name, p))
        shapes[name] = hits
        for bg_kind in ("room", "speech", "music"):
            for level in LEVELS_DB:
                order = list(hits)
                rng.shuffle(order)
                bg = background(rng, bg_kind, 2 + 1.5 * len(order), sources)
                x, onsets = placed(rng, order, level, bg)
                add("positive/%s-%s-%+ddB.wav" % (name, bg_kind, level), "positive",
                    "%s-%s-%+ddB" % (name, bg_kind, level), x, onsets)

    def noisy(x):
        return np.clip(x + pink(rng, len(x), -62), -1.0, 32767 / 32768)

    def clips_of(x, seconds=60):
        return [x[at : at + seconds * RATE] for at in range(0, len(x), seconds * RATE)
                if len(x) - at > 5 * RATE]

    for i, c in enumerate(clips_of(sources["speech"][: 6 * 60 * RATE])):
        add("negative/speech-room-%02d.wav" % i, "negative", "speech-room", noisy(c))
    for i, c in enumerate(clips_of(sources["music"][: 6 * 60 * RATE])):
        add("negative/music-room-%02d.wav" % i, "negative", "music-room", noisy(c))
    desktop = joined(rng, files("/usr/share/sounds/freedesktop/stereo/*.oga", "desktop sounds") +
                     files("/usr/share/sounds/Oxygen-*.ogg", "Oxygen sounds") +
                     files("/usr/share/sounds/lomiri/notifications/*.ogg", "notifications"),
                     (1.0, 2.0))
    for i, c in enumerate(desktop):
        add("negative/desktop-room-%02d.wav" % i, "negative", "desktop-room",
            noisy(scaled_sounds(rng, c, -20, -10)))
    far = shapes["tune"] + shapes["heldout"]
    rng.shuffle(far)
    x = np.zeros(int((2 + 1.3 * len(far)) * RATE))
    at = RATE
    for h in far:
        x[at : at + len(h)] += 10 ** (rng.uniform(-36, -24) / 20) * h
        at += int(rng.uniform(1.0, 1.6) * RATE)
    for i, c in enumerate(clips_of(x)):
        add("negative/distant-room-%02d.wav" % i, "negative", "distant-room", noisy(c))
    loud_speech = np.concatenate(speech)[: 6 * 60 * RATE]
    for i, c in enumerate(clips_of(loud_speech)):
        add("negative/speech-loud-%02d.wav" % i, "negative", "speech-loud", noisy(c))
    loud_music = np.concatenate(music)[: 6 * 60 * RATE]
    for i, c in enumerate(clips_of(loud_music)):
        add("negative/music-loud-%02d.wav" % i, "negative", "music-loud", noisy(c))

    with open(os.path.join(args.out, "manifest.tsv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["file", "class", "kind", "onsets_s", "level_db"],
                           delimiter="\t")
        w.writeheader()
        w.writerows(rows)
    with open(os.path.join(args.out, "blows.tsv"), "w") as f:
        for name, p in listing:
            f.write("%s\t%s\n" % (name, p))
    print("%d tuning and %d held-out blows; %d files in %s" %
          (len(shapes["tune"]), len(shapes["heldout"]), len(rows), args.out))


if __name__ == "__main__":
    main()
