#!/usr/bin/env python3
"""Draws the pictures of docs/sound-effects.md from the sound board's notes.

    tools/sound_pictures.py --osc-render OSC_RENDER [--rate HZ] [OUT_FOLDER]
    tools/sound_pictures.py DATA [OUT_FOLDER]

With --osc-render, each sound of the Godot 4 demo's board (the SOUNDS of
demo-godot4/board.gd, in its order) is rendered from its .tres
(demo-godot4/sounds/NAME.tres) by osc-render (build/tools/osc-render) at
HZ (default 44100, the headless engine's mix rate), with no engine: the
frames a playback of it mixes, which the Godot 4 demo's render test
proves against the engine's own mix, bit for bit.

DATA is the folder the Godot 4 demo's headless render writes its data into
(demo-godot4/render.gd; after `./run demo godot4` it is
build/demo-godot4/work/data): sounds.json, each sound of the demo's board
with its settings as its .tres holds them, and sounds/NAME.f32, the note
the engine played from that .tres (a fresh playback read with mix_audio
until it ended), one float32 a frame. OUT_FOLDER is where the pictures go
(default: docs/pictures of this repository), drawn by gnuplot with DejaVu
Sans as tools/wave_pictures.py draws its own (./run installs both):

sound-NAME.png   one a sound, two panels: the whole note, every frame, which
                 shows the attack and the release; and its frequency over
                 the note, measured from the frames, which shows a sweep
                 and a vibrato.
sound-board.png  the eight notes side by side, each with its frequency.

The frequency of a tone is measured from the frames' rises through zero,
one a cycle (placed between frames by linear interpolation): from each rise
to the first one at least 5 ms later, the cycles between over the time
between, drawn at the middle. Noise draws a new value every half cycle of
its frequency, so its frequency is half its new values a second, measured
the same way over at least 10 ms: a new value is a frame that differs from
the one before by more than 0.0005 (within a value the frames differ by the
envelope's step alone, far less in a ramp longer than 11 ms), after the
attack, in a stretch of 5 ms that reaches 0.05 (where the note is quieter,
two values too close to tell apart would be missed).

The tool also prints two Markdown tables, the tables of
docs/sound-effects.md: each sound's settings, and what its frames measure.
gnuplot draws the same bytes from the same frames, so the Godot 4 demo's
render test (tests/demo/run_demo_test.py) draws the pictures again and
compares them, and the tables, with the committed ones.
"""
import argparse
import array
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wave_pictures import Failure, gnuplot, gnuplot_string, plain  # noqa: E402

REPO = os.path.dirname(HERE)
SHAPES = ["sine", "square", "triangle", "sawtooth", "noise"]
NOISE = 4
# The stream's Osc.MODE_STEP.
MODE_STEP = 0
SIZE = (900, 460)
# Four notes a row, 280 pixels a row.
BOARD_WIDTH = 1100
BOARD_ROW = 240
COUNTS = {8: "eight", 9: "nine", 10: "ten", 11: "eleven", 12: "twelve"}
WAVE_COLOUR = "#1f6fb4"
PITCH_COLOUR = "#e8710a"
# Measuring the frequency (see above).
TONE_SPAN_S = 0.005
NOISE_SPAN_S = 0.010
NOISE_BLOCK_S = 0.005
NOISE_STEP = 0.0005
NOISE_LEAST_PEAK = 0.05


class Sound:
    """One sound of the board: its settings and its note's frames."""

    def __init__(self, entry, frames, rate):
        self.name = entry["name"]
        self.settings = entry["settings"]
        self.frames = frames
        self.rate = rate
        self.noise = int(self.settings["shape"]) == NOISE
        # Noise through a filter changes every frame: its new values are
        # lost, and its rises through zero tell where its spectrum lies.
        self.filtered = self.noise and (setting(self.settings, "low_pass") > 0.0 or
                                        setting(self.settings, "high_pass") > 0.0)
        if self.filtered:
            self.pitch = tone_frequency(frames, rate, NOISE_SPAN_S)
        else:
            self.pitch = noise_frequency(self) if self.noise else tone_frequency(frames, rate)
        if not self.pitch:
            raise Failure("%s: no frequency measured from its %d frames" % (self.name, len(frames)))

    @property
    def title(self):
        return self.name.capitalize()


