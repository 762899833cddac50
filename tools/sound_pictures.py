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
sound-board.png  the board's notes side by side, each with its frequency.
setting-NAME.png with --osc-render, one a sound designer's setting (or a
                 group that works together): a plain tone with the setting
                 turned well up, rendered by osc-render, drawn as every
                 frame, the frequency over time or the spectrum (see "the
                 designer's settings" below). The tool prints each one's
                 Markdown line, its alt text holding the figures measured.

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
    """osc-render's note of TRES at RATE: its settings (name to number, or
    to a bool for a flag, as --print-settings gives them) and its left
    channel."""
    def run(*extra):
        done = subprocess.run([osc_render, "--tres", tres, "--rate", str(rate)] + list(extra),
                              capture_output=True)
        if done.returncode != 0:
            raise Failure("osc-render --tres %s: %s" % (tres, done.stderr.decode(errors="replace").strip()))
        return done.stdout
    settings = {}
    for line in run("--print-settings").decode().splitlines():
        name, value = line.split(" ", 1)
        if value in ("true", "false"):
            settings[name] = value == "true"
        else:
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


# ------------------------------------------------------- the designer's settings
#
# One picture a setting, or a group of settings that work together, for
# docs/sound-effects.md's "A sound designer's settings": a plain tone with
# the setting turned well up, rendered by osc-render (no .tres), drawn as
# whatever shows it: every frame (the envelope is its outline), the
# frequency over time (as the board's pictures measure it), or the
# spectrum. Each picture's alt text holds the figures measured from its
# frames, and the tool prints the Markdown image lines that the page holds.

SETTING_WIDTH = 900
SETTING_PANEL = 220
GREY = "#a0a0a0"
GREEN = "#2e9e4f"
# The spectrum: the mean power of Hann windows of this many frames, half
# overlapping, over SPECTRUM_WINDOWS windows of a steady note.
SPECTRUM_SIZE = 2048
SPECTRUM_WINDOWS = 16
# A brightness over time: the spectrum's centre of each window, a window
# every SPECTRUM_SIZE / 2 frames.
LEVEL_WINDOW_S = 0.01


def note_frames(osc_render, rate, frames=None, **settings):
    """osc-render's note of SETTINGS (the stream's names; the rest at a new
    stream's defaults) at RATE, its left channel, FRAMES long if given."""
    command = [osc_render, "--rate", str(rate), "--block", "512", "--out", "-"]
    for name, value in settings.items():
        command += ["--" + name, repr(value) if isinstance(value, float) else str(value)]
    if frames is not None:
        command += ["--frames", str(frames)]
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        raise Failure("%s: %s" % (" ".join(command), done.stderr.decode(errors="replace").strip()))
    x = array.array("f")
    x.frombytes(done.stdout[OSC_RENDER_HEADER:])
    if sys.byteorder == "big":
        x.byteswap()
    return x[0::2]


def fft(values):
    """The discrete Fourier transform of VALUES (a power of 2 long)."""
    n = len(values)
    out = [complex(values[int(format(i, "0%db" % (n.bit_length() - 1))[::-1], 2)]) for i in range(n)]
    size = 2
    while size <= n:
        turn = [complex(math.cos(-2.0 * math.pi * k / size), math.sin(-2.0 * math.pi * k / size))
                for k in range(size // 2)]
        for start in range(0, n, size):
            for k in range(size // 2):
                a = out[start + k]
                b = out[start + k + size // 2] * turn[k]
                out[start + k] = a + b
                out[start + k + size // 2] = a - b
        size *= 2
    return out


HANN = [0.5 - 0.5 * math.cos(2.0 * math.pi * i / SPECTRUM_SIZE) for i in range(SPECTRUM_SIZE)]


def window_power(x, start):
    """The power of each frequency of one Hann window of X from START,
    scaled so that a full-scale sine's peak is 1."""
    spectrum = fft([x[start + i] * HANN[i] for i in range(SPECTRUM_SIZE)])
    scale = 2.0 / math.fsum(HANN)
    return [abs(v * scale) ** 2 for v in spectrum[:SPECTRUM_SIZE // 2 + 1]]


def spectrum(x, rate):
    """(Hz, dB) of X's mean power over its windows, from the first bin up."""
    starts = range(0, len(x) - SPECTRUM_SIZE + 1, SPECTRUM_SIZE // 2)
    total = [0.0] * (SPECTRUM_SIZE // 2 + 1)
    for start in starts:
        total = [a + b for a, b in zip(total, window_power(x, start))]
    return [(k * rate / SPECTRUM_SIZE, 10.0 * math.log10(max(p / len(starts), 1e-12)))
            for k, p in enumerate(total) if k > 0]


def level_at(points, hz):
    """The dB of POINTS, a spectrum, at its bin nearest HZ (the peak of
    the three around it, where a harmonic lies)."""
    k = min(range(len(points)), key=lambda i: abs(points[i][0] - hz))
    return max(points[j][1] for j in range(max(0, k - 1), min(len(points), k + 2)))


def lowest_in(points, low, high):
    """(Hz, dB) of the quietest bin of POINTS between LOW and HIGH Hz."""
    return min((p for p in points if low <= p[0] <= high), key=lambda p: p[1])


def centre_along(x, rate):
    """(time in s, Hz) of the centre of X's spectrum (its power-weighted
    mean frequency) in each window, drawn at the window's middle."""
    found = []
    for start in range(0, len(x) - SPECTRUM_SIZE + 1, SPECTRUM_SIZE // 2):
        power = window_power(x, start)
        total = math.fsum(power[1:])
        if total > 0.0:
            centre = math.fsum(k * rate / SPECTRUM_SIZE * p for k, p in enumerate(power) if k > 0) / total
            found.append(((start + SPECTRUM_SIZE / 2.0) / rate, centre))
    return found


def level_along(x, rate):
    """(time in s, peak) of X in windows of LEVEL_WINDOW_S, at their middle."""
    n = int(round(LEVEL_WINDOW_S * rate))
    return [((start + n / 2.0) / rate, max(abs(v) for v in x[start:start + n]))
            for start in range(0, len(x) - n + 1, n)]


def pitch_of(x, rate):
    """(time in s, Hz) along a tone, as the board's pictures measure it."""
    return tone_frequency(x, rate)


def mean_between(points, start, end):
    """The mean of POINTS' values whose time is within [START, END]."""
    values = [v for t, v in points if start <= t <= end]
    return math.fsum(values) / len(values)


def duty_cycles(x):
    """Each whole cycle's share of frames above 0, a cycle from a rise
    through zero to the next."""
    rises = [i for i in range(1, len(x)) if x[i - 1] <= 0.0 < x[i]]
    return [sum(1 for v in x[a:b] if v > 0.0) / (b - a) for a, b in zip(rises, rises[1:])]


def frames_curve(x, rate):
    return [(i / rate, v) for i, v in enumerate(x)]


class Panel:
    """One panel of a setting's picture: curves of (label, points, colour),
    each point (x, y), drawn as KIND: 'frames' (time in s, sample), 'time'
    (time in s, YLABEL) or 'spectrum' (Hz on a log scale, dB)."""

    def __init__(self, kind, title, curves, ylabel=None, yrange=None, xrange=None):
        self.kind = kind
        self.title = title
        self.curves = curves
        self.ylabel = ylabel
        self.yrange = yrange
        self.xrange = xrange


class SettingPicture:
    def __init__(self, name, title, note, panels, alt):
        self.name = name
        self.title = title
        self.note = note
        self.panels = panels
        self.alt = alt

    @property
    def png(self):
        return "setting-%s.png" % self.name

    def markdown(self):
        return "![%s](pictures/%s)" % (self.alt, self.png)


def db(value):
    return signed(value, 1)


def ms(seconds_value):
    return "%.0f ms" % (seconds_value * 1000.0)


def decay_picture(render, rate):
    x = render(shape="sine", frequency=220.0, length=0.6, attack=0.01, decay=0.15, sustain=0.4, release=0.15)
    level = level_along(x, rate)
    top = max(v for _, v in level)
    held = mean_between(level, 0.2, 0.4)
    return SettingPicture(
        "decay", "decay and sustain: after the attack the level falls to the sustain and holds there",
        "a sine at 220 Hz, length 600 ms, attack 10 ms, decay 150 ms, sustain 0.4, release 150 ms",
        [Panel("frames", "every frame, and its peak in each 10 ms (orange)",
               [("", frames_curve(x, rate), WAVE_COLOUR), ("", level, PITCH_COLOUR)])],
        "decay and sustain: a 220 Hz sine rises over 10 ms to a peak of %.3f, falls over 150 ms to %.3f "
        "(sustain 0.4) and holds there until its 150 ms release" % (top, held))


def sweep_change_picture(render, rate):
    common_settings = dict(shape="sine", frequency=440.0, length=1.0, attack=0.005, release=0.05, sweep=-3.0)
    plain_pitch = pitch_of(render(**common_settings), rate)
    pitch = pitch_of(render(sweep_change=12.0, **common_settings), rate)
    low = min(pitch, key=lambda p: p[1])
    return SettingPicture(
        "sweep-change", "sweep_change: the sweep itself changes, a fall that turns into a rise",
        "a sine at 440 Hz, length 1 s, sweep \u22123 oct/s, sweep_change +12 oct/s\u00b2; grey: no change",
        [Panel("time", "its frequency, measured from the frames", [
            ("sweep \u22123 oct/s", plain_pitch, GREY), ("and sweep_change +12 oct/s\u00b2", pitch, PITCH_COLOUR)],
            ylabel="Hz")],
        "sweep_change: a 440 Hz sine sweeping at \u22123 oct/s with a change of +12 oct/s\u00b2 falls to "
        "%.0f Hz at %s, then rises to %.0f Hz at its end; with no change it falls to %.0f Hz" % (
            low[1], ms(low[0]), pitch[-1][1], plain_pitch[-1][1]))


def lowest_frequency_picture(render, rate):
    common_settings = dict(shape="sine", frequency=880.0, length=1.0, attack=0.005, release=0.05, sweep=-4.0)
    plain = render(**common_settings)
    cut = render(lowest_frequency=220.0, **common_settings)
    while cut and cut[-1] == 0.0:
        cut = cut[:-1]
    pitch = pitch_of(cut, rate)
    return SettingPicture(
        "lowest-frequency", "lowest_frequency: the note ends where its glide falls below it",
        "a sine at 880 Hz, length 1 s, sweep \u22124 oct/s, lowest_frequency 220 Hz; grey: no lowest frequency",
        [Panel("frames", "every frame", [("", frames_curve(plain, rate), GREY),
                                         ("", frames_curve(cut, rate), WAVE_COLOUR)],
               xrange=(0.0, len(plain) / rate)),
         Panel("time", "its frequency, measured from the frames", [
             ("", pitch_of(plain, rate), GREY), ("", pitch, PITCH_COLOUR)], ylabel="Hz",
             xrange=(0.0, len(plain) / rate))],
        "lowest_frequency: an 880 Hz sine falling at \u22124 oct/s with a lowest frequency of 220 Hz ends after "
        "%d frames (%s of its 1 s), at %.0f Hz, where it would play on down to %.0f Hz" % (
            len(cut), ms(len(cut) / rate), pitch[-1][1], pitch_of(plain, rate)[-1][1]))


def sweep_floor_picture(render, rate):
    common_settings = dict(shape="sine", frequency=880.0, length=1.0, attack=0.005, release=0.05, sweep=-4.0)
    plain_pitch = pitch_of(render(**common_settings), rate)
    pitch = pitch_of(render(sweep_floor=220.0, **common_settings), rate)
    return SettingPicture(
        "sweep-floor", "sweep_floor: a falling glide holds at it",
        "a sine at 880 Hz, length 1 s, sweep \u22124 oct/s, sweep_floor 220 Hz; grey: no floor",
        [Panel("time", "its frequency, measured from the frames", [
            ("", plain_pitch, GREY), ("", pitch, PITCH_COLOUR)], ylabel="Hz")],
        "sweep_floor: an 880 Hz sine falling at \u22124 oct/s with a floor of 220 Hz plays %.0f Hz from 500 ms "
        "to its end, where with no floor it falls on to %.0f Hz" % (
            mean_between(pitch, 0.6, 0.9), plain_pitch[-1][1]))


def jumps_picture(render, rate):
    pitch = pitch_of(render(shape="sine", frequency=440.0, length=0.6, attack=0.005, release=0.05, jump=4.0,
                            jump_time=0.2, second_jump=3.0, second_jump_time=0.4), rate)
    steps = [mean_between(pitch, a, a + 0.1) for a in (0.05, 0.25, 0.45)]
    return SettingPicture(
        "jumps", "jump and second_jump: the pitch jumps so long into the note",
        "a sine at 440 Hz, length 600 ms, jump +4 st at 200 ms, second_jump +3 st at 400 ms",
        [Panel("time", "its frequency, measured from the frames", [("", pitch, PITCH_COLOUR)], ylabel="Hz")],
        "jump and second_jump: a 440 Hz sine plays %.0f Hz, %.0f Hz from 200 ms (+4 st) and %.0f Hz from "
        "400 ms (+3 st more)" % tuple(steps))


def repeat_picture(render, rate):
    common_settings = dict(shape="sine", frequency=440.0, length=0.6, attack=0.005, release=0.05, sweep=4.0,
                           jump=12.0, jump_time=0.25)
    plain_pitch = pitch_of(render(**common_settings), rate)
    pitch = pitch_of(render(repeat=0.1, **common_settings), rate)
    first_top = max(f for t, f in pitch if t < 0.1)
    restarted = min(f for t, f in pitch if 0.1 <= t < 0.2)
    jumped = min(f for t, f in pitch if 0.3 <= t < 0.4)
    return SettingPicture(
        "repeat", "repeat: every so long the glide starts over, from the pitch the jumps give it",
        "a sine at 440 Hz, length 600 ms, sweep +4 oct/s, jump +12 st at 250 ms, repeat 100 ms; grey: no repeat",
        [Panel("time", "its frequency, measured from the frames", [
            ("", plain_pitch, GREY), ("", pitch, PITCH_COLOUR)], ylabel="Hz")],
        "repeat: a 440 Hz sine rising at +4 oct/s, repeated every 100 ms, climbs to %.0f Hz, starts over "
        "at %.0f Hz, and after its jump an octave up at 250 ms starts over at %.0f Hz" % (
            first_top, restarted, jumped))


def bend_sweep_picture(render, rate):
    x = render(shape="square", frequency=50.0, length=0.5, attack=0.002, release=0.01, bend_sweep=-0.9)
    duties = duty_cycles(x)
    return SettingPicture(
        "bend-sweep", "bend_sweep: the bend factor, the square's duty cycle, moves over the note",
        "a square at 50 Hz, bend factor 0.5, bend_sweep \u22120.9/s, length 500 ms: the pulse thins",
        [Panel("frames", "every frame", [("", frames_curve(x, rate), WAVE_COLOUR)], yrange=(-1.1, 1.1))],
        "bend_sweep: a 50 Hz square with a bend sweep of \u22120.9/s from 0.5 spends %.0f %% of its first whole "
        "cycle above 0 and %.0f %% of its last" % (100.0 * duties[0], 100.0 * duties[-1]))


def low_pass_picture(render, rate):
    steady = dict(shape="sawtooth", frequency=220.0, gain=0.25)
    frames = SPECTRUM_SIZE * (SPECTRUM_WINDOWS + 1) // 2
    plain = spectrum(render(frames=frames, **steady), rate)
    flat = spectrum(render(frames=frames, low_pass=1000.0, **steady), rate)
    ringing = spectrum(render(frames=frames, low_pass=1000.0, low_pass_resonance=8.0, **steady), rate)
    swept = centre_along(render(shape="sawtooth", frequency=220.0, length=0.8, gain=0.25, low_pass=4000.0,
                                low_pass_sweep=-5.0), rate)
    return SettingPicture(
        "low-pass", "low_pass, low_pass_resonance, low_pass_sweep: a resonant low-pass, its cutoff moving",
        "a sawtooth at 220 Hz, gain 0.25 (so that the resonance stays within full scale)",
        [Panel("spectrum", "the spectrum: plain (grey), low_pass 1000 Hz (blue), and at resonance Q 8 (orange)",
               [("", plain, GREY), ("", flat, WAVE_COLOUR), ("", ringing, PITCH_COLOUR)],
               ylabel="dB", yrange=(-90.0, 0.0)),
         Panel("time", "the spectrum's centre over the note, low_pass 4000 Hz, low_pass_sweep \u22125 oct/s",
               [("", swept, PITCH_COLOUR)], ylabel="Hz")],
        "low_pass: a 220 Hz sawtooth's harmonic at 1100 Hz is at %s dB, %s dB through a 1000 Hz low-pass, "
        "%s dB at a resonance of Q 8; its harmonic at 4400 Hz %s dB, %s dB through it; a low-pass "
        "sweeping from 4000 Hz at \u22125 oct/s moves the spectrum's centre from %.0f Hz to %.0f Hz in 0.8 s" % (
            db(level_at(plain, 1100.0)), db(level_at(flat, 1100.0)), db(level_at(ringing, 1100.0)),
            db(level_at(plain, 4400.0)), db(level_at(flat, 4400.0)), swept[0][1], swept[-1][1]))


def low_pass_sweep_picture(render, rate):
    common_settings = dict(shape="sawtooth", frequency=220.0, length=0.8, gain=0.25, low_pass=4000.0,
                           low_pass_sweep=-5.0, low_pass_resonance=8.0)
    held = level_along(render(**common_settings), rate)
    tracked = level_along(render(low_pass_resonance_tracking=1.0, **common_settings), rate)
    plain = dict(shape="sawtooth", frequency=220.0, length=0.8, gain=0.25, low_pass=4000.0, low_pass_sweep=-5.0)
    open_end = centre_along(render(**plain), rate)
    ended = centre_along(render(low_pass_sweep_end=1000.0, **plain), rate)
    return SettingPicture(
        "low-pass-sweep", "low_pass_resonance_tracking, low_pass_sweep_end: a sweep's resonance and its end",
        "a sawtooth at 220 Hz, gain 0.25, low_pass 4000 Hz sweeping at \u22125 oct/s",
        [Panel("frames", "its peak in each 10 ms at resonance Q 8: held (grey), tracking 1 (blue)",
               [("", held, GREY), ("", tracked, WAVE_COLOUR)]),
         Panel("time", "the spectrum's centre: no end (grey), low_pass_sweep_end 1000 Hz (blue)",
               [("", open_end, GREY), ("", ended, WAVE_COLOUR)], ylabel="Hz")],
        "low_pass_resonance_tracking and low_pass_sweep_end: through a low-pass at Q 8 sweeping down from "
        "4000 Hz at \u22125 oct/s, a 220 Hz sawtooth peaks at %.2f with its Q held and at %.2f with the Q "
        "tracking the cutoff; the spectrum's centre falls to %.0f Hz in 0.8 s, and holds at %.0f Hz with "
        "the sweep's end at 1000 Hz" % (max(v for _, v in held), max(v for _, v in tracked), open_end[-1][1],
                                       ended[-1][1]))


def high_pass_picture(render, rate):
    steady = dict(shape="sawtooth", frequency=110.0, gain=0.5)
    frames = SPECTRUM_SIZE * (SPECTRUM_WINDOWS + 1) // 2
    plain = spectrum(render(frames=frames, **steady), rate)
    thin = spectrum(render(frames=frames, high_pass=1000.0, **steady), rate)
    swept = centre_along(render(shape="sawtooth", frequency=110.0, length=0.8, gain=0.5, high_pass=100.0,
                                high_pass_sweep=5.0), rate)
    return SettingPicture(
        "high-pass", "high_pass, high_pass_sweep: a one-pole high-pass, its cutoff moving",
        "a sawtooth at 110 Hz, gain 0.5",
        [Panel("spectrum", "the spectrum: plain (grey) and through high_pass 1000 Hz (blue)",
               [("", plain, GREY), ("", thin, WAVE_COLOUR)], ylabel="dB", yrange=(-90.0, 0.0)),
         Panel("time", "the spectrum's centre over the note, high_pass 100 Hz, high_pass_sweep +5 oct/s",
               [("", swept, PITCH_COLOUR)], ylabel="Hz")],
        "high_pass: a 110 Hz sawtooth's fundamental is at %s dB, %s dB through a 1000 Hz high-pass, its "
        "harmonic at 4400 Hz %s dB and %s dB; a high-pass sweeping from 100 Hz at +5 oct/s moves the "
        "spectrum's centre from %.0f Hz to %.0f Hz in 0.8 s" % (
            db(level_at(plain, 110.0)), db(level_at(thin, 110.0)), db(level_at(plain, 4400.0)),
            db(level_at(thin, 4400.0)), swept[0][1], swept[-1][1]))


def flanger_picture(render, rate):
    frames = SPECTRUM_SIZE * (SPECTRUM_WINDOWS + 1) // 2
    noise = dict(shape="noise", frequency=rate / 2.0, gain=0.5)
    plain = spectrum(render(frames=frames, **noise), rate)
    combed = spectrum(render(frames=frames, flanger_delay=0.001, **noise), rate)
    x = render(shape="sine", frequency=1000.0, gain=0.5, flanger_sweep=0.002, frames=int(rate))
    level = level_along(x, rate)
    quiet = [min((p for p in level if a <= p[0] < a + 0.5), key=lambda p: p[1]) for a in (0.0, 0.5)]
    notches = [lowest_in(combed, 300.0, 700.0), lowest_in(combed, 1300.0, 1700.0)]
    return SettingPicture(
        "flanger", "flanger_delay, flanger_sweep: the note plus itself a little before",
        "gain 0.5, so that the sum stays within full scale",
        [Panel("spectrum", "white noise's spectrum: plain (grey) and with flanger_delay 1 ms (blue)",
               [("", plain, GREY), ("", combed, WAVE_COLOUR)], ylabel="dB", yrange=(-60.0, 0.0)),
         Panel("frames", "a sine at 1000 Hz with flanger_sweep 0.002 s/s from no delay: every frame",
               [("", frames_curve(x, rate), WAVE_COLOUR)], yrange=(-1.1, 1.1))],
        "flanger: white noise plus itself 1 ms before has its notches at %.0f Hz (%s dB) and %.0f Hz "
        "(%s dB), where the plain noise is at %s dB; a 1000 Hz sine with a delay sweeping at 0.002 s/s "
        "falls to %.3f at %s and %.3f at %s, where the delay is half a cycle and one and a half" % (
            notches[0][0], db(notches[0][1]), notches[1][0], db(notches[1][1]), db(level_at(plain, 500.0)),
            quiet[0][1], ms(quiet[0][0]), quiet[1][1], ms(quiet[1][0])))


def gain_picture(render, rate):
    common_settings = dict(shape="sine", frequency=440.0, length=0.3, attack=0.005, release=0.1)
    full = render(**common_settings)
    quarter = render(gain=0.25, **common_settings)
    driven = render(gain=3.0, **common_settings)
    clipped = sum(1 for v in driven if abs(v) >= 1.0)
    return SettingPicture(
        "gain", "gain: the note's level, after the envelope; above 1 it drives the note into the limit",
        "a sine at 440 Hz, length 300 ms, release 100 ms: gain 3 (orange), 1 (grey) and 0.25 (blue)",
        [Panel("frames", "every frame", [("", frames_curve(driven, rate), PITCH_COLOUR),
                                         ("", frames_curve(full, rate), GREY),
                                         ("", frames_curve(quarter, rate), WAVE_COLOUR)], yrange=(-1.1, 1.1))],
        "gain: a 440 Hz sine peaks at %.3f at gain 1 and at %.3f at gain 0.25; at gain 3 it is held at %.3f, "
        "%d of its %d frames clipped" % (
            max(abs(v) for v in full), max(abs(v) for v in quarter), max(abs(v) for v in driven), clipped,
            len(driven)))


SETTING_PICTURES = [decay_picture, sweep_change_picture, sweep_floor_picture, lowest_frequency_picture,
                    jumps_picture, repeat_picture, bend_sweep_picture, low_pass_picture, low_pass_sweep_picture,
                    high_pass_picture, flanger_picture, gain_picture]


def setting_script(picture, data, png):
    height = 100 + SETTING_PANEL * len(picture.panels)
    title = "{/:Bold=13 %s}\n{/=9.5 %s}" % (plain(picture.title), plain(picture.note))
    lines = common((SETTING_WIDTH, height)) + [
        "set output %s" % gnuplot_string(png),
        "set multiplot layout %d,1 title %s margins 0.095,0.98,%.4f,%.4f spacing 0,%.4f" % (
            len(picture.panels), gnuplot_string(title), 42.0 / height, 1.0 - 88.0 / height, 80.0 / height),
    ]
    index = 0
    for panel in picture.panels:
        lines.append("set title %s offset 0,-0.6" % gnuplot_string("{/:Bold=10.5 %s}" % plain(panel.title)))
        if panel.kind == "spectrum":
            lines += ["set logscale x", "set xrange [50:20000]", 'set xtics ("100" 100, "1k" 1000, "10k" 10000)',
                      "set mxtics 10", 'set xlabel "frequency (Hz)" offset 0,0.5']
        else:
            first = min(p[0] for _, points, _ in panel.curves for p in points[:1])
            last = max(points[-1][0] for _, points, _ in panel.curves)
            low, high = panel.xrange or (min(0.0, first), last)
            lines += ["unset logscale x", "set xrange [%.6f:%.6f]" % (low, high), "set xtics autofreq",
                      "unset mxtics", 'set xlabel "time (s)" offset 0,0.5']
        if panel.kind == "frames":
            lines += ["set yrange [%.3f:%.3f]" % (panel.yrange or (-1.1, 1.1)),
                      'set ytics ("\u22121" -1, "\u22120.5" -0.5, "0" 0, "0.5" 0.5, "1" 1)',
                      'set ylabel "sample"']
        else:
            if panel.yrange:
                lines.append("set yrange [%.3f:%.3f]" % panel.yrange)
            else:
                values = [p[1] for _, points, _ in panel.curves for p in points]
                margin = max(0.08 * (max(values) - min(values)), 0.05 * max(values))
                lines.append("set yrange [%.3f:%.3f]" % (max(0.0, min(values) - margin), max(values) + margin))
            lines += ["set ytics autofreq", 'set ylabel "%s"' % panel.ylabel]
        plots = []
        for _, _, colour in panel.curves:
            width = 1 if panel.kind != "time" else 2
            plots.append("%s index %d using 1:2 with lines linecolor rgb \"%s\" linewidth %d" % (
                gnuplot_string(data), index, colour, width))
            index += 1
        lines.append("plot " + ", ".join(plots))
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def draw_settings(osc_render, rate, out):
    """Draws each setting's picture into OUT; returns their paths and the
    Markdown image lines of the page."""
    def render(frames=None, **settings):
        return note_frames(osc_render, rate, frames, **settings)
    written, markdown = [], []
    with tempfile.TemporaryDirectory() as folder:
        for make in SETTING_PICTURES:
            picture = make(render, float(rate))
            data = os.path.join(folder, picture.name + ".dat")
            with open(data, "w", encoding="utf-8") as f:
                for panel in picture.panels:
                    for _, points, _ in panel.curves:
                        for x, y in points:
                            f.write("%.6f %.9g\n" % (x, y))
                        f.write("\n\n")
            png = os.path.join(out, picture.png)
            gnuplot(setting_script(picture, data, png), png)
            written.append(png)
            markdown.append(picture.markdown())
    return written, markdown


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
        markdown = []
        if args.osc_render:
            pictures, markdown = draw_settings(args.osc_render, args.rate, args.out)
            for path in pictures:
                print("wrote %s" % path)
        print()
        print(tables(sounds), end="")
        if markdown:
            print("\nThe designer's settings, a picture each:\n")
            print("\n\n".join(markdown))
    except (Failure, OSError, ValueError, KeyError) as error:
        print("sound_pictures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
