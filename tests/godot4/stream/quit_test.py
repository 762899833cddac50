#!/usr/bin/env python3
"""Quitting while AudioStreamOsc players play ends as cleanly as quitting
while the engine's own AudioStreamGenerator players play.

    quit_test.py --library LIBOSC --engine NAME [--work DIR]

quit.gd runs in the headless engine (--verbose, which names each
instance leaked at exit): four times with AudioStreamOsc streams, then
with AudioStreamGenerator ones. 4.6.3 keeps the playback of a player still
playing as it quits, and reports it leaked, for either stream (how many of
the sixteen depends on where the audio thread stands). The test passes when
both runs exit with 0 and print their line, our run prints no error line
but the engine's leak warning and those the generator run prints too, and
it leaks no more instances than there are players: the playbacks, nothing
of the streams or the library's.
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))

import godot_engine  # noqa: E402

SCRIPT = "res://quit.gd"
PLAYERS = 16
PASSED = "quit test: quitting while 16 players play"
# How many times our quit runs; the engine's generator runs once.
OUR_RUNS = 4


def run(engine, library, work, *args):
    session = godot_engine.Session(work, library, name="Osc quit test", files=[os.path.join(HERE, "quit.gd")],
                                   arch=engine.arch, generation=4)
    result = session.script(engine, SCRIPT, "--verbose", *(["--"] + list(args) if args else []), timeout=120)
    problem = result.problem()
    if problem:
        raise godot_engine.Problem("%s\n%s" % (problem, result.output()))
    if PASSED not in result.stdout.splitlines():
        raise godot_engine.Problem("no %r line\n%s" % (PASSED, result.output()))
    leaked = [line for line in result.stdout.splitlines() if line.startswith("Leaked instance:")]
    return godot_engine.error_lines(result.stderr, generation=4), leaked, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--engine", default="4.6.3")
    parser.add_argument("--work")
    args = parser.parse_args()
    engine = godot_engine.engine(args.engine, label="quit test on %s" % args.engine)
    with tempfile.TemporaryDirectory(prefix="osc-quit-") as temporary:
        work = args.work or temporary
        try:
            # Where the audio thread stands as the game quits differs from
            # run to run (a playback may be mixed for the first time after
            # the library is deinitialized): ours runs several times.
            ours, our_leaks, our_run = [], [], None
            for attempt in range(OUR_RUNS):
                lines, leaks, our_run = run(engine, os.path.abspath(args.library),
                                            os.path.join(work, "osc-%d" % attempt))
                ours += [line for line in lines if line not in ours]
                if len(leaks) > len(our_leaks):
                    our_leaks = leaks
            theirs, their_leaks, _ = run(engine, os.path.abspath(args.library), os.path.join(work, "generator"),
                                         "generator")
        except godot_engine.Problem as problem:
            print("FAILED: %s" % problem, file=sys.stderr)
            return 1
    print("AudioStreamOsc: %d error line(s), %d leaked instance(s)" % (len(ours), len(our_leaks)))
    print("AudioStreamGenerator: %d error line(s), %d leaked instance(s)" % (len(theirs), len(their_leaks)))
    for line in our_leaks + their_leaks:
        print("  " + line)
    unexplained = [line for line in ours if line not in theirs and godot_engine.LEAK not in line]
    if unexplained or len(our_leaks) > PLAYERS:
        print("FAILED: quitting while AudioStreamOsc players play ends otherwise than with "
              "AudioStreamGenerator's\n  ours:   %r\n  theirs: %r\n%s" % (ours, theirs, our_run.output()),
              file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
