#!/usr/bin/env python3
"""Runs one test of the demo in a real headless engine.

    run_demo_test.py render|fresh-project|controls|board --root REPO --library LIBOSC --work DIR
                     [--engine NAME]

render         tools/render_demo.sh renders the demo of the engine's
               generation (demo-godot3/, or demo-godot4/ in the step rule)
               into DIR; the recording must be the phrase, as long as the
               phrase, not silent, and every sample what the demo pushed,
               the picture drawn, and the engine's stderr must hold no
               error line. For Godot 4, the
               sound board's pictures drawn from the render
               (tools/sound_pictures.py) must be byte for byte those of
               REPO/docs/pictures, and its tables in
               REPO/docs/sound-effects.md; with --osc-render, each sound's
               note the engine mixed is the one OSC_RENDER renders from
               its .tres, bit for bit, and the pictures drawn from
               OSC_RENDER's notes with no engine are the committed ones,
               the designer's settings' pictures among them, whose lines
               (their alt text holds the figures measured) must be those of
               REPO/docs/sound-effects.md.
fresh-project  a new project in DIR/project holding only a copy of
               addons/osc gets a working node
               (tests/godot3/demo/fresh_project_test.gd;
               Godot 3: Godot 4's fresh project is the release archive's
               test, after the editor's import).
controls       the demo's controls, driven by script, change what the node
               makes (tests/godot3/demo/controls_test.gd in a copy of
               demo-godot3, or for Godot 4
               tests/godot4/demo/controls_test.gd in a copy of demo-godot4).
board          Godot 4: every sound of the demo's board renders, and its
               button plays it (tests/godot4/demo/board_test.gd in a copy
               of demo-godot4).

LIBOSC is this build's library (the osc target, or osc_godot4 for a Godot 4
engine); it goes into each copy of the addon, so the test runs what was
built here. NAME is the engine, as tools/engines.py names it (default
3.2.3, this machine's); tools/godot_engine.py sets up and starts it. The
test scripts extend the engine tests' harness.gd (Godot 4's for a Godot 4
engine) and are judged as the engine tests are (run_engine_test.py): a zero
exit status, "@@done", no failed check, and nothing else on stderr.
Without the engine the test is skipped (exit status 77), except under
CI=true, where it fails.
"""
import argparse
import array
import contextlib
import io
import json
import math
import os
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "engine"))
import run_engine_test as runner  # noqa: E402
from run_engine_test import godot_engine  # noqa: E402
import render_demo  # noqa: E402  (tools/, which run_engine_test puts on the path)
import sound_pictures  # noqa: E402
import wave_pictures  # noqa: E402


class Failure(Exception):
    pass


# ------------------------------------------------------------------ render

# The type code store_var writes for an array of Vector2 (Godot 3's
# PoolVector2Array, Godot 4's PackedVector2Array), by engine generation.
VECTOR2_ARRAY = {3: (24, "PoolVector2Array"), 4: (35, "PackedVector2Array")}


def read_pushed(path, generation=3):
    """The frames the demo pushed: one array of Vector2 stored with store_var
    (a 32-bit length, then its type code, a count and the floats)."""
    code, name = VECTOR2_ARRAY[generation]
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<III", data, 0)
    if kind != code:
        raise Failure("%s does not hold a %s (type %d, not %d)" % (path, name, kind, code))
    frames = array.array("f")
    frames.frombytes(data[12:12 + 8 * count])
    if sys.byteorder == "big":
        frames.byteswap()
    if len(frames) != 2 * count:
        raise Failure("%s is cut short" % path)
    return frames


def sixteen_bit(sample):
    """A float sample as the engine's recorder stores it in 16 bits: times
    32768, cut toward zero, held to the 16-bit range."""
    return max(-32768, min(32767, int(sample * 32768.0)))