def load(data):
    """The sounds of DATA's sounds.json, in its order, with their frames."""
    with open(os.path.join(data, "sounds.json"), encoding="utf-8") as f:
        listing = json.load(f)
    rate = float(listing["mix_rate"])
    sounds = []
    for entry in listing["sounds"]:
        frames = array.array("f")
        with open(os.path.join(data, "sounds", entry["name"] + ".f32"), "rb") as f:
            frames.frombytes(f.read())
        if sys.byteorder == "big":
            frames.byteswap()
        if len(frames) != int(entry["frames"]):
            raise Failure("sounds/%s.f32 holds %d frames, sounds.json says %d" % (
                entry["name"], len(frames), entry["frames"]))
        sounds.append(Sound(entry, frames, rate))
    if not sounds:
        raise Failure("sounds.json lists no sound")
    return sounds


BOARD = os.path.join(REPO, "demo-godot4", "board.gd")
# The WAV header osc-render writes before its frames.
OSC_RENDER_HEADER = 58


def board_sounds(board=BOARD):
    """The names of the board's sounds, in its order (board.gd's SOUNDS)."""
    with open(board, encoding="utf-8") as f:
        found = re.search(r"^const SOUNDS: Array\[String\] = \[(.*?)\]$", f.read(), re.M | re.S)
    if not found:
        raise Failure("%s has no line 'const SOUNDS: Array[String] = [...]'" % board)
    return re.findall(r'"([^"]+)"', found.group(1))


def rendered(osc_render, tres, rate):
    """osc-render's note of TRES at RATE: its settings (name to number, as
    --print-settings gives them) and its left channel."""
    def run(*extra):
        done = subprocess.run([osc_render, "--tres", tres, "--rate", str(rate)] + list(extra),
                              capture_output=True)
        if done.returncode != 0:
            raise Failure("osc-render --tres %s: %s" % (tres, done.stderr.decode(errors="replace").strip()))
        return done.stdout
    settings = {}
    for line in run("--print-settings").decode().splitlines():
        name, value = line.split(" ", 1)
        settings[name] = float(value) if "." in value or "e" in value or "n" in value else int(value)
    frames = array.array("f")
    frames.frombytes(run("--block", "512", "--out", "-")[OSC_RENDER_HEADER:])
    if sys.byteorder == "big":
        frames.byteswap()
    return settings, frames[0::2]


def load_rendered(osc_render, rate, sounds_folder=os.path.join(REPO, "demo-godot4", "sounds")):
    """The board's sounds as osc-render renders them from their .tres."""
    sounds = []
    for name in board_sounds():
        settings, frames = rendered(osc_render, os.path.join(sounds_folder, name + ".tres"), rate)
        sounds.append(Sound({"name": name, "settings": settings}, frames, float(rate)))
    return sounds


def rate_along(events, rate, span_s, per_cycle):
    """(time in s, Hz) along a note from EVENTS, the frames (fractional
    ones too) where something happens PER_CYCLE times a cycle: from each
    event to the first one at least SPAN_S later, the events between over
    the time between, drawn at the middle."""
    span = span_s * rate
    found = []
    j = 0
    for i in range(len(events)):
        j = max(j, i + 1)
        while j < len(events) and events[j] - events[i] < span:
            j += 1
        if j >= len(events):
            break
        found.append(((events[i] + events[j]) / 2.0 / rate,
                      (j - i) * rate / (events[j] - events[i]) / per_cycle))
    return found


def tone_frequency(x, rate, span_s=TONE_SPAN_S):
    """(time in s, Hz) along a tone, from its rises through zero."""
    rises = [i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]) for i in range(1, len(x)) if x[i - 1] < 0.0 <= x[i]]
    return rate_along(rises, rate, span_s, 1)


