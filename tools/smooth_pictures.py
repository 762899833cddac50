#!/usr/bin/env python3
"""Draws the pictures of docs/sound.md's "Changes while it plays" from a
stream's real frames.

    tools/smooth_pictures.py FIGURES BEFORE [OUT_FOLDER]

FIGURES is the folder osc-smooth-figures (build/tools/osc-smooth-figures
FOLDER) wrote its frames into; BEFORE the same program's folder from a
build of an earlier release, drawn beside them (the same source, with
fill_frames for fill_gliding_frames, which that release lacks). OUT_FOLDER
is where the pictures go (default: docs/pictures of this repository):

smooth-glide.png  the pitch frame by frame (from the cycle-mode sawtooth's
                  phase) of a tween of the frequency from 220 to 880 Hz over
                  2 s, two of the tween's ticks half a second in: steps of
                  a block before, a glide now.
smooth-shape.png  the frames of a change from sine to triangle at 440 Hz
                  between two blocks: a jump before, a 5 ms crossfade now.

gnuplot (libgd's png terminal, DejaVu Sans) draws them as wave_pictures.py
draws its own.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wave_pictures import gnuplot_string, png_preamble  # noqa: E402

REPO = os.path.dirname(HERE)
SIZE = (900, 420)
BEFORE_COLOUR = "#c0392b"
NOW_COLOUR = "#1f6fb4"


def curves(before, now, columns, what):
    return "plot %s using %s with lines linestyle 1 title %s, %s using %s with lines linestyle 2 title %s" % (
        gnuplot_string(before), columns, gnuplot_string("1.3.0: " + what[0]),
        gnuplot_string(now), columns, gnuplot_string("now: " + what[1]))


def styles():
    return [
        'set style line 1 linecolor rgb "%s" linewidth 2' % BEFORE_COLOUR,
        'set style line 2 linecolor rgb "%s" linewidth 2' % NOW_COLOUR,
        "set key top left box opaque",
    ]


def glide(figures, before, png):
    return "\n".join(png_preamble(png, SIZE) + styles() + [
        'set title "{/:Bold=13 A tween of the frequency, 220 to 880 Hz over 2 s}\\n'
        '{/=9.5 its pitch frame by frame, as a playback mixes it in blocks of 512 frames at 48 kHz '
        '(the tween sets it 60 times a second)}"',
        'set xlabel "frame of the playback" offset 0,0.5',
        'set ylabel "pitch (Hz)"',
        curves(os.path.join(before, "glide.dat"), os.path.join(figures, "glide.dat"), "1:2",
               ("a step at the first block after each tick", "glides across that block")),
    ]) + "\n"


def shape(figures, before, png):
    return "\n".join(png_preamble(png, SIZE) + styles() + [
        'set title "{/:Bold=13 A change of shape from sine to triangle at 440 Hz}\\n'
        '{/=9.5 the frames about the block where the shape changes (frame 24064), 48 kHz}"',
        'set xlabel "frame of the playback" offset 0,0.5',
        "set yrange [-1.2:1.3]",
        'set xzeroaxis linetype 1 linecolor rgb "#202020" linewidth 1',
        curves(os.path.join(before, "shape.dat"), os.path.join(figures, "shape.dat"), "1:2",
               ("jumps at the change", "crossfades over 5 ms")),
    ]) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("figures")
    parser.add_argument("before")
    parser.add_argument("out", nargs="?", default=os.path.join(REPO, "docs", "pictures"))
    args = parser.parse_args()
    for name, script in (("smooth-glide.png", glide), ("smooth-shape.png", shape)):
        png = os.path.join(args.out, name)
        result = subprocess.run(["gnuplot"], input=script(args.figures, args.before, png),
                                capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit("smooth_pictures.py: gnuplot failed on %s:\n%s" % (name, result.stderr))
        print(png)


if __name__ == "__main__":
    main()
