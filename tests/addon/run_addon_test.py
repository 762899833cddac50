#!/usr/bin/env python3
"""Runs one test of the addon in the real engine.

    run_addon_test.py editor|export --root REPO --library LIBOSC --work DIR

editor  a headless editor (godot3-server -e) opens a fresh project holding
        the addon with its plugin enabled, with no error line; a second run
        checks, from a test plugin (editor_probe/), that Create New Node
        lists Osc under Node with the addon's icon, that it makes a Node
        carrying osc.gdns, and that disabling the plugin takes it away.
export  a copy of the demo is exported with its "Linux/X11" preset, whose
        custom release template is Debian's godot3-runner; the exported
        game, started under a virtual X server (Xvfb) with the dummy audio
        driver, plays its phrase (export_test.gd rides along as an
        autoload and checks it) with no error line.

LIBOSC is this build's library (the osc target); it goes into each copy of
the addon, so the test runs what was built here. A run fails on a non-zero
exit status, on a missing "passed" line, on any error line of the engine,
the library (ERROR: <native>) or a script, and on the engine's report of
instances leaked at exit. Without godot3-server (and, for export,
godot3-runner and Xvfb) the test is skipped (exit status 77), except under
CI=true, where it fails.
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys

ENGINE = "godot3-server"
RUNNER = "godot3-runner"
XVFB = "Xvfb"
SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

# The release template the demo's Linux preset names: where Debian puts
# godot3-runner.
PRESET_TEMPLATE = "/usr/bin/godot3-runner"
LINUX_PRESET = "Linux/X11"
GAME = "osc-demo.x86_64"

# Engine lines that say nothing about the library or the scripts.
BENIGN_ERRORS = (
    re.compile(r"^ERROR: get_language_code: Invalid locale 'C'\."),
    re.compile(r"^ERROR: set_locale: Unsupported locale 'C', falling back to 'en'\."),
)
LEAK = "ObjectDB instances leaked at exit"


class Failure(Exception):
    pass


def find_program(name):
    path = shutil.which(name)
    if path:
        return path
    if os.environ.get("CI") == "true":
        raise Failure("%s is not installed, and under CI=true a missing engine fails" % name)
    print("%s is not installed: skipped" % name)
    sys.exit(SKIP)


# ------------------------------------------------------------------ engine
# Every engine process this test starts goes through run_engine: the editor,
# the export and the exported game alike.

def run_engine(command, work, log_name, project_name, display=False, cwd=None, timeout=300):
    """Runs COMMAND (an engine or an exported game) with a fresh HOME that
    holds PROJECT_NAME's user folder, so the engine can open its log file at
    start. With DISPLAY true it runs under an X server of its own (Xvfb),
    stopped again afterwards. Keeps stdout and stderr in WORK/LOG_NAME.out
    and .err and returns (exit status, stdout, stderr)."""
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".local", "share", "godot", "app_userdata", project_name), exist_ok=True)
    env = dict(os.environ, HOME=home, LANG="en_US.UTF-8")
    xvfb = None
    try:
        if display:
            read_end, write_end = os.pipe()
            with open(os.path.join(work, log_name + ".xvfb"), "w") as xvfb_log:
                xvfb = subprocess.Popen(
                    [find_program(XVFB), "-displayfd", str(write_end), "-nolisten", "tcp",
                     "-screen", "0", "640x480x24"],
                    pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=xvfb_log, stderr=xvfb_log)
            os.close(write_end)
            with os.fdopen(read_end) as numbers:
                number = numbers.readline().strip()
            if not number:
                raise Failure("Xvfb did not start (see %s.xvfb)" % log_name)
            env["DISPLAY"] = ":" + number
        try:
            result = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (" ".join(command), timeout))
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
    with open(os.path.join(work, log_name + ".out"), "w") as f:
        f.write(result.stdout)
    with open(os.path.join(work, log_name + ".err"), "w") as f:
        f.write(result.stderr)
    return result.returncode, result.stdout, result.stderr

# ------------------------------------------------------------------ checks


def error_lines(stderr):
    """The engine's lines that count against the run."""
    bad = []
    for line in stderr.splitlines():
        if line.startswith("ERROR: <native>") or line.startswith("SCRIPT ERROR"):
            bad.append(line)
        elif line.startswith("ERROR:") and not any(p.match(line) for p in BENIGN_ERRORS):
            bad.append(line)
        elif LEAK in line:
            bad.append(line)
    return bad


def check_run(what, run, passed_line=None, wanted_lines=()):
    """Fails unless the run exited with 0 and printed no error line, and (if
    given) printed PASSED_LINE and every line of WANTED_LINES on stdout."""
    status, stdout, stderr = run
    lines = stdout.splitlines()
    problems = []
    bad = error_lines(stderr)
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


