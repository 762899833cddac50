#!/usr/bin/env python3
"""Draws the pictures of docs/sound.md from the oscillator's own frames.

    tools/wave_pictures.py OSC_RENDER [OUT_FOLDER]

OSC_RENDER is the built osc-render (build/tools/osc-render); OUT_FOLDER is
where the pictures go (default: docs/pictures of this repository). Each is
four panels, one a shape, of one cycle of the frames osc-render makes at
440 Hz and 48000 frames a second, drawn by gnuplot with DejaVu Sans (./run
installs both):

step-rule.png    the step rule at bend 0.5, each frame a dot. Its first
                 cycle from phase 0 is unlike the later ones, so the cycle
                 drawn is the first to start one second (48000 frames) in.
cycle-mode.png   the cycle mode at bend 0.5, each frame a dot: the first
                 cycle of a new oscillator (every cycle is the same).
cycle-bends.png  the cycle mode's first cycle at bend 0.1, 0.25, 0.5 and
                 0.9, one curve each.

A cycle starts at frame 0 and wherever the sawtooth falls by more than 0.5
(the phase does not depend on the shape, so the sawtooth's cycles are every
shape's). The figures of a curve, its smallest, largest and mean sample,
are those of one second of frames from the start of the cycle drawn (in
the cycle mode 440 whole cycles): the level the shape plays at and its
offset from zero. The pictures of one bend factor show them in each
panel, and for each picture the tool prints them as a Markdown table, the
tables of docs/sound.md.

gnuplot draws the same bytes from the same frames, so
tests/tools/wave_pictures_test.py draws the pictures again and compares
them, and the tables, with the committed ones.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wave_figures import left_channel  # noqa: E402

REPO = os.path.dirname(HERE)
RATE = 48000
FREQUENCY = 440.0
SHAPES = ["sine", "square", "triangle", "sawtooth"]
MODE_NAMES = {"step": "step rule", "cycle": "cycle mode"}
# One colour a bend factor: 0.5 keeps the colour of the cycle-mode picture.
BEND_COLOURS = {0.1: "#c0392b", 0.25: "#e39400", 0.5: "#1f6fb4", 0.9: "#7b3fa0"}
STEP_COLOUR = "#e8710a"


class Picture:
    """One PNG of four panels, one a shape: one cycle of each of `bends`
    (one curve a bend) in `mode`, the cycle drawn being the first to start
    at or after frame `settle`."""

    def __init__(self, name, mode, bends, settle, title, note):
        self.name = name
        self.mode = mode
        self.bends = bends
        self.settle = settle
        self.title = title
        self.note = note


PICTURES = [
    Picture("step-rule.png", "step", [0.5], RATE,
            "Osc, step rule at bend 0.5: one cycle of each shape, 440 Hz asked for",
            "frames %s, the first cycle to start one second in (the very first cycle differs); "
            "it sounds at about 452 Hz"),
    Picture("cycle-mode.png", "cycle", [0.5], 0,
            "Osc, cycle mode at bend 0.5: one cycle of each shape at 440 Hz",
            "frames %s of a new oscillator; every cycle is the same"),
    Picture("cycle-bends.png", "cycle", [0.1, 0.25, 0.5, 0.9], 0,
            "Osc, cycle mode: the bend factor b is where the wave turns",
            "frames %s of a new oscillator at 440 Hz: the first b of the cycle plays the shape's "
            "first half, the rest its second half"),
]
SIZE = (900, 600)


class Failure(Exception):
    pass


def render(tool, folder, mode, shape, bend, frames):
    path = os.path.join(folder, "render.wav")
    command = [tool, "--mode", mode, "--shape", shape, "--rate", str(RATE), "--freq", repr(FREQUENCY),
               "--bend", repr(bend), "--frames", str(frames), "--out", path]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.strip()))
    return left_channel(path)


def one_cycle(tool, folder, mode, bend, settle):
    """(first frame, frame after the last) of the cycle to draw."""
    frames = settle + 4 * int(RATE / FREQUENCY)
    saw = render(tool, folder, mode, "sawtooth", bend, frames)
    starts = [0] + [i for i in range(1, len(saw)) if saw[i] < saw[i - 1] - 0.5]
    later = [i for i in starts if i >= settle]
    if len(later) < 2:
        raise Failure("%s at bend %g: no whole cycle after frame %d" % (mode, bend, settle))
    return later[0], later[1]


def number(value):
    """A sample to three places, with a true minus sign; no -0.000."""
    text = "%+.3f" % value
    if text == "-0.000":
        text = "+0.000"
    return text.replace("-", "\u2212")


def png_preamble(png, size):
    """The first lines of a picture's gnuplot script: libgd's png terminal
    (a palette picture, a few tens of KB, where pngcairo's antialiased lines
    take a hundred) of SIZE, DejaVu Sans, into PNG; the border, tics and
    grid every picture has."""
    return [
        'set terminal png size %d,%d enhanced font "DejaVu Sans,10"' % size,
        "set output %s" % gnuplot_string(png),
        "set encoding utf8",
        'set border 3 linecolor rgb "#555555"',
        "set tics nomirror out",
        'set grid xtics ytics linetype 1 linecolor rgb "#e6e6e6" linewidth 1',
    ]


def gnuplot_string(text):
    """TEXT as a double-quoted gnuplot string."""
    text = text.replace("\\", "\\\\").replace('"', '\\"')
    return '"%s"' % text.replace("\n", "\\n")


def plain(text):
    """TEXT with the marks of gnuplot's enhanced text escaped."""
    for mark in "^_@&~{}":
        text = text.replace(mark, "\\" + mark)
    return text


