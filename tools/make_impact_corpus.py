#!/usr/bin/python3
"""Writes the microphone corpus: slaps and knocks on a laptop body, and the
loud sounds that are not slaps, as 16 kHz mono 16-bit WAV files with a
manifest.

    /usr/bin/python3 -m tools.make_impact_corpus                   # testdata/impacts
    /usr/bin/python3 -m tools.make_impact_corpus --long-negatives 10 --out build/impacts-long

Everything is synthesized from seeded models (numpy), espeak-ng (speech) and
sox (resampling the daemon's own sounds), so the same command writes the
same files. --long-negatives N writes N minutes of fresh negatives (other
seeds) for measuring false hits over a long stretch, instead of the
committed corpus.

manifest.tsv: file, class (positive, negative, own), kind, impact onsets in
seconds (positives only: where the body starts to move), level in dB.
"""

import argparse
import os
import subprocess
import tempfile
import wave

import numpy as np

RATE = 16000
DAEMON_SOUNDS = ["anime-ahhh", "fart", "what_da_dog_doing"]


def db(x):
    return 10.0 ** (x / 20.0)


def room_noise(rng, seconds, level_db=-62.0):
    """Fan and room noise: pink-ish noise plus a faint hum, as a laptop's
    microphone hears with nobody talking."""
    n = int(seconds * RATE)
    white = rng.standard_normal(n)
    pink = np.cumsum(white) * 0.02
    pink -= np.convolve(pink, np.ones(400) / 400, mode="same")
    t = np.arange(n) / RATE
    hum = 0.3 * np.sin(2 * np.pi * 120 * t + rng.uniform(0, 6))
    noise = white * 0.5 + pink + hum
    return noise / (np.sqrt(np.mean(noise**2)) + 1e-12) * db(level_db)


def saturate(x):
    """The microphone's preamp: soft above -3 dBFS, hard at full scale."""
    knee = db(-3)
    y = np.where(np.abs(x) <= knee, x, np.sign(x) * (knee + (1 - knee) * np.tanh((np.abs(x) - knee) / (1 - knee))))
    return np.clip(y, -1.0, 1.0)


def body_impulse(rng, kind, distance):
    """Response of the laptop's body at the microphone to one blow.

    The blow is a half-sine force pulse: a flat palm stays on the body
    longer (2 to 5 ms) than a knuckle (0.5 to 1.5 ms). The body answers
    through a handful of damped modes: the chassis' low bending modes (90 to
    250 Hz, 25 to 60 ms), the deck plate (300 to 900 Hz), the keyboard
    frame (1.2 to 3.5 kHz) and the thin lid edges (4 to 6.5 kHz), the
    higher ones dying faster. Distance along the frame (0 near the
    microphone, 1 across the body) takes more from the high modes than
    from the low ones.
    """
    contact = rng.uniform(0.002, 0.005) if kind == "slap" else rng.uniform(0.0005, 0.0015)
    bands = [
        ((90, 250), (0.025, 0.060), 1.0),
        ((300, 900), (0.012, 0.030), 0.7),
        ((1200, 3500), (0.004, 0.012), 0.5 if kind == "slap" else 0.9),
        ((4000, 6500), (0.002, 0.006), 0.3 if kind == "slap" else 0.6),
    ]
    y = ringing(rng, contact, bands, 3, distance / 3000.0, 0.5)
    return y / np.max(np.abs(y))


def ringing(rng, contact, bands, per_band, loss_per_hz, least):
    """A half-sine force pulse of `contact` seconds through damped modes:
    `per_band` in each ((low, high) Hz, (shortest, longest) decay s, weight)
    band, each mode's level its weight times exp(-f × loss_per_hz) times a
    random share from `least` to 1. 0.35 s of the body's answer."""
    m = max(2, int(contact * RATE))
    force = np.sin(np.pi * np.arange(m) / m)
    n = int(0.35 * RATE)
    t = np.arange(n) / RATE
    out = np.zeros(n)
    for (lo, hi), (tlo, thi), weight in bands:
        for _ in range(per_band):
            f = rng.uniform(lo, hi)
            tau = rng.uniform(tlo, thi)
            a = weight * np.exp(-f * loss_per_hz) * rng.uniform(least, 1.0)
            out += a * np.exp(-t / tau) * np.sin(2 * np.pi * f * t + rng.uniform(0, 6.28))
    return np.convolve(force, out)[:n]


