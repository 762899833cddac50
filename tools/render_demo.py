#!/usr/bin/env python3
"""Renders the demo with the headless engine (tools/render_demo.sh calls it).

    tools/render_demo.sh [--engine NAME] BUILD_DIR [LIBRARY]

writes, for a Godot 3 engine into BUILD_DIR/demo-godot3/ (the demo demo-godot3/), for a
Godot 4 engine into BUILD_DIR/demo-godot4/ (the demo demo-godot4/):
  osc-demo.wav   what the engine mixed while the demo played its phrase
                 (16-bit PCM stereo, 44100 Hz), the Godot 4 demo's in the
                 step rule, as the Godot 3 demo plays it
  osc-demo.png   a short stretch of each shape at two bend factors, drawn
                 by gnuplot
and for Godot 4, the demo's sound board into BUILD_DIR/demo-godot4/sounds/:
  sound-NAME.png, sound-board.png
                 each sound's note as the engine played it from its .tres,
                 drawn by tools/sound_pictures.py (the pictures of
                 docs/sound-effects.md)
  tables.md      the tables it prints (those of docs/sound-effects.md)
then prints one "wrote PATH" line per file and a one-line summary of the
recording. LIBRARY is the libosc.so to use (default: the one BUILD_DIR
makes for the engine's generation, the osc or the osc_godot4 target). NAME
is the engine, as tools/engines.py names it (default 3.2.3, this machine's
godot3-server; 4.6.3 for Godot 4). Needs the engine and gnuplot; `./run
demo` (or `./run demo godot4`) installs them and builds the library first.

The demo runs from a copy in OUT/work/project (the demo without its addons
link, plus the addon of the engine's generation as addons/osc and LIBRARY),
with a HOME of its own (tools/godot_engine.py); the engine's output
(engine.out, engine.err) and the render's data files (data/) stay in
OUT/work/.
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import godot_engine  # noqa: E402
import sound_pictures  # noqa: E402

TIMEOUT = 300.0
# The mode the Godot 4 demo's phrase is rendered in (render.gd's
# --osc-demo-mode): the step rule, the Godot 3 demo's sound.
PHRASE_MODE = "step"


class Failure(Exception):
    pass


def out_folder(build, generation):
    """Where the render of the demo of the engine GENERATION goes."""
    return os.path.join(build, os.path.basename(godot_engine.DEMOS[generation]))


def sounds_folder(out):
    """Where the render of the Godot 4 demo in OUT puts the sound board's
    pictures."""
    return os.path.join(out, "sounds")


def draw_sounds(data, out):
    """The sound board's pictures and tables from the render's DATA, into
    sounds_folder(OUT); returns the paths written."""
    folder = sounds_folder(out)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        sounds = sound_pictures.load(data)
        written = sound_pictures.draw(sounds, folder)
    except (sound_pictures.Failure, ValueError, KeyError) as error:
        raise Failure("the sound board's pictures: %s" % error)
    tables = os.path.join(folder, "tables.md")
    with open(tables, "w", encoding="utf-8") as f:
        f.write(sound_pictures.tables(sounds))
    return written + [tables]


def render(build, library, name):
    engine = godot_engine.engine(name, required=True, label="render_demo")
    generation = engine.major
    if library is None:
        library = godot_engine.built_library(build, generation)
    if not os.path.isfile(library):
        raise Failure("no library at %s: build first (cmake --build %s)" % (library, build))
    if shutil.which("gnuplot") is None:
        raise Failure("gnuplot is not installed (./run demo installs it)")
    out = out_folder(build, generation)
    work = os.path.join(out, "work")
    wav = os.path.join(out, "osc-demo.wav")
    png = os.path.join(out, "osc-demo.png")
    for path in (wav, png):
        if os.path.exists(path):
            os.remove(path)
    shutil.rmtree(sounds_folder(out), ignore_errors=True)
    session = godot_engine.Session(work, library, source=godot_engine.DEMOS[generation],
                                   arch=engine.arch, generation=generation)
    data = os.path.join(work, "data")
    os.makedirs(data)
    arguments = ["--osc-demo-out=" + data]
    if generation >= 4:
        # The Godot 4 demo plays the cycle mode; its phrase in the step rule
        # is the Godot 3 demo's, frame for frame, and the two recordings are
        # compared (tests/demo/same_recording.py).
        arguments.append("--osc-demo-mode=" + PHRASE_MODE)
    result = session.script(engine, "res://render.gd", *arguments,
                            timeout=TIMEOUT, logs=os.path.join(work, "engine"))

    def tail(text):
        return "\n".join(text.splitlines()[-40:])

    def engine_failure(what):
        return Failure("%s\n--- engine stdout (%s/engine.out)\n%s\n--- engine stderr (%s/engine.err)\n%s"
                       % (what, work, tail(result.stdout), work, tail(result.stderr)))

    if any(isinstance(item, godot_engine.Report) and godot_engine.ours(item, generation)
           for item in godot_engine.read_stderr(result.stderr)):
        raise engine_failure("the library reported errors")
    # A script that does not load leaves the exit status at 0: the last line
    # tells that the render ran to its end.
    lines = result.stdout.splitlines()
    if result.problem() or not lines or lines[-1] != "render: done":
        raise engine_failure("the headless demo failed (%s)" % (result.problem() or "no \"render: done\""))

    shutil.copyfile(os.path.join(data, "osc-demo.wav"), wav)
    with open(os.path.join(data, "info.json"), encoding="utf-8") as f:
        rate = int(json.load(f)["mix_rate"])
    plot = subprocess.run(
        ["gnuplot", "-e", "data='%s'; out='%s'; rate='%d'" % (os.path.join(data, "shapes.dat"), png, rate),
         os.path.join(HERE, "demo", "plot.gp")],
        stdin=subprocess.DEVNULL, capture_output=True, text=True)
    with open(os.path.join(work, "gnuplot.err"), "w", encoding="utf-8") as f:
        f.write(plot.stderr)
    if plot.returncode != 0:
        raise Failure("gnuplot failed:\n" + plot.stderr)
    if not os.path.isfile(png) or os.path.getsize(png) == 0:
        raise Failure("gnuplot wrote no picture")

    written = [wav, png]
    if generation >= 4:
        written += draw_sounds(data, out)
    for path in written:
        print("wrote %s" % path)
    sys.stdout.flush()
    return subprocess.run([sys.executable, os.path.join(HERE, "demo", "wav_summary.py"), wav]).returncode


def main(argv):
    name = godot_engine.DEFAULT_ENGINE
    if len(argv) >= 2 and argv[0] == "--engine":
        name, argv = argv[1], argv[2:]
    if len(argv) not in (1, 2):
        print("usage: tools/render_demo.sh [--engine NAME] BUILD_DIR [LIBRARY]", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[0])
    try:
        return render(build, os.path.abspath(argv[1]) if len(argv) == 2 else None, name)
    except (Failure, godot_engine.Problem, OSError) as error:
        print("render_demo: %s" % error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
