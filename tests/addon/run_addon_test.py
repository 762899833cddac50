#!/usr/bin/env python3
"""Runs one test of the addon in a real engine.

    run_addon_test.py editor|export --library LIBOSC --work DIR [--engine NAME]

editor  a headless editor (-e) opens a fresh project holding the addon with
        its plugin enabled, with no error line; a second run checks, from a
        test plugin (editor_probe/), that Create New Node lists Osc under
        Node with the addon's icon, that it makes a Node carrying osc.gdns,
        and that disabling the plugin takes it away.
export  a copy of the demo is exported with its "Linux/X11" preset, whose
        custom release template becomes the engine's own release's
        godot3-runner; the exported game, started under a virtual X server
        (Xvfb) with the dummy audio driver and that release's C library,
        plays its phrase (export_test.gd rides along as an autoload and
        checks it) with no error line.

NAME is the engine, as tools/engines.py names it (default 3.2.3, this
machine's). LIBOSC is this build's library (the osc target); it goes into
each copy of the addon, so the test runs what was built here. A run fails
on a non-zero exit status, on a missing "passed" line, on any error line of
the engine, the library (from <native>) or a script, in the form of 3.2 or
of 3.4 and later, and on the engine's report of instances leaked at exit;
only the engine's own error lines, those it prints in an empty project
without the addon, may appear, as often as there. Without the engine (or,
for export, Xvfb) the test is skipped (exit status 77), except under
CI=true, where it fails.
"""
import argparse
import filecmp
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import godot_engine  # noqa: E402

# The release template the demo's Linux preset names: where Debian puts
# godot3-runner (the test names the engine's own release's instead).
PRESET_TEMPLATE = "/usr/bin/godot3-runner"
LINUX_PRESET = "Linux/X11"
GAME = "osc-demo.x86_64"
LEAK = "ObjectDB instances leaked at exit"


class Failure(Exception):
    pass


def outcome(result):
    """(exit status, stdout, stderr) of a run, or a Failure if it hung."""
    if result.timed_out:
        raise Failure("%s did not end within %g s" % (" ".join(result.command), result.timeout))
    return result.returncode, result.stdout, result.stderr


# ------------------------------------------------------------------ checks


def error_lines(stderr):
    """The engine's lines that count against the run: every error line (the
    library's, the engine's, a script's, in the form of 3.2 or of 3.4 and
    later) and the report of a leak, each as one line of text."""
    bad = []
    for item in godot_engine.read_stderr(stderr):
        if isinstance(item, godot_engine.Report):
            if item.kind in ("ERROR", "SCRIPT ERROR", "USER ERROR") or LEAK in item.text:
                bad.append(str(item))
        elif item.startswith(("ERROR:", "SCRIPT ERROR")) or LEAK in item:
            bad.append(item)
    return bad


def check_run(what, run, passed_line=None, wanted_lines=(), engine_own=()):
    """Fails unless the run exited with 0 and printed no error line but those
    of ENGINE_OWN (error_lines() of a run without our addon: the engine's
    own, each as many times as there), and (if given) printed PASSED_LINE
    and every line of WANTED_LINES on stdout."""
    status, stdout, stderr = run
    lines = stdout.splitlines()
    problems = []
    bad = error_lines(stderr)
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
    lines = error_lines(run[2])
    if lines:
        print("the engine's own error lines, in an empty project: %d, %s" % (
            len(lines), ", ".join(sorted(set(lines)))))
    return lines


# ------------------------------------------------------------------ editor

EDITOR_PROJECT = "Osc editor test"


def editor_project_file(plugins):
    return ('config_version=4\n\n[application]\n\nconfig/name="%s"\n\n'
            '[editor_plugins]\n\nenabled=PoolStringArray( %s )\n' % (
                EDITOR_PROJECT, ", ".join('"%s"' % p for p in plugins)))


def check_editor(library, work, engine):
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
    shutil.copytree(os.path.join(HERE, "editor_probe"), os.path.join(project, "addons", "osc_editor_test"))
    with open(project_file, "w") as f:
        f.write(editor_project_file(["osc", "osc_editor_test"]))
    check_run("the editor test plugin",
              outcome(session.editor(engine, logs=os.path.join(work, "editor"))),
              "editor test: passed", engine_own=engine_own)


# ------------------------------------------------------------------ export

EXPORT_AUTOLOAD = '\n[autoload]\n\nOscExportTest="*res://export_test.gd"\n'


def use_runner_as_template(presets_path, runner):
    """Points the Linux preset's release template at this machine's
    godot3-runner, after checking the preset names Debian's path."""
    with open(presets_path) as f:
        text = f.read()
    wanted = 'custom_template/release="%s"' % PRESET_TEMPLATE
    if ('name="%s"' % LINUX_PRESET) not in text or wanted not in text:
        raise Failure('demo/export_presets.cfg has no "%s" preset with %s' % (LINUX_PRESET, wanted))
    with open(presets_path, "w") as f:
        f.write(text.replace(wanted, 'custom_template/release="%s"' % runner))


def check_export(library, work, engine):
    runner = engine.runner
    if runner is None or not os.path.isfile(runner):
        raise Failure("engine %s has no export template (%s)" % (engine.name, runner))
    session = godot_engine.Session(work, library, source=os.path.join(godot_engine.REPO, "demo"),
                                   arch=engine.arch)
    project = session.project
    use_runner_as_template(os.path.join(project, "export_presets.cfg"), runner)
    shutil.copyfile(os.path.join(HERE, "export_test.gd"), os.path.join(project, "export_test.gd"))
    with open(os.path.join(project, "project.godot"), "a") as f:
        f.write(EXPORT_AUTOLOAD)

    game_dir = os.path.join(work, "game")
    os.makedirs(game_dir)
    game = os.path.join(game_dir, GAME)
    check_run("the export",
              outcome(session.executable(engine.command("--path", project, "--export", LINUX_PRESET, game),
                                         logs=os.path.join(work, "export"))),
              engine_own=engine_own_lines(engine, work))
    # A full export puts the library beside the game; a pack alone lacks it.
    for name in (GAME, "osc-demo.pck", "libosc.so"):
        if not os.path.isfile(os.path.join(game_dir, name)):
            raise Failure("the export made no %s (it made %s)" % (name, sorted(os.listdir(game_dir))))
    if not filecmp.cmp(library, os.path.join(game_dir, "libosc.so"), shallow=False):
        raise Failure("the exported libosc.so is not this build's library")

    # Run from its own folder, away from the project, with the C library of
    # the template's release.
    with godot_engine.virtual_display(os.path.join(work, "game.xvfb")) as display:
        run = outcome(session.executable(engine.game_command(game), "--audio-driver", "Dummy", cwd=game_dir,
                                         env={"DISPLAY": display}, timeout=120,
                                         logs=os.path.join(work, "game")))
    check_run("the exported game", run, "export test: passed", ["DAS IST TARVELON."])
    print(next(line for line in run[1].splitlines() if line.startswith("export test: ") and "pushed" in line))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("test", choices=["editor", "export"])
    parser.add_argument("--library", required=True, help="this build's libosc.so")
    parser.add_argument("--work", required=True, help="a folder of the test's own")
    parser.add_argument("--engine", default=godot_engine.DEFAULT_ENGINE,
                        help="the engine, by its name in tools/engines.py")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    engine = godot_engine.engine(args.engine, label="addon %s on %s" % (args.test, args.engine))
    try:
        {"editor": check_editor, "export": check_export}[args.test](
            os.path.abspath(args.library), work, engine)
    except (Failure, godot_engine.Problem) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
