#!/usr/bin/env python3
"""Draws the noise's colours in docs/sound.md from a stream's own frames.

    tools/noise_pictures.py OSC_RENDER [OUT_FOLDER]

OSC_RENDER is the built osc-render (build/tools/osc-render); OUT_FOLDER is
where the picture goes (default: docs/pictures of this repository). It
renders a note of noise in each colour (--shape noise --freq 24000, every
frame a draw, seed 0, 2^21 frames at 48000 frames a second), takes each
one's spectrum (the mean power of Hann windows of 16384 frames, half
overlapping) and draws it with gnuplot, in dB against frequency on an
octave scale, each colour's slope beside it as a dashed line:

noise-colors.png  white, pink and brown from 20 Hz to 20 kHz

It prints the power of each octave band from 20 Hz (the sum of its bins,
in dB against the colour's slope through the bands' mean) as the Markdown
table of docs/sound.md.
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wave_figures import left_channel  # noqa: E402
from wave_pictures import gnuplot_string, png_preamble  # noqa: E402
from sound_pictures import fft  # noqa: E402

REPO = os.path.dirname(HERE)
RATE = 48000
FRAMES = 1 << 21
WINDOW = 1 << 14
# Each colour's slope in dB an octave, and its curve's colour.
COLOURS = [("white", 0.0, "#7f7f7f"), ("pink", -10 * math.log10(2), "#d6457a"),
           ("brown", -20 * math.log10(2), "#8c5a2b")]




def spectrum(samples):
    """The mean power of each bin over Hann windows, half overlapping."""
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / WINDOW) for i in range(WINDOW)]
    power = [0.0] * (WINDOW // 2 + 1)
    count = 0
    for start in range(0, len(samples) - WINDOW + 1, WINDOW // 2):
        bins = fft([samples[start + i] * hann[i] for i in range(WINDOW)])
        for k in range(len(power)):
            power[k] += abs(bins[k]) ** 2
        count += 1
    # A density: the window's power and the rate taken out.
    scale = 1.0 / (count * sum(h * h for h in hann) * RATE / 2)
    return [p * scale for p in power]


def rendered(osc_render, colour, folder):
    path = os.path.join(folder, colour + ".wav")
    subprocess.run([osc_render, "--shape", "noise", "--noise_color", colour, "--freq", "24000", "--rate",
                    str(RATE), "--frames", str(FRAMES), "--out", path], check=True)
    return left_channel(path)


def octave_bands(power):
    """The power of each octave from 20 Hz to 20480 Hz, in dB."""
    bands = []
    low = 20.0
    while low * 2 <= 20480.0 + 1e-9:
        total = sum(p for k, p in enumerate(power) if low <= k * RATE / WINDOW < 2 * low)
        bands.append(10 * math.log10(total))
        low *= 2
    return bands


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    osc_render = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(REPO, "docs", "pictures")
    png = os.path.join(out, "noise-colors.png")
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        script = png_preamble(png, (720, 420)) + [
            'set title "{/:Bold=11 The noise\'s colours}\\n{/=9 a note of each at 24000 Hz (every frame a draw), '
            '48000 frames a second; dashed: the colour\'s slope}"',
            "set logscale x 2",
            "set xrange [20:20480]",
            "set xtics (\"20\" 20, \"40\" 40, \"80\" 80, \"160\" 160, \"320\" 320, \"640\" 640, \"1.3k\" 1280, "
            "\"2.6k\" 2560, \"5.1k\" 5120, \"10k\" 10240, \"20k\" 20480)",
            'set xlabel "Hz"',
            'set ylabel "dB (power density)"',
            "set yrange [-100:-20]",
            "set key top right",
        ]
        plots = []
        for name, slope, colour in COLOURS:
            samples = rendered(osc_render, name, folder)
            power = spectrum(samples)
            bands = octave_bands(power)
            fit = [b - (slope + 10 * math.log10(2)) * i for i, b in enumerate(bands)]
            mean = sum(fit) / len(fit)
            rows.append((name, [f - mean for f in fit]))
            data = os.path.join(folder, name + ".dat")
            with open(data, "w") as f:
                # Sixth-octave means, so that the curve reads as a line.
                low = 20.0 / 2 ** (1 / 12)
                while low < 20480:
                    high = low * 2 ** (1 / 6)
                    inside = [p for k, p in enumerate(power) if low <= k * RATE / WINDOW < high]
                    if inside:
                        f.write("%g %g\n" % (math.sqrt(low * high), 10 * math.log10(sum(inside) / len(inside))))
                    low = high
            # The slope through the density at 1 kHz.
            at = [p for k, p in enumerate(power) if 891 <= k * RATE / WINDOW < 1122]
            level = 10 * math.log10(sum(at) / len(at))
            plots.append("%s using 1:2 with lines linewidth 2 linecolor rgb \"%s\" title \"%s\"" %
                         (gnuplot_string(data), colour, name))
            plots.append("%g + %g * log(x / 1000) / log(2) with lines dashtype 2 linecolor rgb \"%s\" notitle" %
                         (level, slope, colour))
        script.append("plot " + ", \\\n     ".join(plots))
        subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)
    print("| octave from | " + " | ".join(name for name, _ in rows) + " |")
    print("|---:|" + "---:|" * len(rows))
    for i in range(len(rows[0][1])):
        low = 20 * 2 ** i
        print("| %s Hz | " % low + " | ".join(("%+.2f" % r[1][i]).replace("-", "\u2212") for r in rows) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
