#!/usr/bin/env python3
"""Prints one line about a 16-bit PCM WAV file: its length and its levels.

    wav_summary.py FILE

Exit status 2 when the file cannot be read as 16-bit PCM.
"""
import array
import math
import sys
import wave


def summary(path):
    with wave.open(path, "rb") as wav:
        if wav.getsampwidth() != 2 or wav.getcomptype() != "NONE":
            raise ValueError("not 16-bit PCM")
        channels = wav.getnchannels()
        rate = wav.getframerate()
        frames = wav.getnframes()
        samples = array.array("h")
        samples.frombytes(wav.readframes(frames))
    if sys.byteorder == "big":
        samples.byteswap()
    peak = max((abs(s) for s in samples), default=0) / 32768.0
    rms = math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0 if samples else 0.0

    def dbfs(level):
        return "-inf dBFS" if level <= 0.0 else "%.1f dBFS" % (20.0 * math.log10(level))

    return "%s: %.3f s (%d frames, %d channels, 16-bit PCM at %d Hz), peak %.3f (%s), RMS %s" % (
        path, frames / rate, frames, channels, rate, peak, dbfs(peak), dbfs(rms))


def main(argv):
    if len(argv) != 2:
        print("usage: wav_summary.py FILE", file=sys.stderr)
        return 2
    try:
        print(summary(argv[1]))
    except (OSError, EOFError, ValueError, wave.Error) as error:
        print("wav_summary.py: %s: %s" % (argv[1], error), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