def figures(cycle):
    return "min %s   max %s   mean %s" % (number(cycle.min), number(cycle.max), number(cycle.mean))


def draw(picture, cycles, data, png):
    """The gnuplot script for PICTURE, whose curves' frames are the index
    blocks of DATA in the order of CYCLES, a list of (bend, shape, Cycle)."""
    overlay = len(picture.bends) > 1
    longest = max(len(cycle.samples) for _, _, cycle in cycles)
    lines = png_preamble(png, SIZE) + [
        'set xzeroaxis linetype 1 linecolor rgb "#202020" linewidth 1',
        "set yrange [-1.2:1.2]",
        'set ytics ("\u22121" -1, "\u22120.5" -0.5, "0" 0, "0.5" 0.5, "1" 1)',
        "set xrange [0:%.6f]" % (1000.0 * longest / RATE),
        "set xtics 0,0.5",
        'set xlabel "time from the start of the cycle (ms)" offset 0,0.5',
    ]
    for style, bend in enumerate(picture.bends, 1):
        colour = STEP_COLOUR if picture.mode == "step" else BEND_COLOURS[bend]
        lines.append('set style line %d linecolor rgb "%s" linewidth 2 pointtype 7 pointsize 0.4' % (
            style, colour))
    note = picture.note % frames_drawn(cycles)
    title = "{/:Bold=13 %s}\n{/=9.5 %s}" % (plain(picture.title), plain(note))
    lines.append("set multiplot layout 2,2 title %s margins 0.065,0.985,0.07,%s spacing 0.07,0.15" % (
        gnuplot_string(title), "0.82" if overlay else "0.85"))
    for index, shape in enumerate(SHAPES):
        mine = [(i, bend, cycle) for i, (bend, name, cycle) in enumerate(cycles) if name == shape]
        if overlay:
            # One key for the picture, under its title.
            if index == 0:
                lines.append('set key at screen 0.5,0.895 center center horizontal samplen 2.5 width 1 '
                             'title "bend factor b:"')
            else:
                lines.append("unset key")
            lines.append("set title %s offset 0,-0.6" % gnuplot_string("{/:Bold=11 %s}" % shape))
            curves = ["%s index %d using 1:2 with lines linestyle %d title %s" % (
                gnuplot_string(data), i, n, gnuplot_string("%g" % bend))
                for n, (i, bend, _) in enumerate(mine, 1)]
        else:
            lines.append("unset key")
            (i, _, cycle), = mine
            lines.append("set title %s offset 0,-0.6" % gnuplot_string("{/:Bold=11 %s}\n{/=9 %s}" % (
                shape, plain("1 s of frames: " + figures(cycle)))))
            curves = ["%s index %d using 1:2 with linespoints linestyle 1" % (gnuplot_string(data), i)]
        lines.append("plot " + ", ".join(curves))
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


