#!/usr/bin/env python3
"""Writes RecPulse.wav: the tone a user hears now and then while recording.

60 ms of 880 Hz with 10 ms raised-cosine ends (no click), at a third of full
scale, 16-bit 48 kHz mono. Run it again only to change the sound.
"""
import math
import struct
import sys
import wave

RATE = 48000
SECONDS = 0.060
HZ = 880.0
RAMP = 0.010
LEVEL = 0.33


def samples():
    count = int(RATE * SECONDS)
    ramp = int(RATE * RAMP)
    for i in range(count):
        edge = min(i, count - 1 - i)
        gain = 0.5 - 0.5 * math.cos(math.pi * edge / ramp) if edge < ramp else 1.0
        yield round(LEVEL * gain * 32767 * math.sin(2 * math.pi * HZ * i / RATE))


def main(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "RecPulse.wav")
