#!/usr/bin/env python3
"""Screenshots of the sound designer's bench in the real Godot 4 editor.

    python3 tools/bench_screenshots.py [--build BUILD_DIR] [--engine NAME] [--out docs/pictures]

Runs the bench test's probe (tests/addon/run_addon_test.py bench: the
editor under Xvfb, the addon's plugin enabled, every button pressed) with
this build's Godot 4 library, and keeps what it saw of the inspector dock
at each step as OUT/bench-*.png: the bench on a .tres after the
generators, with locks, after Copy code (what the code cannot carry), after
a bad paste, and in a scene's player's inspector, its stream unfolded. The probe's checks must pass, as in
the test. Needs Xvfb and the engine (python3 tools/engines.py fetch 4.6.3).
"""
import argparse
import glob
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "addon"))
import godot_engine  # noqa: E402
import run_addon_test  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="the build folder whose Godot 4 library the editor loads")
    parser.add_argument("--engine", default="4.6.3", help="the engine, by its tools/engines.py name")
    parser.add_argument("--out", default=os.path.join(REPO, "docs", "pictures"), help="where the PNGs go")
    args = parser.parse_args()
    engine = godot_engine.engine(args.engine, label="bench screenshots", required=True)
    build = os.path.abspath(args.build)
    library = godot_engine.built_library(build, 4)
    work = os.path.join(build, "bench-screenshots")
    shots = os.path.join(work, "shots")
    try:
        session_work = os.path.join(work, "run")
        os.makedirs(shots, exist_ok=True)
        for old in glob.glob(os.path.join(shots, "*.png")):
            os.remove(old)
        run, expected = run_addon_test.run_bench(library, session_work, engine, shots=shots)
        run_addon_test.check_run("the bench probe", run, "editor test: passed", generation=4,
                                 accept=expected)
    except (run_addon_test.Failure, godot_engine.Problem) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    made = sorted(glob.glob(os.path.join(shots, "bench-*.png")))
    if not made:
        print("FAILED: the probe saved no screenshot", file=sys.stderr)
        return 1
    for path in made:
        shutil.copyfile(path, os.path.join(args.out, os.path.basename(path)))
        print("%s (%d bytes)" % (os.path.join(args.out, os.path.basename(path)), os.path.getsize(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
