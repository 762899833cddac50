"""Parameter sets for the engine's frames, checked against osc_reference.py.

cases() gives (name, operations) pairs; run_engine_test.py --reference-cases
runs each through the float model and writes the expected blocks for
res://reference.gd. Arguments are the engine's doubles: values that are not
floats (440.1, 1e300) are narrowed by the library and by the model alike.
"""

import itertools
import math

NAN = math.nan
INF = math.inf

SHAPES = ["sine", "square", "triangle", "sawtooth"]


def grid():
    """Every shape at several rates, frequencies and bend factors, in two
    blocks of different lengths."""
    rates = [48000.0, 44100.0, 8.0]
    frequencies = [440.0, 440.1, -440.0, 3.0, 0.0, 19999.5]
    bends = [0.5, 0.0, 1.0, 0.25, 1.5, -0.5, NAN, INF]
    for shape, rate, frequency, bend in itertools.product(SHAPES, rates, frequencies, bends):
        name = "%s, rate %r, frequency %r, bend %r" % (shape, rate, frequency, bend)
        yield name, [["set_sample_rate", rate], [shape],
                     ["frames", frequency, 37, bend], ["frames", frequency, 27, bend]]


def degenerate():
    """Rates and frequencies at and beyond the ends of the float range."""
    rows = [
        # rate, frequency, bend
        (0.0, 3.0, 0.5),
        (-0.0, 3.0, 0.5),
        (0.0, 0.0, 0.5),
        (NAN, 440.0, 0.5),
        (INF, 440.0, 0.5),
        (1e300, 3e38, 0.5),     # the rate narrows to infinity: increment 0
        (3.4e38, 3e38, 0.5),    # a finite rate: the phase moves
        (-44100.0, 440.0, 0.5),
        (-8.0, -3.0, 0.0),
        (0.1, 0.0375, 0.5),     # the float nearest 0.1
        (1e-45, 1e-45, 0.5),    # denormals
        (48000.0, INF, 0.5),
        (48000.0, -INF, 0.5),
        (48000.0, NAN, 0.5),
        (48000.0, 1e30, 0.5),
        (48000.0, 1e-30, 0.5),
        (48000.0, 47999.0, 0.5),
        (48000.0, 48000.0, 0.5),
        (48000.0, 96001.0, 1.5),
        (8.0, 3.0, 1e300),      # the bend narrows to infinity
        (8.0, 3.0, -1e300),
        (8.0, 3.0, 0.1875),     # the bend equals a phase on the way
    ]
    for rate, frequency, bend in rows:
        for shape in SHAPES:
            name = "%s, rate %r, frequency %r, bend %r" % (shape, rate, frequency, bend)
            yield name, [["set_sample_rate", rate], [shape], ["frames", frequency, 24, bend]]


def streams():
    """Long runs, uneven splits, and settings changed between blocks."""
    yield "sine, 440 Hz, 4096 frames", [["frames", 440.0, 4096, 0.5]]
    yield "sine, 440 Hz, 4096 frames in uneven blocks", [
        ["frames", 440.0, n, 0.5] for n in (1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233,
                                            377, 610, 987, 1597, 0, -3, 1)]
    yield "triangle, 1000 Hz at 44100, 2000 frames of 1", [
        ["set_sample_rate", 44100.0], ["triangle"]] + [["frames", 1000.0, 1, 0.3]] * 2000
    yield "every shape in turn, 64 frames each", [["set_sample_rate", 22050.0]] + [
        op for shape in SHAPES * 3 for op in ([shape], ["frames", 261.63, 64, 0.6])]
    yield "the rate changed between blocks", [["sawtooth"]] + [
        op for rate in (48000.0, 8.0, 96000.0, 0.5, 48000.0)
        for op in (["set_sample_rate", rate], ["frames", 220.0, 50, 0.5])]
    yield "frequency and bend changed between blocks", [["square"]] + [
        ["frames", f, 40, b] for f, b in ((440.0, 0.5), (-880.0, 0.9), (55.0, 0.0),
                                          (7040.0, 2.0), (440.0, NAN))]
    yield "rate 0 poisons the phase for good", [
        ["set_sample_rate", 0.0], ["sawtooth"], ["frames", 3.0, 3, 0.5],
        ["set_sample_rate", 8.0], ["frames", 3.0, 5, 0.5], ["square"], ["frames", 3.0, 5, 0.5]]
    yield "a negative increment, long", [
        ["set_sample_rate", 8.0], ["sawtooth"], ["frames", -3.0, 200, 0.0]]


def cases():
    return list(grid()) + list(degenerate()) + list(streams())
