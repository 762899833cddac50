#!/usr/bin/env python3
"""An independent model of the Osc oscillator, for checking the engine build.

Every value is an IEEE single-precision float: each arithmetic step is done
in Python's double precision and rounded to the nearest float at once
(struct.pack('<f')), which for one +, -, * or / of two floats gives exactly
the correctly rounded single-precision result. Sine and the floating
remainder come from the C maths library's own sinf and fmodf (through
ctypes), the functions the library calls.

Run directly, it checks itself against worked examples (phases and samples
written down by hand) and exits non-zero on any difference:
`python3 osc_reference.py`.
"""

import ctypes
import ctypes.util
import math
import struct
import sys

_libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
_sinf = _libm.sinf
_sinf.argtypes = [ctypes.c_float]
_sinf.restype = ctypes.c_float
_fmodf = _libm.fmodf
_fmodf.argtypes = [ctypes.c_float, ctypes.c_float]
_fmodf.restype = ctypes.c_float

NAN = math.nan
INF = math.inf


def f32(x):
    """The float nearest x (round to nearest even; too large: infinity)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(INF, x)


def bits(x):
    """The bit pattern of x as a float, as an unsigned 32-bit number."""
    return struct.unpack("<I", struct.pack("<f", f32(x)))[0]


def from_bits(u):
    return struct.unpack("<f", struct.pack("<I", u))[0]


def double_halves(x):
    """x as a double, split into its low and high 32-bit halves."""
    lo, hi = struct.unpack("<II", struct.pack("<d", x))
    return [lo, hi]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    if b == 0.0:  # Python raises here; IEEE gives an infinity or NaN
        if a == 0.0 or math.isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return f32(a / b)


def sinf(x):
    return _sinf(x)


def fmodf(x, y):
    return _fmodf(x, y)


def as_i32(n):
    """The low 32 bits of an engine integer, read as two's complement."""
    n &= 0xFFFFFFFF
    return n - (1 << 32) if n & 0x80000000 else n


TAU = f32(6.2831855)
assert bits(TAU) == 0x40C90FDB

SHAPES = ("sine", "square", "triangle", "sawtooth")


class Osc:
    def __init__(self):
        self.waveform = "sine"
        self.sample_rate = f32(48000.0)
        self.phase = 0.0

    # The selectors and the rate setter, as the script methods of the same
    # names; arguments arrive as the engine's doubles and are narrowed.
    def select(self, shape):
        assert shape in SHAPES, shape
        self.waveform = shape

    def set_sample_rate(self, rate):
        self.sample_rate = f32(rate)

    def sample(self):
        p = self.phase
        w = self.waveform
        if w == "sine":
            return sinf(mul(TAU, p))
        if w == "square":
            return -1.0 if p < 0.5 else 1.0
        if w == "triangle":
            if p < 0.5:
                return sub(mul(4.0, p), 1.0)
            return sub(mul(4.0, sub(1.0, p)), 1.0)
        return sub(mul(2.0, p), 1.0)

    def next_phase(self, frequency):
        increment = div(frequency, self.sample_rate)
        return fmodf(add(self.phase, increment), 1.0)

    def bend_phase(self, frequency, bend_factor):
        current = self.phase
        step = sub(self.next_phase(frequency), current)
        if bend_factor > self.phase:
            return mul(step, 2.0)
        return div(step, 2.0)

    def frames(self, frequency, duration, bend_factor):
        """Samples of one block (left = right); the engine's double
        arguments are narrowed to float and the integer to 32 bits."""
        frequency = f32(frequency)
        bend_factor = f32(bend_factor)
        out = []
        for _ in range(max(0, as_i32(duration))):
            out.append(self.sample())
            self.phase = add(self.phase, self.bend_phase(frequency, bend_factor))
        return out

    def phases(self, frequency, duration, bend_factor):
        """The phase at the start of each frame, then the one left after."""
        frequency = f32(frequency)
        bend_factor = f32(bend_factor)
        out = [self.phase]
        for _ in range(max(0, as_i32(duration))):
            self.phase = add(self.phase, self.bend_phase(frequency, bend_factor))
            out.append(self.phase)
        return out


def run_ops(ops):
    """Runs a list of operations on a new oscillator. Each operation is
    ["sine"] (or another shape), ["set_sample_rate", rate] or
    ["frames", frequency, duration, bend_factor]; returns the same list in
    the form the engine scripts read, with the expected samples' bits."""
    osc = Osc()
    out = []
    for op in ops:
        name = op[0]
        if name in SHAPES:
            osc.select(name)
            out.append({"op": name})
        elif name == "set_sample_rate":
            osc.set_sample_rate(op[1])
            out.append({"op": name, "rate": double_halves(op[1])})
        elif name == "frames":
            _, frequency, duration, bend = op
            block = osc.frames(frequency, duration, bend)
            out.append({
                "op": name,
                "frequency": double_halves(frequency),
                "duration": duration,
                "bend_factor": double_halves(bend),
                "expect": [bits(s) for s in block],
            })
        else:
            raise ValueError("unknown operation %r" % (op,))
    return out


# ------------------------------------------------------------------ self-test

def _same(actual, expected):
    if math.isnan(expected):
        return math.isnan(actual)
    return bits(actual) == bits(expected)


