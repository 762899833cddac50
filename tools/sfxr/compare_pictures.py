#!/usr/bin/env python3
"""Draws jsfxr's render of a sound against Osc's import of it (docs/sfxr.md).

    tools/sfxr/compare_pictures.py FIXTURE OSC_MEASURES [OUT_FOLDER] [--sound NAME ...]

FIXTURE holds the measures of jsfxr's renders (tests/voice/sfxr_references.txt,
written by sfxr-measure FOLDER); OSC_MEASURES the same measures of Osc's notes
of its sounds, as `sfxr-measure --osc FIXTURE` writes them ("-" reads them
from standard input). OUT_FOLDER is where the pictures go (default:
docs/pictures of this repository), drawn by gnuplot with DejaVu Sans as
tools/wave_pictures.py draws its own (./run installs both):

sfxr-NAME.png  one a sound, two panels: its level every 10 ms, jsfxr's and
               Osc's as two lines; and its pitch every 20 ms, a point
               wherever one shows.

For each picture the tool prints its Markdown image line, the alt text
holding the figures of the two renders: the length of each; how far Osc's
level is from jsfxr's over the windows within 40 dB of jsfxr's loudest (the
median and the worst); and how far its pitch is, the median in cents, over
the windows where both show one, jsfxr's level is within 30 dB of its
loudest and its pitch moves steadily (as tests/voice/sfxr_reference_test.cpp
reads them; the test reads a noise's level, and a tone's under 200 Hz, over
50 ms).

To draw them again (after a change of the mapping in src/voice/sfxr.cpp):

    BUILD/tools/sfxr-measure --osc tests/voice/sfxr_references.txt |
        python3 tools/sfxr/compare_pictures.py tests/voice/sfxr_references.txt -
"""
import argparse
import math
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, TOOLS)
from wave_pictures import Failure, gnuplot, gnuplot_string, plain, png_preamble  # noqa: E402

REPO = os.path.dirname(TOOLS)
RATE = 44100
LEVEL_S = 0.010
PITCH_S = 0.020
# The windows the figures count, as the reference test reads them.
LOUD_DB = 40.0
PITCHED_DB = 30.0
# One of each kind that shows the range: a pick-up's jump, a laser's fall,
# an explosion's noise, a power-up's repeats, a jump's rise, and a plain
# tone through a low-pass.
SOUNDS = ["pickupCoin-1", "laserShoot-2", "explosion-3", "powerUp-1", "jump-1", "tone-low-pass"]
SIZE = (900, 500)
JSFXR_COLOUR = "#7a7a7a"
OSC_COLOUR = "#1f6fb4"
# The level panel's floor, below jsfxr's loudest.
LEVEL_SPAN_DB = 60.0


class Sound:
    """One sound's measures, as a fixture block holds them."""

    def __init__(self, name):
        self.name = name
        self.text = ""
        self.frames = None
        self.level = []
        self.pitch = []
        self.bands = []

    @property
    def seconds(self):
        return self.frames / RATE


def read_measures(lines, where):
    """The sounds of a fixture's LINES, by name, in their order."""
    sounds = {}
    current = None
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "sound":
            current = sounds[rest] = Sound(rest)
        elif current is None:
            raise Failure("%s:%d: %r before any sound" % (where, number, word))
        elif word == "text":
            current.text = rest
        elif word == "frames":
            current.frames = int(rest)
        elif word in ("level", "pitch", "bands"):
            setattr(current, word, [float(v) for v in rest.split()])
        else:
            raise Failure("%s:%d: an unknown line %r" % (where, number, word))
    for sound in sounds.values():
        if sound.frames is None:
            raise Failure("%s: %s has no frames line" % (where, sound.name))
    return sounds


def load(path):
    if path == "-":
        return read_measures(sys.stdin.readlines(), "standard input")
    with open(path, encoding="utf-8") as f:
        return read_measures(f.readlines(), path)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else 0.5 * (ordered[middle - 1] + ordered[middle])


