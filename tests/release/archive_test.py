#!/usr/bin/env python3
"""A release archive, as a user gets it (`./run package` writes them).

    archive_test.py --archive build/package/osc-godotN-VERSION.zip --root REPO
                    --work DIR [--generation 3|4] [--engine NAME]

The Godot 3 archive (--generation 3, the default) or the Godot 4 one (4).
Without --engine, what the archive holds:

- It holds its addon as in the repository, as addons/osc (Godot 3:
  addons/osc with osc.gdnlib, osc.gdns, LICENSE, README.md and the rest;
  Godot 4: addons-godot4/osc with osc.gdextension, the three classes'
  icons, LICENSE, README.md), no bin folder but the libraries, every library osc.gdnlib or
  osc.gdextension names, and nothing else.
- osc.gdnlib lists the arm64 entries before the x86-64 ones that `64`
  would also match (the engine takes the first entry that matches).
- Each library is the right kind of file for its folder, stripped, exports
  its entry points only and asks nothing of the player's machine but the
  system's own (check_binary.py).
With --engine NAME (an engine of tools/engines.py), how it works there:
unzipped into a new, empty project, the addon loads in the headless engine,
which takes the library meant for it from all those the archive holds, and
gives working nodes (tests/godot3/demo/fresh_project_test.gd, or for Godot 4,
after the editor's import, tests/godot4/engine/fresh_project_test.gd), with
no error line. For Godot 4 the archive then goes into a second new project,
the README's quick start as its main scene (the node's script on the main
node, and the player the quick start makes with no script, an
AudioStreamPlayer with a new AudioStreamOsc and Autoplay on, carrying the
quick start's script that changes the stream while it plays), which is
exported and played by following docs/godot4.md's steps for a user's own project as written:
its preset text as export_presets.cfg (the release template it names taken
from the engine's release), its commands run one by one through sh with
`godot` the engine; the export must write the game, its pack and the
archive's library, and the game must print the banner, with nothing on
stderr but the engine's leak warning docs/godot4.md tells of.

Without the archive (or without the engine) the test is skipped (exit
status 77), except under CI=true, where it fails.
"""
import argparse
import filecmp
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "platforms"))
sys.path.insert(0, os.path.join(HERE, "..", "engine"))
import check_binary  # noqa: E402
import run_engine_test as runner  # noqa: E402
from run_engine_test import godot_engine  # noqa: E402

SKIP = 77
ADDON = "addons/osc"
X86_64 = ("ELF 64-bit LSB shared object, x86-64", "elf")
ARM64 = ("ELF 64-bit LSB shared object, ARM aarch64", "elf")
DLL = ("PE32+ executable (DLL)", "pe")


class Generation:
    """What one engine generation's archive holds: the addon's folder in
    the repository, the files it must have, what `file` must say of the
    library in each folder of bin/, and the library's entry points."""

    def __init__(self, folder, required, kinds, entry_points):
        self.folder = folder
        self.required = required
        self.kinds = kinds
        self.entry_points = entry_points


GENERATIONS = {
    3: Generation("addons-godot3/osc", {"osc.gdnlib", "osc.gdns", "LICENSE", "README.md"},
                  {"x11": X86_64, "x11-arm64": ARM64, "win64": DLL}, check_binary.ENTRY_POINTS),
    4: Generation("addons-godot4/osc", {"osc.gdextension", "icon.svg", "audio_stream_osc.svg",
                                        "audio_stream_playback_osc.svg", "LICENSE", "README.md"},
                  {"linux-x86_64": X86_64, "linux-arm64": ARM64, "windows-x86_64": DLL},
                  {"osc_library_init"}),
}


class Failure(Exception):
    pass


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise Failure("%s exited with %d:\n%s" % (" ".join(command), result.returncode, result.stderr))
    return result.stdout


def addon_files(root, generation):
    """The addon's files in the repository, bin/ and editor imports aside,
    as the archive names them (under addons/osc)."""
    files = set()
    base = os.path.join(root, generation.folder)
    for folder, dirs, names in os.walk(base):
        rel = os.path.relpath(folder, base)
        if rel == "bin" or rel.startswith("bin" + os.sep):
            continue
        for name in names:
            if not name.endswith((".import", ".uid")):
                files.add(os.path.normpath(os.path.join(ADDON, rel, name)).replace(os.sep, "/"))
    return files


