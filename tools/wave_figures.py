#!/usr/bin/env python3
"""Measures the pitch and the DC offset of the oscillator from osc-render.

    tools/wave_figures.py OSC_RENDER [--seconds S]

OSC_RENDER is the built osc-render (build/tools/osc-render). Every figure
comes from a render of S seconds (default 60), from a fresh oscillator:

pitch      cycles per second. The phase does not depend on the shape, and a
           sawtooth sample is 2 * phase - 1, so each cycle of a sawtooth
           render ends where its sample falls by more than 0.5; the pitch is
           the number of those falls over the render's length. A second
           count, rises through the mean of a sine render, must agree.
DC offset  the mean sample of a render, per shape.

Prints two Markdown tables, the figures of docs/sound.md's "The bend factor".
"""
import argparse
import array
import math
import os
import subprocess
import sys
import tempfile
import wave

PITCH_CASES = [(440.0, 48000), (3520.0, 48000), (220.0, 44100)]
BENDS = [0.0, 0.25, 0.5, 0.75, 0.9]
SHAPES = ["sine", "square", "triangle", "sawtooth"]
DC_CASES = [(440.0, 48000), (3520.0, 48000)]


def render(tool, folder, shape, freq, rate, bend, seconds):
    """The left channel of an osc-render run, as floats."""
    out = os.path.join(folder, "render.wav")
    subprocess.run([tool, "--shape", shape, "--rate", str(rate), "--freq", repr(freq),
                    "--bend", repr(bend), "--frames", str(rate * seconds), "--out", out],
                   check=True)
    return left_channel(out)


def left_channel(path):
    """The left channel of the WAV file osc-render wrote at PATH, as floats."""
    # osc-render writes IEEE float samples (format tag 3), which the wave
    # module does not read: the data chunk follows a fixed 58-byte header.
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[50:54] != b"data":
        raise SystemExit("unexpected layout of %s" % path)
    samples = array.array("f")
    samples.frombytes(data[58:])
    if sys.byteorder == "big":
        samples.byteswap()
    return samples[0::2]


def cycle_ends_of_sawtooth(left):
    return [i for i in range(1, len(left)) if left[i] < left[i - 1] - 0.5]


def rises_through_mean(left):
    mean = math.fsum(left) / len(left)
    return [i for i in range(1, len(left)) if left[i - 1] < mean <= left[i]]


def cycles_per_second(marks, rate):
    """Whole cycles from the first mark to the last, over the time between:
    the first cycle, which starts from phase 0, and the unfinished last one
    are left out."""
    return (len(marks) - 1) * rate / (marks[-1] - marks[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", help="the built osc-render")
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    seconds = args.seconds
    with tempfile.TemporaryDirectory() as folder:
        print("Pitch, Hz (cents from the frequency asked for), %d s renders:\n" % seconds)
        print("| frequency, rate | " + " | ".join("bend %g" % b for b in BENDS) + " |")
        print("|---|" + "---:|" * len(BENDS))
        for freq, rate in PITCH_CASES:
            cells = []
            for bend in BENDS:
                saw = cycle_ends_of_sawtooth(render(args.tool, folder, "sawtooth", freq, rate, bend, seconds))
                sine = rises_through_mean(render(args.tool, folder, "sine", freq, rate, bend, seconds))
                pitch = cycles_per_second(saw, rate)
                if abs(len(saw) - len(sine)) > 1 or abs(cycles_per_second(sine, rate) - pitch) > 0.001 * pitch:
                    raise SystemExit("%g Hz at %d, bend %g: %d sawtooth cycles but %d sine rises" % (
                        freq, rate, bend, len(saw), len(sine)))
                cents = round(1200.0 * math.log2(pitch / freq))
                cells.append("%.1f (%s)" % (pitch, "%+d" % cents if cents else "0"))
            print("| %g Hz at %g kHz | %s |" % (freq, rate / 1000.0, " | ".join(cells)))

        for freq, rate in DC_CASES:
            dc_table(args.tool, folder, freq, rate, seconds)
    return 0


def dc_table(tool, folder, freq, rate, seconds):
    print("\nDC offset (mean sample), %g Hz at %g kHz, %d s renders:\n" % (freq, rate / 1000.0, seconds))
    print("| shape | " + " | ".join("bend %g" % b for b in BENDS) + " |")
    print("|---|" + "---:|" * len(BENDS))
    for shape in SHAPES:
        cells = []
        for bend in BENDS:
            left = render(tool, folder, shape, freq, rate, bend, seconds)
            cells.append("%+.3f" % (math.fsum(left) / len(left)))
        print("| %s | %s |" % (shape, " | ".join(cells)))


if __name__ == "__main__":
    sys.exit(main())