def noise_frequency(sound):
    """(time in s, Hz) along a noise note, from its new values, two a
    cycle: those after the attack, up to where the note first falls too
    quiet to tell a new value from the last (a span across a quiet stretch
    would count the stretch's time but not its values)."""
    x, rate = sound.frames, sound.rate
    block = int(round(NOISE_BLOCK_S * rate))
    start = int(math.ceil(float(sound.settings["attack"]) * rate)) + 1
    end = len(x)
    for b in range(start // block * block, len(x), block):
        if max(abs(v) for v in x[b:b + block]) < NOISE_LEAST_PEAK:
            end = b
            break
    new = [i for i in range(max(start, 1), end) if abs(x[i] - x[i - 1]) > NOISE_STEP]
    return rate_along(new, rate, NOISE_SPAN_S, 2)


# ------------------------------------------------------------------ tables

def seconds(value):
    """A duration as the tables give it: ms below a second, else s."""
    value = float(value)
    if value == 0.0:
        return "0"
    if value < 1.0:
        return "%g ms" % round(value * 1000.0, 3)
    return "%g s" % value


def hertz(value):
    return "%g Hz" % float(value) if abs(float(value)) >= 100.0 else "%.1f Hz" % float(value)


def shape_text(settings):
    text = SHAPES[int(settings["shape"])] if 0 <= int(settings["shape"]) < len(SHAPES) else str(settings["shape"])
    extra = []
    if int(settings["shape"]) != NOISE:
        if float(settings["bend_factor"]) != 0.5:
            extra.append("bend %g" % float(settings["bend_factor"]))
        if int(settings["mode"]) == MODE_STEP:
            extra.append("step rule")
    elif int(settings["seed"]) != 0:
        extra.append("seed %d" % int(settings["seed"]))
    return ", ".join([text] + extra)


def sweep_text(settings):
    sweep = float(settings["sweep"])
    return ("%+g oct/s" % sweep).replace("-", "\u2212") if sweep != 0.0 else "\u2013"


def vibrato_text(settings):
    rate, depth = float(settings["vibrato_rate"]), float(settings["vibrato_depth"])
    if rate == 0.0 or depth == 0.0:
        return "\u2013"
    return "%g Hz, \u00b1%g st" % (rate, depth)


# The sound designer's settings and their defaults (src/voice/settings.h).
DESIGNER_DEFAULTS = {
    "bend_sweep": 0.0, "decay": 0.0, "sustain": 1.0, "sweep_change": 0.0, "lowest_frequency": 0.0, "jump": 0.0,
    "jump_time": 0.0, "second_jump": 0.0, "second_jump_time": 0.0, "repeat": 0.0, "low_pass": 0.0,
    "low_pass_resonance": 0.7071, "low_pass_sweep": 0.0, "high_pass": 0.0, "high_pass_sweep": 0.0,
    "flanger_delay": 0.0, "flanger_sweep": 0.0, "gain": 1.0,
}


def setting(settings, name):
    """A setting of SETTINGS as a number, its default where it is not given."""
    return float(settings.get(name, DESIGNER_DEFAULTS.get(name, 0.0)))


def minus(text):
    return text.replace("-", "\u2212")


def designer_parts(settings):
    """The designer's settings away from their defaults: (a short name, the
    settings in words) for each."""
    def on(name):
        return setting(settings, name) != DESIGNER_DEFAULTS[name]
    s = lambda name: setting(settings, name)  # noqa: E731
    parts = []
    if on("decay") or on("sustain"):
        parts.append(("decay", "decay %s to %g" % (seconds(s("decay")), s("sustain"))))
    if on("sweep_change"):
        parts.append(("sweep change", minus("sweep change %+g oct/s\u00b2" % s("sweep_change"))))
    if on("lowest_frequency"):
        parts.append(("lowest", "lowest %s" % hertz(s("lowest_frequency"))))
    for jump, time in (("jump", "jump_time"), ("second_jump", "second_jump_time")):
        if on(jump):
            parts.append(("jump", minus("%s %+g st at %s" % (jump.replace("_", " "), s(jump), seconds(s(time))))))
    if on("repeat"):
        parts.append(("repeat", "repeat %s" % seconds(s("repeat"))))
    if on("bend_sweep"):
        parts.append(("bend sweep", minus("bend sweep %+g/s" % s("bend_sweep"))))
    if on("low_pass"):
        text = "low-pass %s" % hertz(s("low_pass"))
        if on("low_pass_resonance"):
            text += ", Q %g" % s("low_pass_resonance")
        if on("low_pass_sweep"):
            text += minus(", %+g oct/s" % s("low_pass_sweep"))
        parts.append(("low-pass", text))
    if on("high_pass"):
        text = "high-pass %s" % hertz(s("high_pass"))
        if on("high_pass_sweep"):
            text += minus(", %+g oct/s" % s("high_pass_sweep"))
        parts.append(("high-pass", text))
    if on("flanger_delay") or on("flanger_sweep"):
        parts.append(("flanger", minus("flanger %s, %+g s/s" % (seconds(s("flanger_delay")), s("flanger_sweep")))))
    if on("gain"):
        parts.append(("gain", "gain %g" % s("gain")))
    return parts


def designer_text(settings):
    """The designer's settings away from their defaults, or a dash."""
    return "; ".join(text for _, text in designer_parts(settings)) or "\u2013"


def short_designer_text(settings):
    """The designer's settings a board's panel names, by name alone (two
    jumps as one)."""
    names = []
    for name, _ in designer_parts(settings):
        if name == "jump" and names and names[-1] in ("jump", "jumps"):
            names[-1] = "jumps"
        else:
            names.append(name)
    return ", ".join(names)


def settings_table(sounds):
    rows = ["| sound | shape | frequency | length | attack | release | sweep | vibrato | designer's settings |",
            "|---|---|---:|---:|---:|---:|---:|---:|---|"]
    for sound in sounds:
        s = sound.settings
        rows.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            sound.name, shape_text(s), hertz(s["frequency"]), seconds(s["length"]), seconds(s["attack"]),
            seconds(s["release"]), sweep_text(s), vibrato_text(s), designer_text(s)))
    return rows