def gdextension_libraries(text):
    """The res:// paths of the [libraries] section of a .gdextension."""
    section, paths = None, []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line
        elif section == "[libraries]" and "=" in line:
            paths.append(line.split("=", 1)[1].strip().strip('"'))
    return paths


def gdnlib_entries(text):
    """The [entry] section of a .gdnlib: (feature key, res:// path), in order."""
    entries = []
    section = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line
        elif section == "[entry]" and "=" in line:
            key, value = line.split("=", 1)
            entries.append((key.strip(), value.strip().strip('"')))
    return entries


def check_entry_order(entries):
    keys = [key for key, _ in entries]
    for at, key in enumerate(keys):
        platform, _, feature = key.partition(".")
        if feature == "64":
            later_arm = [k for k in keys[at + 1:] if k == platform + ".arm64"]
            if later_arm:
                raise Failure("osc.gdnlib: %s comes after %s, which the engine takes first on arm64" % (
                    later_arm[0], key))


def check_library(path, folder, generation, tools):
    kind, binary_format = generation.kinds[folder]
    description = run(["file", "-b", path])
    if not description.startswith(kind):
        raise Failure("%s is %s, not %s" % (path, description.strip(), kind))
    if binary_format == "elf":
        if ", stripped" not in description:
            raise Failure("%s is not stripped: %s" % (path, description.strip()))
        needed = check_binary.parse_readelf_dynamic(run([tools.readelf, "-d", path]))
        versions = check_binary.parse_readelf_versions(run([tools.readelf, "-V", path]))
        exports = check_binary.parse_readelf_exports(run([tools.readelf, "--dyn-syms", "-W", path]))
        faults = (check_binary.judge_elf(needed, versions) +
                  check_binary.judge_exports(exports, generation.entry_points))
    else:
        headers = run([tools.objdump, "-h", path])
        if re.search(r"\s\.debug_", headers):
            raise Failure("%s is not stripped: it has .debug sections" % path)
        imports, exports = check_binary.parse_objdump_pe(run([tools.objdump, "-p", path]))
        faults = check_binary.judge_pe(imports, exports, generation.entry_points)
    if faults:
        raise Failure("%s: %s" % (path, "; ".join(faults)))
    print("%s: %s, %d bytes" % (os.path.relpath(path, tools.project), description.split(",")[1].strip()
                                if binary_format == "elf" else "x86-64 DLL", os.path.getsize(path)))


def check_archive(args):
    if not os.path.isfile(args.archive):
        if os.environ.get("CI") == "true":
            raise Failure("no archive at %s (./run package writes it)" % args.archive)
        print("no archive at %s (./run package writes it): skipped" % args.archive)
        sys.exit(SKIP)
    generation = GENERATIONS[args.generation]
    if args.engine:
        engine = godot_engine.engine(args.engine, label="release archive on %s" % args.engine)
        check_in_engine(args, engine)
        return

    listing = {name for name in run(["unzip", "-Z1", args.archive]).splitlines() if not name.endswith("/")}
    if args.generation == 4:
        with open(os.path.join(args.root, generation.folder, "osc.gdextension")) as f:
            paths = gdextension_libraries(f.read())
    else:
        with open(os.path.join(args.root, generation.folder, "osc.gdnlib")) as f:
            entries = gdnlib_entries(f.read())
        check_entry_order(entries)
        paths = [path for _, path in entries]
    libraries = sorted({path[len("res://"):] for path in paths})
    expected = addon_files(args.root, generation) | set(libraries)
    missing = sorted(expected - listing)
    extra = sorted(listing - expected)
    if missing or extra:
        raise Failure("the archive lacks %s and has what it should not: %s" % (missing, extra))
    for name in generation.required:
        if "%s/%s" % (ADDON, name) not in listing:
            raise Failure("the archive has no %s/%s" % (ADDON, name))
    for path in libraries:
        folder = path.split("/")[-2]
        if folder not in generation.kinds:
            raise Failure("the addon names %s, in a folder of no known target" % path)

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    unpacked = os.path.join(work, "unpacked")
    os.makedirs(unpacked)
    run(["unzip", "-q", args.archive, "-d", unpacked])
    args.project = unpacked
    for path in libraries:
        check_library(os.path.join(unpacked, path), path.split("/")[-2], generation, args)


