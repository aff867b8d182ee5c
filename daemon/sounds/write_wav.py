#!/usr/bin/env python3
"""Packs raw signed 16-bit little-endian PCM into the daemon's WAV layout.

The layout is fixed: RIFF/WAVE, a 16-byte "fmt " chunk, a "FLLR" chunk of
4044 zero bytes (so the audio data starts on a 4096-byte boundary), then
"data". The input is trimmed or padded with silence to exactly FRAMES frames.

usage: write_wav.py RAW_IN WAV_OUT RATE CHANNELS FRAMES
"""
import struct
import sys

FILLER_BYTES = 4044


def main():
    raw_in, wav_out, rate, channels, frames = sys.argv[1:6]
    rate, channels, frames = int(rate), int(channels), int(frames)
    block = channels * 2
    with open(raw_in, "rb") as f:
        data = f.read()
    want = frames * block
    data = data[:want] + b"\0" * max(0, want - len(data))

    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, 16)
    body = b"WAVE"
    body += b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"FLLR" + struct.pack("<I", FILLER_BYTES) + b"\0" * FILLER_BYTES
    body += b"data" + struct.pack("<I", len(data)) + data
    with open(wav_out, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main()
