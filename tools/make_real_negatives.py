#!/usr/bin/python3
"""Writes negatives for the microphone's detector from real recordings that
Debian packages ship (tools/setup-debian.sh installs them with the test
set): music, recorded phone prompts in two languages, and desktop and game
sound effects, cut into clips of 16 kHz mono 16-bit WAV with a manifest.tsv
as tools/make_impact_corpus.py writes one. Nothing of it is committed.

    /usr/bin/python3 -m tools.make_real_negatives --out build/impacts-real

| Kind | From | What |
|---|---|---|
| music | asterisk-moh-opsound-wav, lomiri-sounds | five music-on-hold tracks, 29 ringtones |
| speech | asterisk-core-sounds-es-wav, -fr-wav | prompts, Spanish and French, 0.4 to 1.5 s apart |
| desktop | sound-theme-freedesktop, oxygen-sounds, lomiri-sounds | log-in and out, alerts, notifications, 1 to 2 s apart |
| game | pingus-data | the game's sound effects, 1 to 2 s apart |
| codec | the Spanish prompts again | each decoded with a DC offset of 0.16 of full scale, out of silence |

Every clip starts with a second of silence, so a first note or word comes
out of quiet as it does when a player starts. The choice and order are
seeded, so the same packages give the same clips. A package that is not
installed is named on standard error and its part left out.
"""

import argparse
import csv
import glob
import os
import random
import subprocess
import sys
import wave

import numpy as np

RATE = 16000
CLIP_S = 60


def decode(path):
    """The file's samples as floats at 16 kHz mono, through sox."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-r", str(RATE), "-c", "1", "-e", "signed",
                          "-b", "16", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768.0


def silence(seconds):
    return np.zeros(int(seconds * RATE))


def files(pattern, what):
    found = sorted(glob.glob(pattern))
    if not found:
        print("make_real_negatives: no %s (%s): left out" % (what, pattern), file=sys.stderr)
    return found


def joined(rng, paths, gap_s, offset=0.0):
    """The files one after another, `gap_s` (low, high) of silence apart,
    each raised by `offset` while it sounds; cut into clips of CLIP_S."""
    clips, current = [], [silence(1.0)]
    length = RATE
    for path in paths:
        x = decode(path)
        if offset:
            x = np.clip(x + offset, -1.0, 32767 / 32768)
        current += [x, silence(rng.uniform(*gap_s))]
        length += len(x) + len(current[-1])
        if length >= CLIP_S * RATE:
            clips.append(np.concatenate(current))
            current, length = [silence(1.0)], RATE
    if length > 5 * RATE:
        clips.append(np.concatenate(current))
    return clips


def tracks(paths):
    """Each file in clips of CLIP_S, each clip after a second of silence."""
    clips = []
    for path in paths:
        x = decode(path)
        for at in range(0, len(x), CLIP_S * RATE):
            part = x[at : at + CLIP_S * RATE]
            if len(part) > 5 * RATE:
                clips.append(np.concatenate([silence(1.0), part]))
    return clips


def write(out, name, x):
    path = os.path.join(out, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(x, -1.0, 32767 / 32768) * 32768).astype("<i2").tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=30)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(os.path.join(args.out, "negative"), exist_ok=True)

    def some(paths, count):
        paths = list(paths)
        rng.shuffle(paths)
        return paths[:count]

    es = files("/usr/share/asterisk/sounds/es_MX_f_Allison/*.wav", "Spanish prompts")
    fr = files("/usr/share/asterisk/sounds/fr_CA_f_June/*.wav", "French prompts")
    parts = {
        "music": tracks(files("/usr/share/asterisk/moh/*.wav", "music on hold") +
                        files("/usr/share/sounds/lomiri/ringtones/*.ogg", "ringtones")),
        "speech": joined(rng, some(es, 120), (0.4, 1.5)) + joined(rng, some(fr, 120), (0.4, 1.5)),
        "desktop": joined(rng, files("/usr/share/sounds/freedesktop/stereo/*.oga", "desktop sounds") +
                          files("/usr/share/sounds/Oxygen-*.ogg", "Oxygen sounds") +
                          files("/usr/share/sounds/lomiri/notifications/*.ogg", "notifications"),
                          (1.0, 2.0)),
        "game": joined(rng, files("/usr/share/games/pingus/data/sounds/*.wav", "game sounds"),
                       (1.0, 2.0)),
        "codec": joined(rng, some(es, 60), (0.5, 1.5), offset=0.16),
    }
    rows = []
    for kind, clips in parts.items():
        for i, x in enumerate(clips):
            name = "negative/%s-%02d.wav" % (kind, i)
            write(args.out, name, x)
            peak = 20 * np.log10(max(np.max(np.abs(x)), 1e-6))
            rows.append({"file": name, "class": "negative", "kind": kind, "onsets_s": "",
                         "level_db": "%.0f" % peak})
    with open(os.path.join(args.out, "manifest.tsv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["file", "class", "kind", "onsets_s", "level_db"],
                           delimiter="\t")
        w.writeheader()
        w.writerows(rows)
    minutes = sum(sum(len(x) for x in clips) for clips in parts.values()) / RATE / 60
    print("%d clips, %.1f minutes in %s" % (len(rows), minutes, args.out))


if __name__ == "__main__":
    main()