def steady(pitch, i):
    """Whether jsfxr's pitch in window I moves steadily: within 15 cents of
    its neighbours' mean, as a held pitch or a sweep does (a window with a
    jump in it shows something between the two pitches)."""
    if i == 0 or i + 1 >= len(pitch) or pitch[i - 1] <= 0.0 or pitch[i + 1] <= 0.0:
        return False
    return abs(1200.0 * math.log2(pitch[i] / math.sqrt(pitch[i - 1] * pitch[i + 1]))) <= 15.0


class Figures:
    """How Osc's measures of a sound differ from jsfxr's."""

    def __init__(self, want, got):
        loudest = max(want.level) if want.level else 0.0
        self.level = [abs(g - w) for w, g in zip(want.level, got.level) if w >= loudest - LOUD_DB]
        self.cents = []
        for i, (w, g) in enumerate(zip(want.pitch, got.pitch)):
            level_at = 2 * i
            if w <= 0.0 or g <= 0.0 or level_at >= len(want.level) or want.level[level_at] < loudest - PITCHED_DB:
                continue
            if not steady(want.pitch, i):
                continue
            self.cents.append(abs(1200.0 * math.log2(g / w)))

    def level_text(self):
        if not self.level:
            return "no loud window to compare levels over"
        return "level %.1f dB from jsfxr's at the median, %.1f dB at worst (%d loud windows of 10 ms)" % (
            median(self.level), max(self.level), len(self.level))

    def pitch_text(self):
        if not self.cents:
            return "no window where both show a pitch"
        return "pitch %.0f cents from jsfxr's at the median (%d windows of 20 ms where both show one)" % (
            median(self.cents), len(self.cents))


def length_text(want, got):
    return "jsfxr's render %.0f ms long, Osc's %.0f ms" % (1000.0 * want.seconds, 1000.0 * got.seconds)


def alt_text(want, got, figures):
    return "%s, jsfxr against Osc: %s; %s; %s" % (
        want.name, length_text(want, got), figures.level_text(), figures.pitch_text())


def time_tics(seconds):
    step = next((s for s in (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0) if seconds / s <= 8.0), 5.0)
    return "set xtics 0,%g" % step


def write_data(sound, f):
    """Two index blocks of SOUND: its level, then its pitch where one shows
    (a point far below the panel where none does, so no block is empty)."""
    for i, db in enumerate(sound.level):
        f.write("%.4f %.1f\n" % ((i + 0.5) * LEVEL_S, db))
    if not sound.level:
        f.write("0 -1000\n")
    f.write("\n\n")
    shown = [(i, hz) for i, hz in enumerate(sound.pitch) if hz > 0.0]
    for i, hz in shown:
        f.write("%.4f %.1f\n" % ((i + 0.5) * PITCH_S, hz))
    if not shown:
        f.write("0 0.001\n")
    f.write("\n\n")


def pitch_range(want, got):
    """The pitch panel's range, a log scale over the pitches shown."""
    shown = [hz for hz in want.pitch + got.pitch if hz > 0.0]
    if not shown:
        return 40.0, 4000.0
    return min(shown) / 1.12, max(shown) * 1.12


def tic_text(value):
    return ("%gk" % (value / 1000.0)) if value >= 1000 else "%g" % value


def log_tics(low, high):
    """Tics for a log scale from LOW to HIGH: the 1-2-5 steps of each
    decade, or finer ones where that gives fewer than three, or evenly
    spaced ones over a range too narrow for either."""
    for steps in ((1, 2, 5), (1, 1.5, 2, 3, 5, 7)):
        tics = [step * 10.0 ** decade for decade in range(0, 6) for step in steps]
        tics = [t for t in tics if low <= t <= high]
        if len(tics) >= 3:
            break
    else:
        span = (high - low) / 5.0
        unit = 10.0 ** math.floor(math.log10(span))
        step = next(m * unit for m in (1, 2, 5, 10) if m * unit >= span)
        tics = [step * k for k in range(int(math.ceil(low / step)), int(math.floor(high / step)) + 1)]
    return "set ytics (%s)" % ", ".join('"%s" %g' % (tic_text(t), t) for t in tics)