def install_addon(root, library, project):
    """Copies the folder addons/osc into PROJECT and puts LIBRARY in it."""
    target = os.path.join(project, "addons", "osc")
    shutil.copytree(os.path.join(root, "addons", "osc"), target, symlinks=False,
                    ignore=shutil.ignore_patterns("*.import"))
    os.makedirs(os.path.join(target, "bin", "x11"), exist_ok=True)
    shutil.copyfile(library, os.path.join(target, "bin", "x11", "libosc.so"))


def fresh_work(work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


# ------------------------------------------------------------------ editor

EDITOR_PROJECT = "Osc editor test"


def editor_project_file(plugins):
    return ('config_version=4\n\n[application]\n\nconfig/name="%s"\n\n'
            '[editor_plugins]\n\nenabled=PoolStringArray( %s )\n' % (
                EDITOR_PROJECT, ", ".join('"%s"' % p for p in plugins)))


def check_editor(root, library, work):
    engine = find_program(ENGINE)
    fresh_work(work)
    project = os.path.join(work, "project")
    os.makedirs(project)
    install_addon(root, library, project)
    project_file = os.path.join(project, "project.godot")

    # The first opening of a fresh project, the plugin enabled: the editor
    # imports the addon's files and enables the plugin, with no error line.
    # (The enabled plugins enter the tree before that first import is done,
    # so the icon is checked in the second run, as a user meets it from then
    # on.)
    with open(project_file, "w") as f:
        f.write(editor_project_file(["osc"]))
    check_run("the editor opening a fresh project with the plugin enabled",
              run_engine([engine, "-e", "--path", project, "--quit"], work, "editor-first", EDITOR_PROJECT))

    # Again, with the test plugin beside it. It disables the Osc plugin, and
    # the editor saves that into project.godot, so the file is written anew.
    shutil.copytree(os.path.join(HERE, "editor_probe"), os.path.join(project, "addons", "osc_editor_test"))
    with open(project_file, "w") as f:
        f.write(editor_project_file(["osc", "osc_editor_test"]))
    check_run("the editor test plugin",
              run_engine([engine, "-e", "--path", project, "--quit"], work, "editor", EDITOR_PROJECT),
              "editor test: passed")


# ------------------------------------------------------------------ export

DEMO_PROJECT = "Osc demo"
EXPORT_AUTOLOAD = '\n[autoload]\n\nOscExportTest="*res://export_test.gd"\n'


def demo_copy(root, library, project):
    """A copy of demo/ (without its addons link) with the addon."""
    os.makedirs(project)
    demo = os.path.join(root, "demo")
    for name in os.listdir(demo):
        if name in ("addons", ".import"):
            continue
        source = os.path.join(demo, name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(project, name))
        else:
            shutil.copyfile(source, os.path.join(project, name))
    install_addon(root, library, project)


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


def check_export(root, library, work):
    engine = find_program(ENGINE)
    runner = find_program(RUNNER)
    find_program(XVFB)
    fresh_work(work)
    project = os.path.join(work, "project")
    demo_copy(root, library, project)
    use_runner_as_template(os.path.join(project, "export_presets.cfg"), runner)
    shutil.copyfile(os.path.join(HERE, "export_test.gd"), os.path.join(project, "export_test.gd"))
    with open(os.path.join(project, "project.godot"), "a") as f:
        f.write(EXPORT_AUTOLOAD)

    game_dir = os.path.join(work, "game")
    os.makedirs(game_dir)
    game = os.path.join(game_dir, GAME)
    check_run("the export",
              run_engine([engine, "--path", project, "--export", LINUX_PRESET, game], work, "export", DEMO_PROJECT))
    # A full export puts the library beside the game; a pack alone lacks it.
    for name in (GAME, "osc-demo.pck", "libosc.so"):
        if not os.path.isfile(os.path.join(game_dir, name)):
            raise Failure("the export made no %s (it made %s)" % (name, sorted(os.listdir(game_dir))))
    if not filecmp.cmp(library, os.path.join(game_dir, "libosc.so"), shallow=False):
        raise Failure("the exported libosc.so is not this build's library")

    # Run from its own folder, away from the project.
    run = run_engine([game, "--audio-driver", "Dummy"], work, "game", DEMO_PROJECT,
                     display=True, cwd=game_dir, timeout=120)
    check_run("the exported game", run, "export test: passed", ["DAS IST TARVELON."])
    print(next(line for line in run[1].splitlines() if line.startswith("export test: ") and "pushed" in line))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("test", choices=["editor", "export"])
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--library", required=True, help="this build's libosc.so")
    parser.add_argument("--work", required=True, help="a folder of the test's own")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    work = os.path.abspath(args.work)
    try:
        if not os.path.isfile(args.library):
            raise Failure("no library at %s: build the osc target first" % args.library)
        {"editor": check_editor, "export": check_export}[args.test](root, os.path.abspath(args.library), work)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