def check_render(root, library, work, engine, osc_render=None):
    result = subprocess.run(
        [os.path.join(root, "tools", "render_demo.sh"), "--engine", engine.name, work, library],
        stdin=subprocess.DEVNULL, capture_output=True, text=True)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0:
        raise Failure("tools/render_demo.sh exited with %d" % result.returncode)
    generation = engine.major
    out = render_demo.out_folder(work, generation)
    wav_path = os.path.join(out, "osc-demo.wav")
    png_path = os.path.join(out, "osc-demo.png")
    for path in (wav_path, png_path):
        if ("wrote %s" % path) not in result.stdout.splitlines():
            raise Failure('no "wrote %s" line' % path)

    # A leak report fails only a Godot 4 render: Godot 3's quits with the
    # demo still playing, and 3.2.3 then reports instances leaked at exit
    # (3.6 does not); Godot 4's stops the demo's player before it quits.
    with open(os.path.join(out, "work", "engine.err")) as f:
        bad = godot_engine.error_lines(f.read(), generation, leaks=generation >= 4)
    if bad:
        raise Failure("error lines on the engine's stderr:\n  " + "\n  ".join(bad))

    with open(os.path.join(out, "work", "data", "info.json")) as f:
        info = json.load(f)
    rate = int(info["mix_rate"])
    steps = info["steps"]
    phrase_frames = sum(int(step["frames"]) for step in steps)
    if phrase_frames != info["phrase_frames"]:
        raise Failure("the phrase's steps add up to %d frames, not %d" % (phrase_frames, info["phrase_frames"]))
    seconds = phrase_frames / rate
    if not 8.0 <= seconds <= 12.0:
        raise Failure("the phrase lasts %.3f s, not 8 to 12" % seconds)
    # The Godot 4 demo plays the cycle mode by itself; the render asks for
    # the step rule, the Godot 3 demo's sound, whose recording the other
    # generation's must equal.
    if generation >= 4 and info.get("mode") != render_demo.PHRASE_MODE:
        raise Failure("the phrase was rendered in the mode %r, not %r" % (info.get("mode"), render_demo.PHRASE_MODE))
    shapes = {step["shape"] for step in steps}
    bends = {step["bend"] for step in steps}
    if shapes != {"sine", "square", "triangle", "sawtooth"} or len(bends) < 3:
        raise Failure("the phrase walks %s at bends %s" % (sorted(shapes), sorted(bends)))

    with wave.open(wav_path, "rb") as wav:
        params = wav.getparams()
        samples = array.array("h")
        samples.frombytes(wav.readframes(params.nframes))
    if sys.byteorder == "big":
        samples.byteswap()
    if (params.nchannels, params.sampwidth, params.framerate, params.comptype) != (2, 2, rate, "NONE"):
        raise Failure("%s is %s, not 16-bit PCM stereo at %d Hz" % (wav_path, params, rate))
    if params.nframes != phrase_frames:
        raise Failure("the recording holds %d frames (%.3f s), the phrase %d (%.3f s)" % (
            params.nframes, params.nframes / rate, phrase_frames, seconds))

    # Not silent anywhere: every tenth of a second reaches a tenth of full scale.
    window = rate // 10
    for start in range(0, params.nframes - window + 1, window):
        peak = max(abs(s) for s in samples[2 * start:2 * (start + window)]) / 32768.0
        if peak < 0.1:
            raise Failure("the recording is nearly silent from %.1f s (peak %.4f)" % (start / rate, peak))

    # The recording is exactly what the demo pushed: the render plays at
    # 0 dB, a gain of exactly 1, and the recorder keeps each sample as its
    # 16-bit value cut toward zero (the same in both engine generations, so
    # that their recordings of the same frames are the same file).
    if float(info["volume_db"]) != 0.0:
        raise Failure("the render played at %r dB, not at 0 dB" % info["volume_db"])
    pushed = read_pushed(os.path.join(out, "work", "data", "pushed.bin"), generation)
    if len(pushed) != len(samples):
        raise Failure("the demo pushed %d frames, the recording holds %d" % (len(pushed) // 2, len(samples) // 2))
    for i, (got, sent) in enumerate(zip(samples, pushed)):
        if got != sixteen_bit(sent):
            raise Failure("recorded frame %d (%.4f s), %s channel, is %d; the demo pushed %r, which is %d" % (
                i // 2, i // 2 / rate, "left" if i % 2 == 0 else "right", got, sent, sixteen_bit(sent)))

    with open(png_path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG" % png_path)
    width, height = struct.unpack(">II", head[16:24])
    if width < 800 or height < 500:
        raise Failure("%s is only %dx%d" % (png_path, width, height))
    peak = max(abs(s) for s in samples) / 32768.0
    print("render: %.3f s of the phrase recorded, peak %.3f (%.1f dBFS), latency %d frames" % (
        seconds, peak, 20.0 * math.log10(peak), info["latency_frames"]))
    if generation >= 4:
        check_sound_pictures(root, out, result.stdout.splitlines())
        if osc_render:
            check_osc_render(root, out, osc_render)
    return 0


def check_osc_render(root, out, osc_render):
    """Each note the engine mixed from a board sound's .tres is the one
    osc-render renders from it at the engine's mix rate, bit for bit, and
    the pictures of docs/pictures are what sound_pictures.py draws from
    osc-render's notes alone."""
    data = os.path.join(out, "work", "data")
    with open(os.path.join(data, "sounds.json"), encoding="utf-8") as f:
        listing = json.load(f)
    rate = int(float(listing["mix_rate"]))
    faults = []
    for sound in listing["sounds"]:
        name = sound["name"]
        engine_frames = array.array("f")
        with open(os.path.join(data, "sounds", name + ".f32"), "rb") as f:
            engine_frames.frombytes(f.read())
        _, mine = sound_pictures.rendered(osc_render, os.path.join(root, "demo-godot4", "sounds", name + ".tres"),
                                          rate)
        if engine_frames.tobytes() != mine.tobytes():
            differ = next((i for i, (a, b) in enumerate(zip(engine_frames, mine)) if struct.pack("<f", a) !=
                           struct.pack("<f", b)), min(len(engine_frames), len(mine)))
            faults.append("%s: the engine mixed %d frames, osc-render renders %d; they first differ at frame %d" % (
                name, len(engine_frames), len(mine), differ))
    drawn = os.path.join(out, "osc-render-pictures")
    os.makedirs(drawn, exist_ok=True)
    said = io.StringIO()
    with contextlib.redirect_stdout(said):
        drew = sound_pictures.main(["--osc-render", osc_render, "--rate", str(rate), drawn])
    if drew != 0:
        faults.append("tools/sound_pictures.py --osc-render failed")
    else:
        # The designer's settings' pictures, each with its figures in its
        # alt text, as docs/sound-effects.md shows them.
        with open(os.path.join(root, "docs", "sound-effects.md"), encoding="utf-8") as f:
            docs = f.read().splitlines()
        lines = [line for line in said.getvalue().splitlines() if line.startswith("![")]
        if len(lines) != len(sound_pictures.SETTING_PICTURES):
            faults.append("tools/sound_pictures.py printed %d picture lines, not %d" % (
                len(lines), len(sound_pictures.SETTING_PICTURES)))
        for line in lines:
            if line not in docs:
                faults.append("docs/sound-effects.md lacks the picture line the frames give:\n    " + line)
        for name in sorted(os.listdir(drawn)):
            with open(os.path.join(drawn, name), "rb") as f, \
                    open(os.path.join(root, "docs", "pictures", name), "rb") as g:
                if f.read() != g.read():
                    faults.append("docs/pictures/%s is not what osc-render's frames draw" % name)
    if faults:
        raise Failure("osc-render and the engine differ:\n  " + "\n  ".join(faults))
    print("render: the engine's mix of each of the %d board sounds is osc-render's, bit for bit, and so are "
          "the pictures, the designer's settings' %d among them with their figures" % (
              len(listing["sounds"]), len(sound_pictures.SETTING_PICTURES)))


def check_sound_pictures(root, out, said):
    """The sound board's pictures the render drew are the committed ones,
    and its tables are those of docs/sound-effects.md: gnuplot draws the
    same bytes from the same frames, so a recipe or a frame that changed
    leaves a stale picture, which fails here."""
    folder = render_demo.sounds_folder(out)
    with open(os.path.join(out, "work", "data", "sounds.json"), encoding="utf-8") as f:
        names = [sound["name"] for sound in json.load(f)["sounds"]]
    expected = sorted(["sound-%s.png" % name for name in names] + ["sound-board.png"])
    drawn = sorted(name for name in os.listdir(folder) if name.endswith(".png"))
    faults = []
    if drawn != expected:
        faults.append("the render drew %s, not %s" % (drawn, expected))
    for name in drawn + ["tables.md"]:
        if "wrote %s" % os.path.join(folder, name) not in said:
            faults.append('no "wrote %s" line' % os.path.join(folder, name))
    pictures = os.path.join(root, "docs", "pictures")
    committed = sorted(name for name in os.listdir(pictures)
                       if name.startswith("sound-") and name.endswith(".png"))
    if committed != expected:
        faults.append("docs/pictures holds %s, not %s" % (committed, expected))
    for name in drawn:
        mine = os.path.join(pictures, name)
        if not os.path.isfile(mine):
            continue
        with open(os.path.join(folder, name), "rb") as f, open(mine, "rb") as g:
            if f.read() != g.read():
                faults.append("docs/pictures/%s is not what the render draws now" % name)
    with open(os.path.join(folder, "tables.md"), encoding="utf-8") as f:
        printed = wave_pictures.markdown_tables(f.read())
    with open(os.path.join(root, "docs", "sound-effects.md"), encoding="utf-8") as f:
        docs = f.read()
    if len(printed) != 2:
        faults.append("tools/sound_pictures.py printed %d tables, not 2" % len(printed))
    for table in printed:
        if table not in docs:
            faults.append("docs/sound-effects.md lacks the table the render prints:\n" + table)
    if faults:
        raise Failure("the sound board's pictures and tables are stale:\n  %s\nIf the sounds changed on "
                      "purpose, draw them again and put the tables into docs/sound-effects.md:\n"
                      "    ./run demo godot4 && python3 tools/sound_pictures.py build/demo-godot4/work/data\n"
                      "If the tables match and only the bytes differ, this gnuplot (or its libgd) draws "
                      "otherwise than the one that drew them." % "\n  ".join(faults))
    print("render: the sound board's %d pictures and 2 tables as committed" % len(drawn))


# ------------------------------------------------------------------ engine scripts

def run_script(label, root, library, work, engine, script, **project):
    """Runs SCRIPT (from tests/godot3/demo, or from tests/godot4/demo for a Godot 4
    engine, with the harness of the engine's generation) in the project that
    Session makes of PROJECT, and judges it as the engine tests are."""
    godot4 = engine.major >= 4
    if godot4:
        files = [runner.HARNESS_GODOT4, os.path.join(HERE, "..", "godot4", "demo", script)]
    else:
        files = [runner.HARNESS, os.path.join(HERE, "..", "godot3", "demo", script)]
    session = godot_engine.Session(work, library, files=files, arch=engine.arch,
                                   generation=engine.major, **project)
    # What the Godot 3 scripts check the engine against; the Godot 4 ones
    # read it from the engine.
    facts = [] if godot4 else godot_engine.facts(engine)
    result = session.script(engine, "res://" + script, *facts,
                            logs=os.path.join(session.work, "engine"))
    return runner.report(label, result, runner.Judge(runner.Markers(root), godot4=godot4))


def check_fresh_project(root, library, work, engine):
    if engine.major >= 4:
        raise Failure("the fresh project runs on Godot 3 engines: Godot 4's needs the editor's "
                      "import first (tests/release/archive_test.py)")
    return run_script("demo fresh project", root, library, work, engine, "fresh_project_test.gd",
                      name="Osc fresh project")


def check_controls(root, library, work, engine):
    return run_script("demo controls", root, library, work, engine, "controls_test.gd",
                      source=godot_engine.DEMOS[engine.major])


def check_board(root, library, work, engine):
    if engine.major < 4:
        raise Failure("the sound board is the Godot 4 demo's")
    return run_script("demo board", root, library, work, engine, "board_test.gd",
                      source=godot_engine.DEMOS[engine.major])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("test", choices=["render", "fresh-project", "controls", "board"])
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--library", required=True, help="this build's libosc.so")
    parser.add_argument("--work", required=True, help="a folder of the test's own")
    parser.add_argument("--engine", default=godot_engine.DEFAULT_ENGINE,
                        help="the engine, by its name in tools/engines.py")
    parser.add_argument("--osc-render", help="render: this build's osc-render, which must render each board "
                        "sound as the engine mixes it")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    work = os.path.abspath(args.work)
    engine = godot_engine.engine(args.engine, label="demo %s on %s" % (args.test, args.engine))
    try:
        if not os.path.isfile(args.library):
            raise Failure("no library at %s: build the osc target first" % args.library)
        if args.test == "render" and args.osc_render:
            return check_render(root, os.path.abspath(args.library), work, engine, os.path.abspath(args.osc_render))
        return {"render": check_render, "fresh-project": check_fresh_project,
                "controls": check_controls, "board": check_board}[args.test](root, os.path.abspath(args.library), work,
                                                       engine)
    except (Failure, godot_engine.Problem) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