def check_in_engine(args, engine):
    # The archive's contents are the whole of a new project, as a user who
    # unzips it into an empty one has it; Godot 4's editor imports it first,
    # as a user's first opening of it does.
    godot4 = args.generation == 4
    work = os.path.abspath(args.work)
    unpacked = os.path.join(work, "unpacked")
    godot_engine.unpack_archive(args.archive, unpacked)
    with open(os.path.join(unpacked, "project.godot"), "w") as f:
        f.write('config_version=%d\n\n[application]\n\nconfig/name="Osc release archive"\n' % (
            5 if godot4 else 4))
    test = (os.path.join(args.root, "tests", "godot4", "engine", "fresh_project_test.gd") if godot4
            else os.path.join(args.root, "tests", "godot3", "demo", "fresh_project_test.gd"))
    session = godot_engine.Session(
        os.path.join(work, "run"), None, source=unpacked, addon=None, generation=args.generation,
        listed=False, files=[runner.HARNESS_GODOT4 if godot4 else runner.HARNESS, test])
    if godot4:
        godot_engine.import_new_project(session, engine, logs=os.path.join(session.work, "import"))
    facts = [] if godot4 else godot_engine.facts(engine)
    result = session.script(engine, "res://fresh_project_test.gd", *facts,
                            logs=os.path.join(session.work, "engine"))
    if runner.report("release archive on %s" % engine.name, result,
                     runner.Judge(runner.Markers(args.root), godot4=godot4)) != 0:
        raise Failure("the addon of the archive failed in the engine (see above)")
    if godot4:
        check_documented_export(args, engine)


# What docs/godot4.md names as the Linux preset's release template: Debian's.
DOCUMENTED_TEMPLATE = "/usr/bin/godot-template-release"
EXPORT_SECTION = "### Your own project, for Linux"
QUICK_START_SECTION = "## Quick start: Godot 4"
QUICK_START_SCENE = """[gd_scene load_steps=4 format=3]

[ext_resource type="Script" path="res://main.gd" id="1"]
[ext_resource type="Script" path="res://voice.gd" id="2"]

[sub_resource type="AudioStreamOsc" id="AudioStreamOsc_1"]

[node name="Main" type="Node"]
script = ExtResource("1")

[node name="Player" type="AudioStreamPlayer" parent="."]

[node name="Voice" type="AudioStreamPlayer" parent="."]
stream = SubResource("AudioStreamOsc_1")
autoplay = true
script = ExtResource("2")
"""
# Frames the exported quick start plays before it quits.
QUICK_START_FRAMES = 120


