#!/usr/bin/env python3
"""Runs one test of the addon in a real engine.

    run_addon_test.py editor|export --library LIBOSC --work DIR [--engine NAME]

editor  Godot 3: a headless editor (-e) opens a fresh project holding the
        addon with its plugin enabled, with no error line; a second run
        checks, from a test plugin (tests/godot3/editor/editor_probe), that Create New Node
        lists Osc under Node with the addon's icon, that it makes a Node
        carrying osc.gdns, and that disabling the plugin takes it away.
        Godot 4: the editor imports a fresh project holding the Godot 4
        addon, as a user's first opening of it does (import_new_project),
        with no error line; then the headless editor runs with the probe
        plugin tests/godot4/editor/osc_editor_probe enabled until the probe
        quits: Osc in ClassDB on Node, in Create New Node under Node with
        the addon's icon, its class reference in the editor's help.
export  a copy of the demo (demo-godot3/, or demo-godot4/ for Godot 4) is exported
        with its Linux preset ("Linux/X11", or "Linux"), whose custom
        release template becomes the engine's own release's (godot3-runner,
        or godot-template-release); the export must hold the game, its pack
        and this build's library, byte for byte. The exported game, started
        with that release's C library (Godot 3 under a virtual X server,
        Xvfb, with the dummy audio driver; Godot 4 headless), plays its
        phrase (tests/godot3/export/export_test.gd, or
        tests/godot4/export/export_test.gd,
        rides along as an autoload and checks it) and prints the banner,
        with no error line.

NAME is the engine, as tools/engines.py names it (default 3.2.3, this
machine's). LIBOSC is this build's library (the osc target, or osc_godot4
for a Godot 4 engine); it goes into each copy of the addon, so the test runs
what was built here. A run fails on a non-zero exit status, on a missing
"passed" line, on any error line of the engine, the library or a script, in
the form of 3.2 or of 3.4 and later (on Godot 4 any warning too), and on the
engine's report of instances leaked at exit. Only the engine's own lines may
appear besides: on Godot 3 those it prints in an empty project without the
addon, as often as there; on Godot 4.6.3 those its release template prints
as the game quits (TemplateNoise). Without the engine (or, for a Godot 3
export, Xvfb) the test is skipped (exit status 77), except under CI=true,
where it fails.
"""
import argparse
import collections
import filecmp
import json
import os
import re
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import godot_engine  # noqa: E402

GODOT3_TESTS = os.path.join(HERE, "..", "godot3")
GODOT4_TESTS = os.path.join(HERE, "..", "godot4")
GAME = "osc-demo.x86_64"

# How a demo of one engine generation is exported: its Linux preset, the
# release template that preset names (where Debian puts it; the test names
# the engine's own release's instead), the editor's export argument, and the
# check script that rides along in the game.
Export = collections.namedtuple("Export", "preset template argument check")
EXPORTS = {
    3: Export("Linux/X11", "/usr/bin/godot3-runner", "--export",
              os.path.join(GODOT3_TESTS, "export", "export_test.gd")),
    4: Export("Linux", "/usr/bin/godot-template-release", "--export-release",
              os.path.join(GODOT4_TESTS, "export", "export_test.gd")),
}


class Failure(Exception):
    pass


def outcome(result):
    """(exit status, stdout, stderr) of a run, or a Failure if it hung."""
    if result.timed_out:
        raise Failure("%s did not end within %g s" % (" ".join(result.command), result.timeout))
    return result.returncode, result.stdout, result.stderr


# ------------------------------------------------------------------ checks


def check_run(what, run, passed_line=None, wanted_lines=(), engine_own=(), generation=3,
              accept=None):
    """Fails unless the run exited with 0 and printed no error line
    (godot_engine.error_lines() for the engine GENERATION, past those ACCEPT
    takes) but those of ENGINE_OWN (the error lines of a run without our
    addon: the engine's own, each as many times as there), and (if given)
    printed PASSED_LINE and every line of WANTED_LINES on stdout."""
    status, stdout, stderr = run
    lines = stdout.splitlines()
    problems = []
    bad = godot_engine.error_lines(stderr, generation, accept=accept)
    for line in engine_own:
        if line in bad:
            bad.remove(line)
    if bad:
        problems.append("error lines on stderr:\n  " + "\n  ".join(bad))
    if status != 0:
        problems.append("exit status %d" % status)
    if passed_line and passed_line not in lines:
        problems.append('no "%s" line on stdout' % passed_line)
    for wanted in wanted_lines:
        if wanted not in lines:
            problems.append('no "%s" line on stdout' % wanted)
    if problems:
        raise Failure("%s:\n%s\n--- stdout\n%s--- stderr\n%s" % (what, "\n".join(problems), stdout, stderr))