def self_test():
    failures = []

    def check(what, actual, expected):
        if len(actual) != len(expected) or not all(map(_same, actual, expected)):
            failures.append("%s:\n  got      %r\n  expected %r" % (what, actual, expected))

    # Samples at given phases, the sine column as a correctly rounded sine.
    at = [0.0, 0.125, 0.25, 0.5, 0.75, 1.0, 1.1875, -0.5, NAN]
    table = {
        "sine": [0.0, 0.70710677, 1.0, -8.742278e-08, -1.0, 1.7484555e-07, 0.9238796,
                 8.742278e-08, NAN],
        "square": [-1.0, -1.0, -1.0, 1.0, 1.0, 1.0, 1.0, -1.0, 1.0],
        "triangle": [-1.0, -0.5, 0.0, 1.0, 0.0, -1.0, -1.75, -3.0, NAN],
        "sawtooth": [-1.0, -0.75, -0.5, 0.0, 0.5, 1.0, 1.375, -2.0, NAN],
    }
    for shape, expected in table.items():
        osc = Osc()
        osc.select(shape)
        got = []
        for p in at:
            osc.phase = f32(p)
            got.append(osc.sample())
        check("samples of %s" % shape, got, [f32(e) for e in expected])

    # Rate 8, frequency 3, sawtooth: phases per frame and the one after.
    example1 = {
        0.0: [0.0, 0.1875, 0.375, 0.5625, 0.75, 0.4375, 0.625, 0.3125, 0.5, 0.6875, 0.375],
        0.5: [0.0, 0.75, 0.4375, 1.1875, 0.875, 0.5625, 0.75, 0.4375, 1.1875, 0.875, 0.5625],
        1.0: [0.0, 0.75, -0.5, 0.25, 1.0, 0.6875, -0.5625, 0.1875, 0.9375, -0.3125, 0.4375],
    }
    example1[NAN] = example1[0.0]
    for b, expected in example1.items():
        osc = Osc()
        osc.set_sample_rate(8.0)
        osc.select("sawtooth")
        check("phases, rate 8, frequency 3, bend %r" % b, osc.phases(3.0, 10, b), expected)
        osc = Osc()
        osc.set_sample_rate(8.0)
        osc.select("sawtooth")
        check("samples, rate 8, frequency 3, bend %r" % b, osc.frames(3.0, 10, b),
              [2 * p - 1 for p in expected[:-1]])
    osc = Osc()
    osc.set_sample_rate(8.0)
    osc.select("sawtooth")
    check("samples, bend 0.5", osc.frames(3.0, 10, 0.5),
          [-1.0, 0.5, -0.125, 1.375, 0.75, 0.125, 0.5, -0.125, 1.375, 0.75])

    # 440 Hz at 48000, bend 0.5.
    check("440 Hz, 4 frames", Osc().frames(440.0, 4, 0.5),
          [0.0, f32(0.11493715), f32(0.2283509), f32(0.33873793)])
    check("440 Hz, phase after 4 frames", Osc().phases(440.0, 4, 0.5)[-1:], [f32(0.07333333)])
    p = Osc().phases(440.0, 140, 0.5)
    check("440 Hz, 140 frames: frames 28, 133, 134, 135", [p[28], p[133], p[134], p[135]],
          [f32(0.5133332), f32(0.9945859), f32(0.49916923), f32(0.51750255)])
    check("440 Hz, 140 frames: step of frame 133", [sub(p[134], p[133])], [f32(-0.49541664)])
    check("440 Hz, 140 frames: step of frame 134", [sub(p[135], p[134])], [f32(0.018333316)])
    check("440 Hz, 140 frames: frames 0 to 27 below 0.5", [float(all(x < 0.5 for x in p[:28]))],
          [1.0])

    # Rate 0: the first frame from phase 0, then NaN for good.
    osc = Osc()
    osc.set_sample_rate(0.0)
    osc.select("sawtooth")
    check("rate 0", osc.frames(3.0, 3, 0.5) + [osc.phase], [-1.0, NAN, NAN, NAN])
    osc.set_sample_rate(8.0)
    check("rate 0, then 8", osc.frames(3.0, 3, 0.5), [NAN] * 3)
    osc.select("square")
    check("rate 0, then 8, square", osc.frames(3.0, 3, 0.5), [1.0] * 3)

    # A negative increment.
    osc = Osc()
    osc.set_sample_rate(8.0)
    osc.select("sawtooth")
    check("frequency -3, phases", osc.phases(-3.0, 5, 0.0)[:6],
          [0.0, -0.1875, -0.9375, 0.3125, 0.125, -0.0625])
    osc = Osc()
    osc.set_sample_rate(8.0)
    osc.select("sawtooth")
    check("frequency -3, samples", osc.frames(-3.0, 6, 0.0),
          [-1.0, -1.375, -2.875, -0.375, -0.75, -1.125])

    # Durations: the low 32 bits.
    check("durations", [float(as_i32(n)) for n in (4294967301, 2147483648, -1, 0)],
          [5.0, -2147483648.0, -1.0, 0.0])
    check("duration 4294967301 gives 5 frames", [float(len(Osc().frames(440.0, 4294967301, 0.5)))],
          [5.0])
    # The rate setter narrows: 1e300 is infinity, 0.1 the nearest float.
    osc = Osc()
    osc.set_sample_rate(1e300)
    check("rate 1e300", [osc.sample_rate], [INF])
    osc.set_sample_rate(0.1)
    check("rate 0.1", [osc.sample_rate], [from_bits(0x3DCCCCCD)])
    return failures


if __name__ == "__main__":
    problems = self_test()
    for problem in problems:
        print("FAIL", problem)
    print("osc_reference: %s" % ("%d failures" % len(problems) if problems else "all checks passed"))
    sys.exit(1 if problems else 0)
