#!/usr/bin/env python3
"""Draws the spectrum picture of docs/sound.md's "Band-limited edges": the
spectrum of a 3520 Hz square of the cycle mode at 48000 frames a second,
naive and band-limited, from the frames of a stream's note.

    tools/spectrum_picture.py OSC_RENDER [OUT_FOLDER]

OSC_RENDER is the built osc-render (build/tools/osc-render); OUT_FOLDER is
where band-limited-square.png goes (default: docs/pictures of this
repository). Each spectrum is of 16384 frames after the first 1024 of an
endless note at a gain of 0.5 (so that the voice's limit never touches the
band-limited edges' ripple, up to 1.16), under a four-term Blackman-Harris
window, in dB under the fundamental, drawn by gnuplot as the other pictures
are. The tool prints the strongest alias of each, the figure the caption
gives.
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
FREQUENCY = 3520.0
SKIP = 1024
SIZE = 16384


def render(tool, folder, band_limited):
    path = os.path.join(folder, "square.wav")
    subprocess.run([tool, "--shape", "square", "--mode", "cycle", "--rate", str(RATE), "--freq", repr(FREQUENCY),
                    "--gain", "0.5", "--band_limited", "true" if band_limited else "false",
                    "--frames", str(SKIP + SIZE), "--out", path], check=True, stdin=subprocess.DEVNULL)
    return list(left_channel(path))[SKIP:]




def spectrum_db(samples):
    """Each bin's level in dB under the strongest (the fundamental's)."""
    n = len(samples)
    windowed = []
    for i, x in enumerate(samples):
        t = 2.0 * math.pi * i / n
        w = 0.35875 - 0.48829 * math.cos(t) + 0.14128 * math.cos(2 * t) - 0.01168 * math.cos(3 * t)
        windowed.append(complex(x * w))
    bins = [abs(v) for v in fft(windowed)[: n // 2 + 1]]
    top = max(bins)
    return [20.0 * math.log10(max(b / top, 1e-12)) for b in bins]


def worst_alias(levels):
    """The strongest alias, in dB, and where: the highest bin within four of
    each harmonic's fold that lies more than nine bins from every harmonic."""
    bin_hz = RATE / ((len(levels) - 1) * 2)
    worst = (-400.0, 0.0)
    h = 2
    while h * FREQUENCY < 4 * RATE:
        at = h * FREQUENCY
        h += 1
        if at <= RATE / 2:
            continue
        folded = at % RATE
        if folded > RATE / 2:
            folded = RATE - folded
        off = folded % FREQUENCY
        if min(off, FREQUENCY - off) < 9 * bin_hz or folded < 9 * bin_hz:
            continue
        centre = int(round(folded / bin_hz))
        level = max(levels[max(centre - 4, 0):min(centre + 5, len(levels))])
        if level > worst[0]:
            worst = (level, folded)
    return worst


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().split("\n\n")[1])
    tool = sys.argv[1]
    out_folder = sys.argv[2] if len(sys.argv) == 3 else os.path.join(REPO, "docs", "pictures")
    with tempfile.TemporaryDirectory() as folder:
        spectra = []
        for band_limited in (False, True):
            levels = spectrum_db(render(tool, folder, band_limited))
            spectra.append(levels)
            level, at = worst_alias(levels)
            print("%s: the strongest alias %.1f dB under the fundamental, at %.0f Hz"
                  % ("band-limited" if band_limited else "naive", -level, at))
        data = os.path.join(folder, "spectra.dat")
        bin_hz = RATE / SIZE
        with open(data, "w") as f:
            for k in range(len(spectra[0])):
                f.write("%.3f %.2f %.2f\n" % (k * bin_hz / 1000.0, spectra[0][k], spectra[1][k]))
        script = png_preamble(os.path.join(out_folder, "band-limited-square.png"), (900, 600)) + [
            "set multiplot layout 2,1 title %s" % gnuplot_string(
                "Osc, cycle mode: a square at 3520 Hz and 48 kHz, naive and band-limited"),
            "set xrange [0:24]",
            "set yrange [-140:5]",
            "set ylabel \"dB under the fundamental\"",
            "set key top right",
            "plot %s using 1:2 with lines linecolor rgb \"#e8710a\" title \"naive (band\\\\_limited false)\""
            % gnuplot_string(data),
            "set xlabel \"kHz\"",
            "plot %s using 1:3 with lines linecolor rgb \"#1f6fb4\" title \"band-limited (band\\\\_limited true)\""
            % gnuplot_string(data),
            "unset multiplot",
        ]
        subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)


if __name__ == "__main__":
    main()