def engine_own_lines(engine, work):
    """The error lines of the headless editor in an empty project of its
    own, without our addon: the engine's own, which the runs with the addon
    may print too, as often. 3.6 and 3.6.2 print "VisualServer attempted to
    free a NULL RID." 366 times on the way out of the editor (and of an
    export, which runs it), where 3.2.3 prints nothing."""
    session = godot_engine.Session(os.path.join(work, "empty"), None, name="Osc empty project",
                                   addon=None)
    run = outcome(session.editor(engine, logs=os.path.join(work, "editor-empty")))
    if run[0] != 0:
        raise Failure("the editor fails in an empty project (exit status %d):\n%s" % (run[0], run[2]))
    lines = godot_engine.error_lines(run[2])
    if lines:
        print("the engine's own error lines, in an empty project: %d, %s" % (
            len(lines), ", ".join(sorted(set(lines)))))
    return lines


# ------------------------------------------------------------------ editor

EDITOR_PROJECT = "Osc editor test"


def editor_project_file(plugins, generation=3):
    """project.godot of the editor test's project, with PLUGINS enabled, in
    the format of the engine GENERATION."""
    if generation >= 4:
        version, array = 5, "PackedStringArray(%s)"
    else:
        version, array = 4, "PoolStringArray( %s )"
    return ('config_version=%d\n\n[application]\n\nconfig/name="%s"\n\n'
            '[editor_plugins]\n\nenabled=%s\n' % (
                version, EDITOR_PROJECT, array % ", ".join('"%s"' % p for p in plugins)))


def check_editor(library, work, engine):
    if engine.major >= 4:
        return check_editor_godot4(library, work, engine)
    session = godot_engine.Session(work, library, name=EDITOR_PROJECT, arch=engine.arch)
    project = session.project
    project_file = os.path.join(project, "project.godot")

    engine_own = engine_own_lines(engine, work)

    # The first opening of a fresh project, the plugin enabled: the editor
    # imports the addon's files and enables the plugin, with no error line.
    # (The enabled plugins enter the tree before that first import is done,
    # so the icon is checked in the second run, as a user meets it from then
    # on.) The plugin is named by its folder, as 3.2 writes it; 3.5 and
    # later write the path of its plugin.cfg but still take the folder name.
    with open(project_file, "w") as f:
        f.write(editor_project_file(["osc"]))
    check_run("the editor opening a fresh project with the plugin enabled",
              outcome(session.editor(engine, logs=os.path.join(work, "editor-first"))),
              engine_own=engine_own)

    # Again, with the test plugin beside it. It disables the Osc plugin, and
    # the editor saves that into project.godot, so the file is written anew.
    shutil.copytree(os.path.join(GODOT3_TESTS, "editor", "editor_probe"), os.path.join(project, "addons", "osc_editor_test"))
    with open(project_file, "w") as f:
        f.write(editor_project_file(["osc", "osc_editor_test"]))
    check_run("the editor test plugin",
              outcome(session.editor(engine, logs=os.path.join(work, "editor"))),
              "editor test: passed", engine_own=engine_own)


PROBE = "osc_editor_probe"


def check_editor_godot4(library, work, engine):
    # The Godot 4 addon has no plugin: the class is the extension's. The
    # project is new to it, as a user's is, so the editor lists the
    # extension only as it imports the project; import_new_project fails on
    # any error line of either import.
    session = godot_engine.Session(work, library, name=EDITOR_PROJECT, arch=engine.arch,
                                   generation=4, listed=False)
    godot_engine.import_new_project(session, engine, logs=os.path.join(work, "import"))

    # The probe checks what a developer meets in the editor once the
    # project is open. Its checks wait for frames, so the editor runs
    # without --quit until the probe quits it.
    shutil.copytree(os.path.join(GODOT4_TESTS, "editor", PROBE),
                    os.path.join(session.project, "addons", PROBE))
    with open(os.path.join(session.project, "project.godot"), "w") as f:
        f.write(editor_project_file(["res://addons/%s/plugin.cfg" % PROBE], generation=4))
    check_run("the editor probe plugin",
              outcome(session.editor(engine, quit=False, timeout=180,
                                     logs=os.path.join(work, "editor"))),
              "editor test: passed", generation=4)


