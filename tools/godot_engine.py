"""Starts Godot 3 for the tests, the tools and the benchmarks.

Every run of the engine goes through this module, so all of them set the
engine up the same way. A run has a folder of its own, WORK:

  WORK/project  the Godot project: a copy of a project folder (without its
                addons folder and .import) or a new, empty project; then the
                addon folder addons/osc of this repository, as a user
                installs it, with the library given to Session, never one
                found by looking around, as bin/x11/libosc.so
  WORK/home     the engine's HOME, with the project's user folder
                HOME/.local/share/godot/app_userdata/<project name> made
                beforehand: the engine's own first creation of it prints a
                spurious make_dir_recursive error

The engine's environment is the caller's without any locale, XDG or display
variable, plus HOME (and the XDG data, config and cache folders inside it)
and LANG=en_US.UTF-8. Godot takes its locale from the text of LANG alone (it
never asks the C library, so en_US.UTF-8 need not be installed, and on a
fresh Debian 12 it is not); under C or C.UTF-8 it prints "Invalid locale 'C'"
errors at every start, under en_US.UTF-8 nothing. No line of the engine's
output is filtered here.

    from godot_engine import Session, find_engine
    engine = find_engine()                   # exits 77 (skip) when missing
    session = Session(work, library, source=project_dir, files=[script])
    result = session.script(engine, "res://test.gd", timeout=300)
    result.returncode, result.stdout, result.stderr, result.timed_out

Session.editor() runs the editor headless (-e --path PROJECT --quit) and
Session.executable() any program, an exported game say, with the same HOME
and environment; virtual_display() gives such a program an X server of its
own (Xvfb). Standard library only; import it with tools/ on sys.path.
"""

import os
import re
import resource
import shutil
import signal
import contextlib
import subprocess
import sys

ENGINE = "godot3-server"
SKIP = 77
LOCALE = "en_US.UTF-8"
DEFAULT_TIMEOUT = 300.0

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADDON = os.path.join(REPO, "addons", "osc")
# Where the addon's osc.gdnlib looks for the library on Linux.
LIBRARY_IN_ADDON = os.path.join("bin", "x11", "libosc.so")
# Written by CMake into each build folder: the path of the libosc.so it makes.
LIBRARY_PATH_FILE = "osc-library.path"


class Problem(Exception):
    """A run that could not be set up."""


def find_engine(program=ENGINE, label=None, required=False):
    """The path of PROGRAM on PATH. Without it the process ends: with exit
    status 77 (skipped), or with 1 under CI=true, where a missing engine is
    a failure, and for a REQUIRED one (a tool, not a test)."""
    path = shutil.which(program)
    if path:
        return path
    label = label or os.path.basename(sys.argv[0])
    if required:
        print("%s: %s is not installed (./run installs it)" % (label, program), file=sys.stderr)
        sys.exit(1)
    if os.environ.get("CI") == "true":
        print("FAIL %s: %s is not on PATH (CI=true: the engine is required)" % (label, program))
        sys.exit(1)
    print("SKIP %s: %s is not on PATH" % (label, program))
    sys.exit(SKIP)


def built_library(build_dir):
    """The libosc.so that the build folder BUILD_DIR makes (as CMake wrote
    it into BUILD_DIR/osc-library.path)."""
    record = os.path.join(build_dir, LIBRARY_PATH_FILE)
    try:
        with open(record, encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        raise Problem("no %s: configure the build folder first (cmake -S . -B %s)"
                      % (record, build_dir)) from None


def project_name(project):
    """config/name of PROJECT/project.godot."""
    path = os.path.join(project, "project.godot")
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r'^config/name\s*=\s*"(.*)"\s*$', line.strip())
                if m:
                    return m.group(1)
    except OSError as error:
        raise Problem("cannot read %s: %s" % (path, error)) from None
    raise Problem("%s has no config/name" % path)


def engine_environment(home):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("LC_", "XDG_")) and k not in ("LANG", "LANGUAGE", "DISPLAY")}
    env.update({
        "HOME": home,
        "LANG": LOCALE,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
    })
    return env


@contextlib.contextmanager
def virtual_display(log):
    """An X server of its own (Xvfb, found with find_engine's rules) while the
    block runs; yields the DISPLAY value to give a program. Xvfb's output
    goes to the file LOG."""
    xvfb = find_engine("Xvfb")
    read_end, write_end = os.pipe()
    with open(log, "w") as xvfb_log:
        server = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "640x480x24"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=xvfb_log, stderr=xvfb_log)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise Problem("Xvfb did not start (see %s)" % log)
        yield ":" + number
    finally:
        server.terminate()
        server.wait()


