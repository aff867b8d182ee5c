#!/bin/sh
# Regenerates the three hit sounds from synthesized speech and noise.
# Needs sox, espeak-ng and python3 (tools/setup-debian.sh installs them).
# The results are committed; the build only embeds them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# fit IN OUT_RAW RATE CHANNELS FRAMES [EFFECTS...]: trims leading and
# trailing silence, converts to the target format, stretches (without
# changing pitch) to the target length and applies the effects;
# write_wav.py then trims or pads the last few frames.
fit() {
  in=$1 out=$2 rate=$3 ch=$4 frames=$5
  shift 5
  sox "$in" -r "$rate" -c "$ch" -b 16 "$tmp/trim.wav" \
    silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse
  have=$(soxi -s "$tmp/trim.wav")
  factor=$(python3 -c "print($have / $frames)")
  sox "$tmp/trim.wav" "$tmp/fit.wav" tempo -s "$factor"
  sox "$tmp/fit.wav" -t raw -e signed -b 16 -L "$out" "$@"
}

# A high, drawn-out "ahhh" in a bright female voice.
espeak-ng -v en-us+f4 -p 95 -s 110 -w "$tmp/ah.wav" "aaaaahhhh"
fit "$tmp/ah.wav" "$tmp/ah.raw" 44100 2 36864 pitch 300 gain -n -1 fade t 0.02 -0 0.12
python3 "$here/write_wav.py" "$tmp/ah.raw" "$here/anime-ahhh.wav" 44100 2 36864

# A fart: a buzzing, falling low square wave with a rough noise bed and a
# flutter, muffled by a low-pass filter.
sox -n -r 22050 -c 1 -b 16 "$tmp/fart.wav" \
  synth 0.40 square 110-55 synth 0.40 brownnoise mix \
  tremolo 23 70 lowpass 500 overdrive 8 gain -n -2 fade q 0.01 0.40 0.08
fit "$tmp/fart.wav" "$tmp/fart.raw" 22050 1 6912
python3 "$here/write_wav.py" "$tmp/fart.raw" "$here/fart.wav" 22050 1 6912

# "what da dog doing?" asked in a puzzled, slightly low voice.
espeak-ng -v en-us+m3 -p 40 -s 140 -w "$tmp/dog.wav" "what da dog doing?"
fit "$tmp/dog.wav" "$tmp/dog.raw" 44100 2 54272 gain -n -1
python3 "$here/write_wav.py" "$tmp/dog.raw" "$here/what_da_dog_doing.wav" 44100 2 54272