# ------------------------------------------------------------------ bench

BENCH_PROBE = "osc_bench_probe"
BENCH_PROJECT = "Osc bench test"
# What the probe edits: a .tres of the project and a scene's sub-resource.
BENCH_TRES = ('[gd_resource type="AudioStreamOsc" format=3]\n\n'
              '[resource]\nfrequency = 660.0\nlength = 0.4\n')
BENCH_SCENE = ('[gd_scene load_steps=2 format=3]\n\n'
               '[sub_resource type="AudioStreamOsc" id="AudioStreamOsc_laser"]\nlength = 0.3\n\n'
               '[node name="Main" type="Node"]\n\n'
               '[node name="Laser" type="AudioStreamPlayer" parent="."]\n'
               'stream = SubResource("AudioStreamOsc_laser")\n')

# The original sfxr's .sfxr file, field by field (little-endian): the
# version, the wave, then (by version) the values in the file's own order,
# filter_on a byte among them.
SFXR_FIELDS = [
    ("sound_vol", 102), ("base_freq", 100), ("freq_limit", 100), ("freq_ramp", 100),
    ("freq_dramp", 101), ("duty", 100), ("duty_ramp", 100), ("vib_strength", 100),
    ("vib_speed", 100), ("vib_delay", 100), ("env_attack", 100), ("env_sustain", 100),
    ("env_decay", 100), ("env_punch", 100), ("filter_on", 100), ("lpf_resonance", 100),
    ("lpf_freq", 100), ("lpf_ramp", 100), ("hpf_freq", 100), ("hpf_ramp", 100),
    ("pha_offset", 100), ("pha_ramp", 100), ("repeat_speed", 100), ("arp_speed", 101),
    ("arp_mod", 101),
]
SFXR_SOUNDS = {
    # A laser: a sawtooth falling fast, cut off below.
    "laser": dict(base_freq=0.62, freq_limit=0.2, freq_ramp=-0.35, duty=0.3, duty_ramp=0.1,
                  env_sustain=0.12, env_decay=0.2, lpf_freq=1.0, hpf_freq=0.1),
    # A pick-up: a square with a jump up.
    "coin": dict(base_freq=0.5, duty=0.4, env_sustain=0.05, env_punch=0.4, env_decay=0.3,
                 lpf_freq=1.0, arp_speed=0.6, arp_mod=0.4, freq_dramp=0.0),
    # An explosion of noise, with vibrato, phaser and repeat.
    "boom": dict(sound_vol=0.3, base_freq=0.2, freq_ramp=-0.1, vib_strength=0.3, vib_speed=0.4,
                 env_sustain=0.3, env_punch=0.6, env_decay=0.4, lpf_resonance=0.2, lpf_freq=0.8,
                 lpf_ramp=-0.1, pha_offset=0.2, pha_ramp=-0.1, repeat_speed=0.5),
}

# The values of a jsfxr JSON (each "p_" + the name), all of which it holds.
JSFXR_VALUES = ["env_attack", "env_sustain", "env_punch", "env_decay", "base_freq", "freq_limit",
                "freq_ramp", "freq_dramp", "vib_strength", "vib_speed", "arp_mod", "arp_speed",
                "duty", "duty_ramp", "repeat_speed", "pha_offset", "pha_ramp", "lpf_freq",
                "lpf_ramp", "lpf_resonance", "hpf_freq", "hpf_ramp"]


def sfxr_file(version, wave, values, file_version=None):
    """The bytes of a .sfxr file of VERSION (the layout) with WAVE and VALUES
    (others 0, lpf_freq 1, sound_vol 0.5, filter_on 0); FILE_VERSION, if
    given, is written as the version instead."""
    data = struct.pack("<ii", version if file_version is None else file_version, wave)
    for name, since in SFXR_FIELDS:
        if version < since:
            continue
        if name == "filter_on":
            data += struct.pack("<B", values.get(name, 0))
        else:
            data += struct.pack("<f", values.get(name, {"lpf_freq": 1.0, "sound_vol": 0.5}.get(name, 0.0)))
    return data


