#!/usr/bin/python3
"""Measures the calibrated detector offline: for each held-out blow of
tools.make_real_impacts, a calibration hears three of it (-6 dBFS over room
noise, 1.3 s apart); the detector, with the profile learnt, then hears ten
more of it at -12, -6 and 0 dBFS over room noise, quiet speech and music
in the room, and the loud speech and music of the mixes folder.

    /usr/bin/python3 -m tools.evaluate_calibration build/daemon/internal/listen/impact_features \\
        build/impacts-mixes

Prints the blows found per background and level, the false hits per 10
minutes of loud speech and music with each blow's profile, and the blows
that taught no profile.
"""

import os
import random
import subprocess
import sys
import tempfile
import wave
from collections import defaultdict

from testing.microphone import manifest
from tools.evaluate_impact_detector import hits
from tools.make_real_impacts import LEVELS_DB, background, placed, scaled_parts, trimmed, write
from tools.make_real_negatives import files, joined, tracks

LEARN_DB = -6


def main():
    tool, mixes = sys.argv[1], sys.argv[2]
    rng = random.Random(41)
    with open(os.path.join(mixes, "blows.tsv")) as f:
        held = [line.split("\t")[1].strip() for line in f if line.startswith("heldout")]
    es = files("/usr/share/asterisk/sounds/es_MX_f_Allison/*.wav", "Spanish prompts")
    speech = joined(rng, es[:60], (0.4, 1.5))
    music = tracks(files("/usr/share/asterisk/moh/*.wav", "music on hold"))[:2]
    sources = {"speech": scaled_parts(rng, speech, -30, -20),
               "music": scaled_parts(rng, music, -20, -10)}
    loud = [(p, r["kind"]) for r, p in manifest(mixes)
            if r["kind"] in ("speech-loud", "music-loud")]
    found = defaultdict(lambda: [0, 0])
    false = defaultdict(lambda: [0, 0.0])
    untaught = []
    work = tempfile.mkdtemp(prefix="quimble-calibration-")
    for n, path in enumerate(held):
        h = trimmed(path)
        if h is None:
            continue
        learn, _ = placed(rng, [h] * 3, LEARN_DB, background(rng, "room", 5, sources))
        write(work, "learn.wav", learn)
        tests = []
        for bg in ("room", "speech", "music"):
            for level in LEVELS_DB:
                x, onsets = placed(rng, [h] * 10, level, background(rng, bg, 16, sources))
                name = "%s%+d.wav" % (bg, level)
                write(work, name, x)
                tests.append((os.path.join(work, name), "%s %+d dBFS" % (bg, level), onsets))
        args = [tool, "--learn", os.path.join(work, "learn.wav")] + [t[0] for t in tests] + \
            [p for p, _ in loud]
        run = subprocess.run(args, capture_output=True, text=True)
        if run.returncode != 0:
            untaught.append(os.path.basename(path))
            continue
        judged = defaultdict(list)
        for line in run.stdout.splitlines():
            fields = line.split("\t")
            judged[fields[0]].append((float(fields[1]), fields[-1] == "1"))
        for p, what, onsets in tests:
            got = hits(judged[p])
            for o in onsets:
                found[what][1] += 1
                found[what][0] += any(abs(t - o) < 0.05 for t in got)
            false["between blows, " + what.split()[0]][0] += sum(
                1 for t in got if all(abs(t - o) >= 0.05 for o in onsets))
            false["between blows, " + what.split()[0]][1] += 16
        for p, kind in loud:
            false[kind][0] += len(hits(judged[p]))
            with wave.open(p) as w:
                false[kind][1] += w.getnframes() / w.getframerate()
    print("| Case | Result |")
    print("|---|---|")
    for what, (a, b) in sorted(found.items()):
        print("| %s | %d / %d found (%.1f %%) |" % (what, a, b, 100.0 * a / b))
    for kind, (a, secs) in sorted(false.items()):
        print("| %s | %d false hits in %.1f min (%.1f per 10 min) |" %
              (kind, a, secs / 60, a / secs * 600))
    print("| blows that taught no profile | %d of %d: %s |" %
          (len(untaught), len(held), ", ".join(untaught)))


if __name__ == "__main__":
    main()
