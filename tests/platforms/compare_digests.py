#!/usr/bin/env python3
"""Sets the digest grids of several builds side by side (digest_test.cpp
writes them to BUILD/tests/platforms/digest).

    compare_digests.py BUILD_DIR...     e.g. build build-arm64 build-windows

Prints one line per shape with each target's digest, and for every target
whose sine differs from the first build's, how many sine frames differ and
by how many ulps. Exits 1 if square, triangle or sawtooth differ anywhere,
or the sine differs between two Linux targets (both glibc); a Windows sine
may differ (mingw's sinf). The cycle mode's shapes (cycle-sine and so on,
whose sine is the core's own, and band-limited-sine and so on) and the noise must be the same everywhere. A build without the digest files (its
digest_test has not run) is skipped (exit status 77), except under CI=true,
where it fails.
"""

import os
import struct
import sys
from collections import Counter

SHAPES = ["sine", "square", "triangle", "sawtooth"]
CYCLE_SHAPES = ["cycle-" + shape for shape in SHAPES] + ["band-limited-" + shape for shape in SHAPES]
NOISE = ["noise"]
DIGEST_FILES = ("digests.txt", "cycle-digests.txt", "noise-digests.txt")


def read_build(build):
    folder = os.path.join(build, "tests", "platforms", "digest")
    digests = {}
    for name in DIGEST_FILES:
        with open(os.path.join(folder, name)) as f:
            for line in f:
                shape, digest = line.split()
                digests[shape] = digest
    with open(os.path.join(folder, "sine.f32"), "rb") as f:
        data = f.read()
    sine = struct.unpack(f"<{len(data) // 4}I", data)
    return digests.pop("target"), digests, sine


def ordered(bits):
    """A float's bits as an integer in the order of the values (NaN aside)."""
    return bits if bits < 0x80000000 else 0x80000000 - bits


def ulps(a, b):
    return abs(ordered(a) - ordered(b))


def main(builds):
    if len(builds) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    absent = [b for b in builds
              if not all(os.path.isfile(os.path.join(b, "tests", "platforms", "digest", name))
                         for name in DIGEST_FILES)]
    if absent:
        print(f"no digests in {', '.join(absent)} (run digest_test in each build first)")
        return 1 if os.environ.get("CI") == "true" else 77
    results = [read_build(b) for b in builds]
    faults = []
    width = max(len(t) for t, _, _ in results)
    for shape in SHAPES + CYCLE_SHAPES + NOISE:
        line = "  ".join(f"{t}={d[shape]}" for t, d, _ in results)
        same = len({d[shape] for _, d, _ in results}) == 1
        print(f"{shape:22} {'same' if same else 'DIFFERENT':9} {line}")
        if shape != "sine" and not same:
            faults.append(f"{shape} differs between the targets")
    first_target, _, first_sine = results[0]
    for target, digests, sine in results[1:]:
        if len(sine) != len(first_sine):
            faults.append(f"{target} wrote {len(sine)} sine frames, {first_target} {len(first_sine)}")
            continue
        spread = Counter(ulps(a, b) for a, b in zip(first_sine, sine) if a != b)
        differing = sum(spread.values())
        detail = ", ".join(f"{n} by {u} ulp" for u, n in sorted(spread.items())) or "none"
        print(f"sine {target:{width}} against {first_target}: {differing} of {len(sine)} frames differ "
              f"({100.0 * differing / len(sine):.2f}%): {detail}")
        if differing and target.startswith("linux") and first_target.startswith("linux"):
            faults.append(f"the sine of {target} differs from {first_target}'s (both glibc)")
    for fault in faults:
        print(f"FAULT: {fault}")
    print(f"digests compared across {len(results)} targets: {'FAILED' if faults else 'passed'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