class Result:
    def __init__(self, command, returncode, stdout, stderr, timed_out, timeout):
        self.command = command
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out
        self.timeout = timeout

    def problem(self):
        """What went wrong in the process itself, or None."""
        if self.timed_out:
            return "the engine did not finish within %g s and was killed" % self.timeout
        if self.returncode != 0:
            return "the engine exited with status %s" % self.returncode
        return None

    def output(self):
        return "---- engine stdout ----\n%s---- engine stderr ----\n%s----" % (
            self.stdout, self.stderr)


class Session:
    """WORK/project with the addon and LIBRARY in it, and WORK/home.

    source  a project folder to copy (its addons folder and .import are left
            out), or
    name    the config/name of a new, empty project;
    files   files copied into the project's top folder (res://NAME);
    addon   the addon folder to install with LIBRARY in it; None for a
            SOURCE that brings its own addons folder (an unpacked release,
            say), which is then copied as it is and LIBRARY is not used.
    WORK is emptied first.
    """

    def __init__(self, work, library, source=None, name=None, files=(), addon=ADDON):
        if (source is None) == (name is None):
            raise Problem("a session needs either a project to copy or a project name")
        if addon is not None and not os.path.isfile(library):
            raise Problem("no library at %s: build the osc target first" % library)
        self.work = os.path.abspath(work)
        self.project = os.path.join(self.work, "project")
        self.home = os.path.join(self.work, "home")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        if source is not None:
            left_out = (".import", "addons") if addon is not None else (".import",)
            shutil.copytree(source, self.project, ignore=shutil.ignore_patterns(*left_out))
        else:
            os.makedirs(self.project)
            with open(os.path.join(self.project, "project.godot"), "w", encoding="utf-8") as f:
                f.write('config_version=4\n\n[application]\n\nconfig/name="%s"\n' % name)
        if addon is not None:
            target = os.path.join(self.project, "addons", "osc")
            shutil.copytree(addon, target, ignore=shutil.ignore_patterns("bin"))
            os.makedirs(os.path.dirname(os.path.join(target, LIBRARY_IN_ADDON)))
            shutil.copyfile(library, os.path.join(target, LIBRARY_IN_ADDON))
        for path in files:
            shutil.copyfile(path, os.path.join(self.project, os.path.basename(path)))
        self.name = project_name(self.project)
        self.env = engine_environment(self.home)
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        os.makedirs(os.path.join(self.env["XDG_DATA_HOME"], "godot", "app_userdata", self.name))

    def script(self, engine, script, *args, timeout=DEFAULT_TIMEOUT, logs=None,
               address_space=None):
        """ENGINE --path PROJECT -s SCRIPT ARGS..."""
        return self.executable(engine, "--path", self.project, "-s", script, *args,
                               timeout=timeout, logs=logs, address_space=address_space)

    def editor(self, engine, *args, timeout=DEFAULT_TIMEOUT, logs=None):
        """The editor, headless: ENGINE -e --path PROJECT --quit ARGS..."""
        return self.executable(engine, "-e", "--path", self.project, "--quit", *args,
                               timeout=timeout, logs=logs)

    def executable(self, program, *args, timeout=DEFAULT_TIMEOUT, logs=None, env=None,
                   address_space=None, cwd=None):
        """Runs PROGRAM ARGS... in the project folder (or CWD) with the session's HOME
        and environment (plus ENV), stdin closed, for at most TIMEOUT
        seconds: after that the process and its children are killed. With
        LOGS, its stdout and stderr are also written to LOGS.out and
        LOGS.err. ADDRESS_SPACE caps the process's virtual memory, in bytes
        (as `ulimit -v` does), so that large allocations fail."""
        command = [program] + list(args)
        environment = dict(self.env, **(env or {}))

        def cap():
            if address_space is not None:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

        process = subprocess.Popen(command, cwd=cwd or self.project, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True,
                                   preexec_fn=cap)
        timed_out = False
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
        except BaseException:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise
        result = Result(command, process.returncode, out.decode("utf-8", "replace"),
                        err.decode("utf-8", "replace"), timed_out, timeout)
        if logs:
            for suffix, text in ((".out", result.stdout), (".err", result.stderr)):
                with open(logs + suffix, "w", encoding="utf-8") as f:
                    f.write(text)
        return result