def script(want, got, figures, data, png):
    longest = max(want.seconds, got.seconds)
    loudest = max(want.level + got.level + [-100.0])
    top = 5.0 * math.ceil((loudest + 3.0) / 5.0)
    low, high = pitch_range(want, got)
    title = "{/:Bold=13 %s: jsfxr's render and Osc's import of it}\n{/=9.5 %s; %s}\n{/=9.5 %s}" % (
        plain(want.name), plain(length_text(want, got)), plain(figures.pitch_text()), plain(figures.level_text()))
    quoted = gnuplot_string(data)
    lines = png_preamble(png, SIZE) + [
        'set style line 1 linecolor rgb "%s" linewidth 3 pointtype 6 pointsize 1.3' % JSFXR_COLOUR,
        'set style line 2 linecolor rgb "%s" linewidth 1 pointtype 7 pointsize 0.5' % OSC_COLOUR,
        "set xrange [0:%.4f]" % longest,
        time_tics(longest),
        "set multiplot layout 2,1 title %s margins 0.085,0.98,0.095,0.79 spacing 0,0.12" % gnuplot_string(title),
        # One key for both panels, under the title.
        "set key at screen 0.5,0.862 center center horizontal samplen 3 width 3",
        'set title "{/:Bold=10.5 level, every 10 ms}" offset 0,-0.6',
        "set yrange [%.1f:%.1f]" % (top - LEVEL_SPAN_DB, top),
        "set ytics 10",
        'set ylabel "dB of full scale"',
        "plot %s index 0 using 1:2 with linespoints linestyle 1 pointsize 0 title \"jsfxr 1.4.1\", "
        "%s index 2 using 1:2 with linespoints linestyle 2 pointsize 0 title \"Osc\"" % (quoted, quoted),
        "unset key",
        'set title "{/:Bold=10.5 pitch, every 20 ms, where one shows}" offset 0,-0.6',
        "set yrange [%.1f:%.1f]" % (low, high),
        "set logscale y",
        log_tics(low, high),
        'set ylabel "Hz"',
        'set xlabel "time (s)" offset 0,0.5',
    ] + ([] if any(hz > 0.0 for hz in want.pitch + got.pitch) else [
        'set label 1 "no pitch shows in either render" at graph 0.5,0.5 center textcolor rgb "#555555"',
    ]) + [
        "plot %s index 1 using 1:2 with points linestyle 1 linewidth 1, "
        "%s index 3 using 1:2 with points linestyle 2" % (quoted, quoted),
        "unset multiplot",
    ]
    return "\n".join(lines) + "\n"


def draw(jsfxr, osc, names, out):
    """Draws each of NAMES into OUT; returns the Markdown image lines."""
    markdown = []
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            if name not in jsfxr:
                raise Failure("the fixture has no sound %s" % name)
            if name not in osc:
                raise Failure("Osc's measures have no sound %s" % name)
            want, got = jsfxr[name], osc[name]
            if got.text != want.text:
                raise Failure("%s: Osc's measures are of another text than the fixture's" % name)
            figures = Figures(want, got)
            data = os.path.join(folder, name + ".dat")
            with open(data, "w", encoding="utf-8") as f:
                write_data(want, f)
                write_data(got, f)
            png = "sfxr-%s.png" % name
            gnuplot(script(want, got, figures, data, os.path.join(out, png)), os.path.join(out, png))
            markdown.append("![%s](pictures/%s)" % (alt_text(want, got, figures), png))
    return markdown


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fixture", help="jsfxr's measures (tests/voice/sfxr_references.txt)")
    parser.add_argument("osc", help="Osc's measures, from sfxr-measure --osc FIXTURE ('-': standard input)")
    parser.add_argument("out", nargs="?", default=os.path.join(REPO, "docs", "pictures"),
                        help="the folder to write the pictures to (default docs/pictures)")
    parser.add_argument("--sound", action="append", help="a sound to draw (default: %s)" % ", ".join(SOUNDS))
    args = parser.parse_args(argv)
    if shutil.which("gnuplot") is None:
        print("compare_pictures: gnuplot is not installed (./run installs gnuplot-nox)", file=sys.stderr)
        return 1
    try:
        jsfxr, osc = load(args.fixture), load(args.osc)
        os.makedirs(args.out, exist_ok=True)
        print("\n\n".join(draw(jsfxr, osc, args.sound or SOUNDS, args.out)))
    except (Failure, OSError, ValueError) as error:
        print("compare_pictures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