def write_sfxr_files(folder):
    """The files the bench test imports (their names as the probe's GOOD
    and BROKEN list them): a sound of each version, a jsfxr JSON, and
    broken ones: cut short, a version sfxr never wrote, a value (past the
    -2 to 2 the library takes, as jsfxr does) and a wave out of range, a
    JSON cut short."""
    os.makedirs(folder, exist_ok=True)
    files = {
        "v100.sfxr": sfxr_file(100, 1, SFXR_SOUNDS["laser"]),
        "v101.sfxr": sfxr_file(101, 0, SFXR_SOUNDS["coin"]),
        "v102.sfxr": sfxr_file(102, 3, SFXR_SOUNDS["boom"]),
        "cut.sfxr": sfxr_file(102, 3, SFXR_SOUNDS["boom"])[:-6],
        "version.sfxr": sfxr_file(102, 3, SFXR_SOUNDS["boom"], file_version=103),
        "range.sfxr": sfxr_file(101, 0, dict(SFXR_SOUNDS["coin"], duty=3.0)),
        "wave.sfxr": sfxr_file(101, 7, SFXR_SOUNDS["coin"]),
        "coin.jsfxr": json.dumps(dict(
            {"p_" + name: SFXR_SOUNDS["coin"].get(name, 1.0 if name == "lpf_freq" else 0.0)
             for name in JSFXR_VALUES},
            wave_type=0, sound_vol=0.25, sample_rate=44100, sample_size=8)).encode(),
        "broken.jsfxr": b'{"wave_type": 1, "p_base_freq": 0.3, ',
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# The engine's own lines under Xvfb, once each: the editor asks for a
# Vulkan device of its own even with the OpenGL renderer, and Mesa's
# software Vulkan is not in the engine's root; llvmpipe on Xvfb has no
# V-Sync to set.
XVFB_NOISE = {
    ("ERROR", "Required extension VK_KHR_surface not found.", "_initialize_instance_extensions"),
    ("ERROR", 'Condition "err != OK" is true. Returning: err', "initialize"),
    ("WARNING", "Could not set V-Sync mode, as changing V-Sync mode is not supported by the "
     "graphics driver.", "set_use_vsync"),
}


class ExpectedLines:
    """Accepts, from a run's Reports, the engine's own lines under Xvfb
    (XVFB_NOISE, once each) and the lines the probe made on purpose, each as
    often as the probe printed it ("editor test: expected error: TEXT")."""

    def __init__(self, stdout):
        self.left = collections.Counter(
            line.split(": ", 2)[2] for line in stdout.splitlines()
            if line.startswith("editor test: expected error: "))
        self.noise = collections.Counter(XVFB_NOISE)

    def __call__(self, report):
        key = (report.kind, report.text, report.function)
        if self.noise[key] > 0:
            self.noise[key] -= 1
            return True
        if report.kind in ("ERROR", "USER ERROR") and self.left[report.text] > 0:
            self.left[report.text] -= 1
            return True
        return False


def bench_session(library, work, engine):
    """A fresh project with the addon, imported, then with the addon's
    plugin and the probe enabled, a .tres and a scene to edit."""
    session = godot_engine.Session(work, library, name=BENCH_PROJECT, arch=engine.arch,
                                   generation=4, listed=False)
    godot_engine.import_new_project(session, engine, logs=os.path.join(work, "import"))
    project = session.project
    os.makedirs(os.path.join(project, "sounds"))
    with open(os.path.join(project, "sounds", "coin.tres"), "w") as f:
        f.write(BENCH_TRES)
    with open(os.path.join(project, "main.tscn"), "w") as f:
        f.write(BENCH_SCENE)
    shutil.copytree(os.path.join(GODOT4_TESTS, "editor", BENCH_PROBE),
                    os.path.join(project, "addons", BENCH_PROBE))
    with open(os.path.join(project, "project.godot"), "w") as f:
        f.write(editor_project_file(["res://addons/osc/plugin.cfg",
                                     "res://addons/%s/plugin.cfg" % BENCH_PROBE], generation=4)
                .replace(EDITOR_PROJECT, BENCH_PROJECT))
    sfxr_dir = os.path.join(work, "sfxr")
    write_sfxr_files(sfxr_dir)
    return session, sfxr_dir


def run_bench(library, work, engine, shots=None):
    """The probe's run in the editor under Xvfb; with SHOTS, a folder for
    its screenshots. check_run's triple and the expected lines' filter."""
    session, sfxr_dir = bench_session(library, work, engine)
    arguments = ["++", "--osc-sfxr-dir=" + sfxr_dir] + (["--osc-shots=" + shots] if shots else [])
    with godot_engine.virtual_display(os.path.join(work, "xvfb.log"), size="1400x1000") as display:
        run = outcome(session.on_display(engine, display, "-e", "--path", session.project,
                                         *arguments, timeout=300, logs=os.path.join(work, "bench")))
    return run, ExpectedLines(run[1])


def check_bench(library, work, engine):
    if engine.major < 4:
        raise Failure("the bench is Godot 4's")
    run, expected = run_bench(library, work, engine)
    check_run("the bench probe", run, "editor test: passed", generation=4, accept=expected)


# ------------------------------------------------------------------ export

EXPORT_AUTOLOAD = '\n[autoload]\n\nOscExportTest="*res://export_test.gd"\n'
BANNER = "DAS IST TARVELON."


def use_runner_as_template(presets_path, runner, export):
    """Points the Linux preset's release template at RUNNER, the engine's
    own release's, after checking the preset names Debian's path."""
    with open(presets_path) as f:
        text = f.read()
    wanted = 'custom_template/release="%s"' % export.template
    if ('name="%s"' % export.preset) not in text or wanted not in text:
        raise Failure('%s has no "%s" preset with %s' % (presets_path, export.preset, wanted))
    with open(presets_path, "w") as f:
        f.write(text.replace(wanted, 'custom_template/release="%s"' % runner))


# A section of a scene file that names a node or an external resource, and
# its attributes: name="Rows", or instance=ExtResource("2_board").
SECTION = re.compile(r'^\[(node|ext_resource) (.*)\]\s*$')
ATTRIBUTE = re.compile(r'(\w+)=(?:"([^"]*)"|(\w+\("[^"]*"\)))')
INSTANCE = re.compile(r'ExtResource\("([^"]*)"\)')


def joined(path, below):
    """The node path BELOW (relative to a scene's root) from PATH down."""
    if path == ".":
        return below
    return path if below == "." else path + "/" + below


def scene_nodes(scene, project=None):
    """(path from the root, class) of every node of the scene file SCENE,
    the root's path "."; a node that instances another scene (a res://
    path, read from the folder PROJECT, by default the scene's) is the
    other scene's root, its class, with the other's nodes below it."""
    project = project or os.path.dirname(os.path.abspath(scene))
    resources, nodes = {}, []
    with open(scene, encoding="utf-8") as f:
        for line in f:
            m = SECTION.match(line)
            if not m:
                continue
            attributes = {key: text or call for key, text, call in ATTRIBUTE.findall(m.group(2))}
            if m.group(1) == "ext_resource":
                resources[attributes.get("id")] = attributes.get("path", "")
                continue
            parent = attributes.get("parent")
            path = "." if parent is None else joined(parent, attributes["name"])
            instance = INSTANCE.fullmatch(attributes.get("instance", ""))
            other = resources.get(instance.group(1), "") if instance else ""
            if other.startswith("res://"):
                for below, kind in scene_nodes(os.path.join(project, other[len("res://"):]), project):
                    nodes.append((joined(path, below), kind))
            else:
                nodes.append((path, attributes.get("type", "")))
    return nodes


def container_children(scene):
    """(name, class) of every node of the scene file SCENE (with the scenes
    it instances) whose parent is a Container (a class whose name ends so:
    HBoxContainer, PanelContainer...), but for plain Nodes, which a
    Container leaves alone (the sound board's Players)."""
    nodes = scene_nodes(scene)
    classes = dict(nodes)
    children = []
    for path, kind in nodes:
        if path == "." or kind == "Node":
            continue
        parent = path.rpartition("/")[0] or "."
        if classes.get(parent, "").endswith("Container"):
            children.append((path.rpartition("/")[2], kind))
    return children


class TemplateNoise:
    """Godot 4.6.3's release template, as the game quits and its scene leaves
    the tree, tries to disconnect size_flags_changed and visibility_changed
    from every child of a Container, connections that are no longer there:
    one error line each from the engine's Object::_disconnect (90 for the
    demo's 45 children of containers, its sound board's among them). The lines are the engine's own: a
    game of a few containers without the addon prints them too, and the
    editor's build plays the same exported demo without one. Called with
    a Report, true for such a line, in exactly that text, from that function
    and file, at most once per child of a Container in SCENE and signal; any
    other line still counts against the run."""

    TEXT = re.compile(r"Attempt to disconnect a nonexistent connection from "
                      r"'([^':]+):<([A-Za-z0-9_]+)#\d+>'\. "
                      r"Signal: '(size_flags_changed|visibility_changed)', callable: ''\.")
    SIGNALS = ("size_flags_changed", "visibility_changed")
    WHERE = ("_disconnect", "core/object/object.cpp")

    def __init__(self, scene):
        self.left = collections.Counter(
            (name, kind, signal) for name, kind in container_children(scene) for signal in self.SIGNALS)
        self.accepted = 0

    def __call__(self, report):
        m = self.TEXT.fullmatch(report.text)
        if (not m or report.kind != "ERROR" or (report.function, report.file) != self.WHERE
                or self.left[m.groups()] == 0):
            return False
        self.left[m.groups()] -= 1
        self.accepted += 1
        return True


def check_export(library, work, engine):
    generation = engine.major
    export = EXPORTS[generation]
    runner = engine.runner
    if runner is None or not os.path.isfile(runner):
        raise Failure("engine %s has no export template (%s)" % (engine.name, runner))
    session = godot_engine.Session(work, library, source=godot_engine.DEMOS[generation],
                                   arch=engine.arch, generation=generation)
    project = session.project
    use_runner_as_template(os.path.join(project, "export_presets.cfg"), runner, export)
    shutil.copyfile(export.check, os.path.join(project, "export_test.gd"))
    with open(os.path.join(project, "project.godot"), "a") as f:
        f.write(EXPORT_AUTOLOAD)

    game_dir = os.path.join(work, "game")
    os.makedirs(game_dir)
    game = os.path.join(game_dir, GAME)
    # Godot 4.6.3's editor prints nothing of its own in an export.
    engine_own = engine_own_lines(engine, work) if generation < 4 else ()
    check_run("the export",
              outcome(session.executable(engine.command("--path", project, export.argument,
                                                        export.preset, game),
                                         logs=os.path.join(work, "export"))),
              engine_own=engine_own, generation=generation)
    # A full export puts the library beside the game; a pack alone lacks it.
    for name in (GAME, "osc-demo.pck", "libosc.so"):
        if not os.path.isfile(os.path.join(game_dir, name)):
            raise Failure("the export made no %s (it made %s)" % (name, sorted(os.listdir(game_dir))))
    if not filecmp.cmp(library, os.path.join(game_dir, "libosc.so"), shallow=False):
        raise Failure("the exported libosc.so is not this build's library")

    # Run from its own folder, away from the project, with the C library of
    # the template's release. Godot 3's template needs a display; Godot 4's
    # runs headless, its dummy audio driver mixing in real time all the same.
    logs = os.path.join(work, "game")
    noise = None
    if generation < 4:
        with godot_engine.virtual_display(os.path.join(work, "game.xvfb")) as display:
            run = outcome(session.executable(engine.game_command(game), "--audio-driver", "Dummy",
                                             cwd=game_dir, env={"DISPLAY": display}, timeout=120,
                                             logs=logs))
    else:
        noise = TemplateNoise(os.path.join(project, "main.tscn"))
        run = outcome(session.executable(engine.game_command(game), "--headless", cwd=game_dir,
                                         timeout=120, logs=logs))
    check_run("the exported game", run, "export test: passed", [BANNER], generation=generation,
              accept=noise)
    print(next(line for line in run[1].splitlines() if line.startswith("export test: ") and "pushed" in line))
    if noise is not None:
        print("the release template's own error lines as the game quits: %d, each an "
              "attempt to disconnect a child of a Container" % noise.accepted)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("test", choices=["editor", "export", "bench"])
    parser.add_argument("--library", required=True, help="this build's libosc.so")
    parser.add_argument("--work", required=True, help="a folder of the test's own")
    parser.add_argument("--engine", default=godot_engine.DEFAULT_ENGINE,
                        help="the engine, by its name in tools/engines.py")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    engine = godot_engine.engine(args.engine, label="addon %s on %s" % (args.test, args.engine))
    try:
        {"editor": check_editor, "export": check_export, "bench": check_bench}[args.test](
            os.path.abspath(args.library), work, engine)
    except (Failure, godot_engine.Problem) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