def plate_impulse(rng, kind, position):
    """A second body, made apart from the first: a thin metal unibody whose
    deck rings as a plate. A knuckle's blow is short (0.3 to 1 ms) and
    excites mostly the plate's modes between 500 Hz and 3 kHz (8 to 25 ms),
    with little below; a palm's (3 to 8 ms) mostly the body's bending modes
    at 150 to 400 Hz (15 to 40 ms). The microphone sits in the hinge: a
    blow on the palm rest (position 1) or the lid (2) reaches it through a
    longer path than one on the deck (0), which takes more from the high
    modes and adds a few milliseconds of spread."""
    contact = rng.uniform(0.003, 0.008) if kind == "slap" else rng.uniform(0.0003, 0.001)
    if kind == "slap":
        bands = [((150, 400), (0.015, 0.040), 1.0), ((500, 3000), (0.008, 0.025), 0.35),
                 ((3000, 6000), (0.002, 0.005), 0.15)]
    else:
        bands = [((150, 400), (0.015, 0.040), 0.15), ((500, 3000), (0.008, 0.025), 1.0),
                 ((3000, 6000), (0.002, 0.005), 0.4)]
    y = ringing(rng, contact, bands, 4, position / 4000.0, 0.4)
    n = len(y)
    spread = int(position * 0.002 * RATE) + 1
    y = np.convolve(y, np.ones(spread) / spread)[:n]
    return y / np.max(np.abs(y))


def plate_positives(rng):
    """Slaps and knuckle knocks on the second body at five levels (peak at
    the microphone, -14 to -1 dBFS) and three positions, through the same
    preamp and room."""
    clips = []
    for kind in ("slap", "knock"):
        for level in (-14, -11, -8, -5, -1):
            for position in (0, 1, 2):
                onset = 0.25 + rng.uniform(0, 0.05)
                sig = plate_impulse(rng, kind, position) * db(level)
                x = saturate(place(rng, 0.8, [(onset, sig)], noise_db=-58.0))
                clips.append((f"plate-{kind}-{level:+d}dB-p{position}", "positive", kind, [onset],
                              level, x))
    return clips


def place(rng, clip_s, events, noise_db=-62.0):
    """Room noise of clip_s seconds with each (start_s, signal) added."""
    x = room_noise(rng, clip_s, noise_db)
    for start, sig in events:
        i = int(start * RATE)
        j = min(len(x), i + len(sig))
        x[i:j] += sig[: j - i]
    return x


def positives(rng):
    """Slaps and knocks at eight levels and three distances. The level is the
    blow's peak at the microphone before the preamp: -14 dBFS for a light
    knock across the body up to +12 dBFS for a hard slap beside the
    microphone, which the preamp flattens. (A slap meant to make the laptop
    cry out is no light tap: the body carries it to the microphone far
    louder than anything airborne in the room.)"""
    clips = []
    levels = [-14, -11, -8, -5, -2, 2, 6, 12]
    for kind in ("slap", "knock"):
        for li, level in enumerate(levels):
            for distance in (0.0, 0.5, 1.0):
                onset = 0.25 + rng.uniform(0, 0.05)
                sig = body_impulse(rng, kind, distance) * db(level)
                x = saturate(place(rng, 0.8, [(onset, sig)]))
                clips.append((f"{kind}-{level:+d}dB-d{distance:.1f}", "positive", kind, [onset], level, x))
    return clips