def signed(value, places):
    """VALUE to PLACES decimals, with a true minus sign and no minus zero."""
    text = "%.*f" % (places, value)
    if text.startswith("-") and float(text) != 0.0:
        return "\u2212" + text[1:]
    return text.lstrip("-")


def measured_table(sounds):
    rows = ["| sound | frames | peak | RMS | frequency at the start | at the end | lowest | highest |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for sound in sounds:
        x = sound.frames
        pitches = [f for _, f in sound.pitch]
        rms = math.sqrt(math.fsum(v * v for v in x) / len(x))
        rows.append("| %s | %d | %s | %s dBFS | %.0f Hz | %.0f Hz | %.0f Hz | %.0f Hz |" % (
            sound.name, len(x), signed(max(abs(v) for v in x), 3), signed(20.0 * math.log10(rms), 1),
            sound.pitch[0][1], sound.pitch[-1][1], min(pitches), max(pitches)))
    return rows


# ------------------------------------------------------------------ pictures

def write_data(sound, folder):
    """The note's frames and its frequency, as two index blocks of a file."""
    path = os.path.join(folder, sound.name + ".dat")
    with open(path, "w", encoding="utf-8") as f:
        for i, v in enumerate(sound.frames):
            f.write("%.6f %.9g\n" % (i / sound.rate, v))
        f.write("\n\n")
        for t, hz in sound.pitch:
            f.write("%.6f %.3f\n" % (t, hz))
    return path


def pitch_range(sound):
    """The frequency panel's range: the measured one and a margin."""
    pitches = [f for _, f in sound.pitch]
    low, high = min(pitches), max(pitches)
    margin = max(0.12 * (high - low), 0.05 * high)
    return max(0.0, low - margin), high + margin


def common(size):
    return [
        'set terminal png size %d,%d enhanced font "DejaVu Sans,10"' % size,
        "set encoding utf8",
        'set border 3 linecolor rgb "#555555"',
        "set tics nomirror out",
        'set grid xtics ytics linetype 1 linecolor rgb "#e6e6e6" linewidth 1',
        'set style line 1 linecolor rgb "%s" linewidth 1' % WAVE_COLOUR,
        'set style line 2 linecolor rgb "%s" linewidth 2' % PITCH_COLOUR,
        "unset key",
    ]


def length_of(sound):
    return len(sound.frames) / sound.rate


def time_tics(sound):
    """Tics along the note, no more than five of them past 0."""
    length = length_of(sound)
    step = next((step for step in (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0) if length / step <= 5.0), 10.0)
    return "set xtics 0,%g" % step


def summary(sound):
    s = sound.settings
    parts = ["%s at %s" % (shape_text(s), hertz(s["frequency"])), "length %s" % seconds(s["length"]),
             "attack %s" % seconds(s["attack"]), "release %s" % seconds(s["release"])]
    if float(s["sweep"]) != 0.0:
        parts.append("sweep %s" % sweep_text(s))
    if vibrato_text(s) != "\u2013":
        parts.append("vibrato %s" % vibrato_text(s))
    return ", ".join(parts)


def one_picture(sound, data, png):
    low, high = pitch_range(sound)
    how = ("its rises through zero a second: where the filtered noise's spectrum lies" if sound.filtered else
           "half its new values a second" if sound.noise else "from its rises through zero, one a cycle")
    designer = designer_text(sound.settings)
    title = "{/:Bold=13 %s: %s}\n{/=9.5 %s}" % (
        plain(sound.title), plain("sounds/%s.tres" % sound.name),
        plain("%s; %d frames at %g Hz, as the engine played them" % (summary(sound), len(sound.frames),
                                                                     sound.rate)))
    if designer != "\u2013":
        title += "\n{/=9.5 %s}" % plain(designer)
    lines = common(SIZE) + [
        "set output %s" % gnuplot_string(png),
        "set xrange [0:%.6f]" % length_of(sound),
        "set multiplot layout 2,1 title %s margins 0.095,0.98,0.09,%s spacing 0,0.12" % (
            gnuplot_string(title), "0.84" if designer == "\u2013" else "0.81"),
        'set title "{/:Bold=10.5 the note, every frame}" offset 0,-0.6',
        'set xzeroaxis linetype 1 linecolor rgb "#202020" linewidth 1',
        "set yrange [-1.1:1.1]",
        'set ytics ("\u22121" -1, "\u22120.5" -0.5, "0" 0, "0.5" 0.5, "1" 1)',
        'set ylabel "sample"',
        "plot %s index 0 using 1:2 with lines linestyle 1" % gnuplot_string(data),
        "unset xzeroaxis",
        "set title %s offset 0,-0.6" % gnuplot_string(
            "{/:Bold=10.5 its frequency, measured from the frames (%s)}" % plain(how)),
        "set yrange [%.3f:%.3f]" % (low, high),
        "set ytics autofreq",
        'set ylabel "Hz"',
        'set xlabel "time (s)" offset 0,0.5',
        "plot %s index 1 using 1:2 with lines linestyle 2" % gnuplot_string(data),
        "unset multiplot",
    ]
    return "\n".join(lines) + "\n"


def board_picture(sounds, data, png):
    title = ("{/:Bold=13 The Godot 4 demo's sound board: %s notes, each an AudioStreamOsc .tres, "
             "no WAV and no script}\n{/=9.5 %s}" % (COUNTS.get(len(sounds), str(len(sounds))), plain(
                 "every frame of each note as the engine played it (blue, \u22121 to 1, time in s), and "
                 "its frequency measured from the frames (orange, Hz on the right)")))
    columns = 4
    rows = (len(sounds) + columns - 1) // columns
    height = 80 + BOARD_ROW * rows
    lines = common((BOARD_WIDTH, height)) + [
        "set output %s" % gnuplot_string(png),
        "set multiplot layout %d,%d title %s margins 0.035,0.955,%.4f,%.4f spacing 0.075,%.4f" % (
            rows, columns, gnuplot_string(title), 28.0 / height, 1.0 - 78.0 / height, 67.0 / height),
        "set yrange [-1.1:1.1]",
        "set ytics -1,1,1 format \"%g\"",
        "set y2tics nomirror out",
    ]
    for sound in sounds:
        low, high = pitch_range(sound)
        lines += [
            "set title %s offset 0,-0.6" % gnuplot_string("{/:Bold=11 %s}\n{/=8.5 %s}" % (
                plain(sound.title), plain(short_summary(sound)))),
            "set xrange [0:%.6f]" % length_of(sound),
            time_tics(sound),
            "set y2range [%.3f:%.3f]" % (low, high),
            "set y2tics autofreq",
            "plot %s index 0 using 1:2 with lines linestyle 1, '' index 1 using 1:2 axes x1y2 with lines "
            "linestyle 2" % gnuplot_string(data[sound.name]),
        ]
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def short_summary(sound):
    s = sound.settings
    parts = ["%s %s" % (SHAPES[int(s["shape"])], hertz(s["frequency"])), seconds(s["length"])]
    if float(s["sweep"]) != 0.0:
        parts.append(sweep_text(s))
    if vibrato_text(s) != "\u2013":
        parts.append("vibrato " + vibrato_text(s))
    if designer_text(s) != "\u2013":
        parts.append(short_designer_text(s))
    return ", ".join(parts)


def picture_names(sounds):
    """The pictures the tool draws for SOUNDS."""
    return ["sound-%s.png" % sound.name for sound in sounds] + ["sound-board.png"]


def draw(sounds, out):
    """Draws every picture into OUT; returns their paths."""
    written = []
    with tempfile.TemporaryDirectory() as folder:
        data = {sound.name: write_data(sound, folder) for sound in sounds}
        for sound in sounds:
            png = os.path.join(out, "sound-%s.png" % sound.name)
            gnuplot(one_picture(sound, data[sound.name], png), png)
            written.append(png)
        png = os.path.join(out, "sound-board.png")
        gnuplot(board_picture(sounds, data, png), png)
        written.append(png)
    return written


def tables(sounds):
    """The text the tool prints: the two tables."""
    return ("Settings, as each sound's .tres holds them:\n\n" + "\n".join(settings_table(sounds)) +
            "\n\nMeasured from the frames the engine played:\n\n" + "\n".join(measured_table(sounds)) + "\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--osc-render", help="render the board's .tres files with this osc-render")
    parser.add_argument("--rate", type=int, default=44100, help="osc-render's mix rate (default 44100)")
    parser.add_argument("folders", nargs="*", help="DATA (without --osc-render), then OUT_FOLDER "
                        "(default docs/pictures)")
    args = parser.parse_args(argv)
    folders = list(args.folders)
    if args.osc_render is None:
        if not folders:
            parser.error("give DATA, the render's data folder, or --osc-render")
        args.data = folders.pop(0)
    if len(folders) > 1:
        parser.error("too many folders")
    args.out = folders[0] if folders else os.path.join(REPO, "docs", "pictures")
    if shutil.which("gnuplot") is None:
        print("sound_pictures: gnuplot is not installed (./run installs gnuplot-nox)", file=sys.stderr)
        return 1
    try:
        sounds = load_rendered(args.osc_render, args.rate) if args.osc_render else load(args.data)
        os.makedirs(args.out, exist_ok=True)
        for path in draw(sounds, args.out):
            print("wrote %s" % path)
        print()
        print(tables(sounds), end="")
    except (Failure, OSError, ValueError, KeyError) as error:
        print("sound_pictures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