def fenced_blocks(path, heading, language):
    """The code blocks of LANGUAGE in the section of the Markdown file PATH
    that HEADING starts (up to the next heading of its level or above), each
    dedented as a list item's block is."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index(heading)
    except ValueError:
        raise Failure("%s has no section %r" % (path, heading))
    level = len(heading) - len(heading.lstrip("#"))
    blocks, block = [], None
    for line in lines[start + 1:]:
        stripped = line.strip()
        if block is None and re.match(r"#{1,%d} " % level, line):
            break
        if block is None and stripped == "```" + language:
            block = []
        elif block is not None and stripped == "```":
            blocks.append(textwrap.dedent("\n".join(block)) + "\n")
            block = None
        elif block is not None:
            block.append(line)
    if not blocks:
        raise Failure("%s: no %s block in %r" % (path, language, heading))
    return blocks


def check_documented_export(args, engine):
    docs = os.path.join(args.root, "docs", "godot4.md")
    preset = fenced_blocks(docs, EXPORT_SECTION, "ini")[0]
    commands = [line for line in fenced_blocks(docs, EXPORT_SECTION, "sh")[0].splitlines() if line.strip()]
    snippets = fenced_blocks(os.path.join(args.root, "README.md"), QUICK_START_SECTION, "gdscript")
    # The stream's script (on a player) and the node's (on a Node).
    scripts = {}
    for base in ("AudioStreamPlayer", "Node"):
        found = [s for s in snippets if s.startswith("extends %s\n" % base)]
        if len(found) != 1:
            raise Failure("the README's Godot 4 quick start has %d scripts that extend %s, not one" % (
                len(found), base))
        scripts[base] = found[0]
    if DOCUMENTED_TEMPLATE not in preset:
        raise Failure("the documented preset names no %s" % DOCUMENTED_TEMPLATE)
    if engine.runner is None or not os.path.isfile(engine.runner):
        raise Failure("engine %s has no export template (%s)" % (engine.name, engine.runner))

    work = os.path.join(os.path.abspath(args.work), "export")
    source = os.path.join(work, "source")
    godot_engine.unpack_archive(args.archive, source)
    files = {
        "project.godot": 'config_version=5\n\n[application]\n\nconfig/name="Osc documented export"\n'
                         'run/main_scene="res://main.tscn"\n',
        "main.gd": scripts["Node"],
        "voice.gd": scripts["AudioStreamPlayer"],
        "main.tscn": QUICK_START_SCENE,
        "export_presets.cfg": preset.replace(DOCUMENTED_TEMPLATE, engine.runner),
    }
    for name, text in files.items():
        with open(os.path.join(source, name), "w", encoding="utf-8") as f:
            f.write(text)
    session = godot_engine.Session(os.path.join(work, "run"), None, source=source, addon=None,
                                   generation=4, listed=False)
    project = session.project
    # `godot` in the documented commands is the engine.
    tools = os.path.join(session.work, "bin")
    os.makedirs(tools)
    with open(os.path.join(tools, "godot"), "w") as f:
        f.write('#!/bin/sh\nexec %s "$@"\n' % shlex.join(engine.command()))
    os.chmod(os.path.join(tools, "godot"), 0o755)
    path = {"PATH": tools + os.pathsep + os.environ.get("PATH", "")}
    for number, command in enumerate(commands):
        result = session.executable(["sh", "-c", command], env=path, timeout=300,
                                    logs=os.path.join(session.work, "command-%d" % number))
        errors = godot_engine.error_lines(result.stderr, 4)
        # 4.6.3's first import of a project that has just got the addon may
        # crash as it exits, its work done (godot_engine.import_new_project).
        crashed_import = ("--import" in shlex.split(command) and not errors
                          and result.returncode in (128 + signal.SIGABRT, -signal.SIGABRT))
        if result.timed_out or errors or (result.returncode != 0 and not crashed_import):
            raise Failure("the documented command `%s` failed (%s):\n%s\n%s" % (
                command, result.problem() or "error lines", "\n".join(errors), result.output()))
        print("documented command: %s (exit status %d)" % (command, result.returncode))

    out = os.path.join(project, "out")
    made = sorted(os.listdir(out)) if os.path.isdir(out) else []
    if made != ["game.pck", "game.x86_64", "libosc.so"]:
        raise Failure("the documented export made %s in out/, not game.x86_64, game.pck and libosc.so" % made)
    library = os.path.join(project, "addons", "osc", "bin", "linux-x86_64", "libosc.so")
    if not filecmp.cmp(library, os.path.join(out, "libosc.so"), shallow=False):
        raise Failure("the exported libosc.so is not the archive's")
    game = session.executable(engine.game_command(os.path.join(out, "game.x86_64")), "--headless",
                              "--quit-after", str(QUICK_START_FRAMES), cwd=out, timeout=120,
                              logs=os.path.join(session.work, "game"))
    # The engine's leak warning for the playback it still holds as the game
    # quits (docs/godot4.md tells of it) comes in most runs, not in all: whether
    # the engine still holds it then is up to its mix thread.
    errors = godot_engine.error_lines(game.stderr, 4)
    others = [line for line in errors if godot_engine.LEAK not in line]
    if game.problem() or "DAS IST TARVELON." not in game.stdout.splitlines() or others \
            or len(errors) > 1:
        raise Failure("the exported quick start (%s) should print the banner, and nothing on stderr "
                      "but the engine's one leak warning:\n%s" % (game.problem() or "exit status 0",
                                                                  game.output()))
    print("the exported quick start printed the banner%s" % (
        " and the engine's leak warning as it quit" if errors else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--archive", required=True)
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--work", required=True, help="a folder of the test's own")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--generation", type=int, choices=[3, 4], default=3,
                        help="the engine generation whose archive it is")
    parser.add_argument("--engine", help="run the archive's addon in this engine (tools/engines.py)")
    args = parser.parse_args()
    args.root = os.path.abspath(args.root)
    try:
        check_archive(args)
    except (Failure, godot_engine.Problem) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