def espeak(text, voice, pitch, speed):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", f.name, text], check=True)
        return read_wav_resampled(f.name)


def read_wav_resampled(path):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        subprocess.run(["sox", path, "-r", str(RATE), "-c", "1", "-b", "16", f.name], check=True)
        with wave.open(f.name) as w:
            data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    return data


def norm_peak(x, peak_db):
    return x / (np.max(np.abs(x)) + 1e-12) * db(peak_db)


SENTENCES = [
    "Peter Piper picked a peck of pickled peppers.",
    "Bob put the big black bag by the back door, then tapped it twice.",
    "Keep calm, pick up the paper, and talk to Kate about the budget.",
    "Pop! Tick, tock. Bang the drum, kick the can, and clap your hands.",
    "Quimble is listening. Testing one two three, check, check.",
]
VOICES = [("en-us", 40, 160), ("en-gb", 60, 175), ("en+f3", 70, 150), ("de", 45, 165), ("fr+m3", 35, 170)]


def speech(rng, count, seed_offset=0):
    """espeak-ng voices read plosive-heavy sentences, close to the laptop and
    loud: peaks from -10 to -2 dBFS (airborne, no preamp overdrive)."""
    clips = []
    for i in range(count):
        voice, pitch, speed = VOICES[(i + seed_offset) % len(VOICES)]
        text = SENTENCES[(i * 2 + seed_offset) % len(SENTENCES)]
        s = espeak(text, voice, pitch + int(rng.integers(-10, 10)), speed + int(rng.integers(-15, 15)))
        level = rng.uniform(-10, -2)
        x = place(rng, len(s) / RATE + 0.5, [(0.25, norm_peak(s, level))])
        clips.append((f"speech-{i:02d}-{voice.replace('+', '_')}", "negative", "speech", [], round(level, 1), saturate(x)))
    return clips


def key_click(rng):
    """One key stroke heard through the deck: the key's top hitting bottom
    (0.3 ms) rings the keyboard frame's high modes briefly, with little of
    the chassis' low modes; then the release click, quieter."""
    n = int(0.05 * RATE)
    t = np.arange(n) / RATE
    y = np.zeros(n)
    for _ in range(4):
        f = rng.uniform(1500, 6000)
        y += rng.uniform(0.4, 1.0) * np.exp(-t / rng.uniform(0.0015, 0.005)) * np.sin(2 * np.pi * f * t)
    f = rng.uniform(120, 300)
    y += rng.uniform(0.05, 0.2) * np.exp(-t / 0.01) * np.sin(2 * np.pi * f * t)
    return y / np.max(np.abs(y))


def typing(rng, seconds, count, name_offset=0):
    """Typing at 4 to 9 keys a second with bursts and pauses; each stroke
    peaks at -30 to -14 dBFS, the space bar and hard hitters up to -10 dBFS."""
    clips = []
    for i in range(count):
        rate = rng.uniform(4, 9)
        events = []
        t = 0.2
        while t < seconds - 0.2:
            level = rng.uniform(-30, -14) if rng.random() > 0.08 else rng.uniform(-14, -10)
            events.append((t, norm_peak(key_click(rng), level)))
            release = t + rng.uniform(0.06, 0.12)
            events.append((release, norm_peak(key_click(rng), level - rng.uniform(6, 12))))
            t += rng.exponential(1.0 / rate) + 0.04
            if rng.random() < 0.05:
                t += rng.uniform(0.4, 1.2)
        x = place(rng, seconds, events)
        clips.append((f"typing-{i + name_offset:02d}", "negative", "typing", [], -10, saturate(x)))
    return clips


def karplus(rng, f, seconds, decay=0.996):
    n = int(seconds * RATE)
    period = max(2, int(RATE / f))
    buf = rng.uniform(-1, 1, period)
    out = np.zeros(n)
    for i in range(n):
        out[i] = buf[i % period]
        buf[i % period] = decay * 0.5 * (buf[i % period] + buf[(i + 1) % period])
    return out