class Cycle:
    """One curve: the samples of the cycle drawn, `first` to `last`, and
    the figures of one second of frames from its start."""

    def __init__(self, left, first, end):
        self.samples = left[first:end]
        self.first, self.last = first, end - 1
        second = left[first:first + RATE]
        self.min = min(second)
        self.max = max(second)
        self.mean = math.fsum(second) / len(second)


def make(tool, picture, folder, out):
    cycles = []
    for bend in picture.bends:
        first, end = one_cycle(tool, folder, picture.mode, bend, picture.settle)
        for shape in SHAPES:
            left = render(tool, folder, picture.mode, shape, bend, first + RATE)
            cycles.append((bend, shape, Cycle(left, first, end)))
    data = os.path.join(folder, picture.name + ".dat")
    with open(data, "w", encoding="utf-8") as f:
        for _, _, cycle in cycles:
            for i, sample in enumerate(cycle.samples):
                f.write("%.6f %.9g\n" % (1000.0 * i / RATE, sample))
            f.write("\n\n")
    png = os.path.join(out, picture.name)
    gnuplot(draw(picture, cycles, data, png), png)
    return cycles


def gnuplot(script, png):
    """Draws PNG, a fresh file, by gnuplot's SCRIPT; a Failure if gnuplot
    says anything or writes no PNG."""
    if os.path.exists(png):
        os.remove(png)
    result = subprocess.run(["gnuplot"], input=script, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr.strip():
        raise Failure("gnuplot failed on %s:\n%s" % (os.path.basename(png), result.stderr))
    if not os.path.isfile(png):
        raise Failure("gnuplot wrote no %s" % png)


def frames_drawn(cycles):
    """The frames of the cycles drawn, "first–last", or several such
    joined by commas where the curves' cycles differ."""
    spans = []
    for _, _, cycle in cycles:
        span = "%d\u2013%d" % (cycle.first, cycle.last)
        if span not in spans:
            spans.append(span)
    return ", ".join(spans)


def table(picture, cycles):
    """The lines of the Markdown table of a picture's figures."""
    several = len(picture.bends) > 1
    rows = ["| shape |%s min | max | mean |" % (" bend |" if several else ""),
            "|---|%s---:|---:|---:|" % ("---:|" if several else "")]
    order = sorted(cycles, key=lambda c: SHAPES.index(c[1])) if several else cycles
    for bend, shape, cycle in order:
        rows.append("| %s |%s %s | %s | %s |" % (
            shape, " %g |" % bend if several else "", number(cycle.min), number(cycle.max),
            number(cycle.mean)))
    return rows


def markdown_tables(text):
    """Each run of lines of TEXT that begin with "|", joined: the tables a
    tool printed, as a doc must hold them."""
    found, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            current.append(line)
        elif current:
            found.append("\n".join(current))
            current = []
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", help="the built osc-render")
    parser.add_argument("out", nargs="?", default=os.path.join(REPO, "docs", "pictures"),
                        help="the folder to write the pictures to (default docs/pictures)")
    args = parser.parse_args(argv)
    if shutil.which("gnuplot") is None:
        print("wave_pictures: gnuplot is not installed (./run installs gnuplot-nox)", file=sys.stderr)
        return 1
    try:
        os.makedirs(args.out, exist_ok=True)
        with tempfile.TemporaryDirectory() as folder:
            for picture in PICTURES:
                cycles = make(args.tool, picture, folder, args.out)
                print("%s: %s, 440 Hz, %d frames a second; the cycle drawn is frames %s, "
                      "the figures those of %d frames from its start:\n" % (
                          picture.name, MODE_NAMES[picture.mode], RATE, frames_drawn(cycles), RATE))
                print("\n".join(table(picture, cycles)) + "\n")
    except (Failure, OSError) as error:
        print("wave_pictures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