def music(rng, seconds, count, name_offset=0):
    """Music with sharp attacks from a speaker in the room: a drum machine
    (kick, snare, hi-hat) under plucked strings, peaks -8 to -1 dBFS."""
    clips = []
    for i in range(count):
        bpm = rng.uniform(90, 140)
        beat = 60.0 / bpm
        n = int(seconds * RATE)
        x = np.zeros(n)
        t = np.arange(int(0.4 * RATE)) / RATE
        kick = np.sin(2 * np.pi * (50 * t + 100 * 0.03 * (1 - np.exp(-t / 0.03)))) * np.exp(-t / 0.12)
        snare = (rng.standard_normal(len(t)) * 0.6 + np.sin(2 * np.pi * 190 * t)) * np.exp(-t / 0.07)
        hat = rng.standard_normal(int(0.05 * RATE)) * np.exp(-np.arange(int(0.05 * RATE)) / RATE / 0.01)
        hat = np.diff(hat, prepend=0)
        notes = [110, 131, 147, 165, 196, 220, 262, 294, 330]
        k = 0
        pos = 0.1
        while pos < seconds - 0.5:
            i0 = int(pos * RATE)

            def add(sig, gain):
                j = min(n, i0 + len(sig))
                x[i0:j] += gain * sig[: j - i0]

            if k % 4 in (0, 2):
                add(kick, 0.9)
            else:
                add(snare, 0.6)
            add(hat, 0.3)
            if k % 2 == 0:
                add(karplus(rng, notes[int(rng.integers(len(notes)))], beat * 2), 0.5)
            pos += beat / 2 if k % 2 else beat / 2
            k += 1
        level = rng.uniform(-8, -1)
        x = place(rng, seconds, [(0, norm_peak(x, level))])
        clips.append((f"music-{i + name_offset:02d}", "negative", "music", [], round(level, 1), saturate(x)))
    return clips


def room_reverb(rng, x, rt60):
    n = int(rt60 * RATE)
    t = np.arange(n) / RATE
    ir = rng.standard_normal(n) * np.exp(-6.9 * t / rt60)
    ir[0] = 3.0
    y = np.convolve(x, ir)
    return y


def door(rng, count, name_offset=0):
    """A door slammed in the room: a low thump of the leaf (40 to 90 Hz) and
    the latch's crack, carried through the air with the room's reverb
    (RT60 0.4 to 0.8 s), peaks -8 to -2 dBFS."""
    clips = []
    for i in range(count):
        n = int(0.3 * RATE)
        t = np.arange(n) / RATE
        thump = np.sin(2 * np.pi * rng.uniform(40, 90) * t) * np.exp(-t / 0.06)
        crack = rng.standard_normal(n) * np.exp(-t / 0.004) * 0.8
        sig = room_reverb(rng, thump + crack, rng.uniform(0.4, 0.8))
        level = rng.uniform(-8, -2)
        x = place(rng, 1.6, [(0.2, norm_peak(sig, level))])
        clips.append((f"door-{i + name_offset:02d}", "negative", "door", [], round(level, 1), saturate(x)))
    return clips


def cough(rng, count, name_offset=0):
    """A cough at the laptop: a burst of breath noise shaped by two vocal
    tract resonances, a sharp glottal start and a 150 to 300 ms fall, peaks
    -8 to -1 dBFS."""
    clips = []
    for i in range(count):
        dur = rng.uniform(0.2, 0.35)
        n = int(dur * RATE)
        t = np.arange(n) / RATE
        noise = rng.standard_normal(n)
        y = np.zeros(n)
        for f, bw in ((rng.uniform(400, 700), 150), (rng.uniform(1100, 1800), 250)):
            r = np.exp(-np.pi * bw / RATE)
            a1, a2 = -2 * r * np.cos(2 * np.pi * f / RATE), r * r
            out = np.zeros(n)
            for k in range(n):
                out[k] = noise[k] - a1 * (out[k - 1] if k else 0) - a2 * (out[k - 2] if k > 1 else 0)
            y += out
        env = (1 - np.exp(-t / 0.004)) * np.exp(-t / (dur / 3))
        sig = y * env
        level = rng.uniform(-8, -1)
        x = place(rng, dur + 0.7, [(0.2, norm_peak(sig, level))])
        clips.append((f"cough-{i + name_offset:02d}", "negative", "cough", [], round(level, 1), saturate(x)))
    return clips


def own_sounds(rng, root):
    """The daemon's three sounds through a laptop's speakers into its
    microphone, a few centimetres away: the small drivers pass little below
    250 Hz, distort a little, and the sound arrives loud (peaks -4 to
    -1 dBFS), with the body's buzz from the speakers' own vibration."""
    clips = []
    for name in DAEMON_SOUNDS:
        s = read_wav_resampled(os.path.join(root, "daemon", "sounds", name + ".wav"))
        # First-order high pass at 250 Hz: the drivers' low end.
        a = np.exp(-2 * np.pi * 250 / RATE)
        hp = np.zeros_like(s)
        prev_x = prev_y = 0.0
        for k, v in enumerate(s):
            prev_y = a * (prev_y + v - prev_x)
            prev_x = v
            hp[k] = prev_y
        spk = np.tanh(2.0 * hp / (np.max(np.abs(hp)) + 1e-12)) / np.tanh(2.0)
        for level in (-4.0, -1.0):
            x = place(rng, len(spk) / RATE + 0.6, [(0.2, norm_peak(spk, level))])
            clips.append((f"own-{name}-{-level:.0f}dB", "own", "own", [], level, saturate(x)))
    return clips


def write(out_dir, clips):
    os.makedirs(out_dir, exist_ok=True)
    lines = ["file\tclass\tkind\tonsets_s\tlevel_db"]
    for name, cls, kind, onsets, level, x in clips:
        sub = os.path.join(out_dir, cls)
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, name + ".wav")
        pcm = np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        rel = os.path.join(cls, name + ".wav")
        lines.append(f"{rel}\t{cls}\t{kind}\t{','.join(f'{o:.4f}' for o in onsets)}\t{level}")
    with open(os.path.join(out_dir, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default="testdata/impacts")
    ap.add_argument("--long-negatives", type=float, default=0, metavar="MINUTES")
    ap.add_argument("--second-body", action="store_true",
                    help="write the second body's slaps and knocks instead")
    args = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if args.long_negatives > 0:
        rng = np.random.default_rng(2027)
        clips = []
        total = 0.0
        round_ = 0
        while total < args.long_negatives * 60:
            off = 10 + round_ * 10
            batch = (speech(rng, 5, off) + typing(rng, 20.0, 2, off) + music(rng, 15.0, 1, off) +
                     door(rng, 3, off) + cough(rng, 4, off))
            clips += batch
            total += sum(len(c[5]) for c in batch) / RATE
            round_ += 1
        write(args.out, clips)
        print(f"{len(clips)} clips, {total / 60:.1f} minutes of negatives in {args.out}")
        return
    if args.second_body:
        clips = plate_positives(np.random.default_rng(3030))
        write(args.out, clips)
        print(f"{len(clips)} clips of the second body in {args.out}")
        return
    rng = np.random.default_rng(20)
    clips = positives(rng)
    clips += speech(rng, 6)
    clips += typing(rng, 10.0, 2)
    clips += music(rng, 8.0, 2)
    clips += door(rng, 4)
    clips += cough(rng, 5)
    clips += own_sounds(rng, root)
    write(args.out, clips)
    total = sum(len(c[5]) for c in clips) / RATE
    print(f"{len(clips)} clips, {total:.1f} s in {args.out}")


if __name__ == "__main__":
    main()
