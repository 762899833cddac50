"""Starts Godot for the tests, the tools and the benchmarks.

Every run of the engine goes through this module, so all of them set the
engine up the same way. Which engine: a name of tools/engines.py ("3.2.3",
this machine's godot3-server, is the default; "3.6", "3.6-arm64", ...),
found with engine() and started through engines.Engine.command(). A run has
a folder of its own, WORK:

  WORK/project  the Godot project: a copy of a project folder (without its
                addons folder and .import) or a new, empty project; then the
                addon folder of this repository (addons-godot3/osc or addons-godot4/osc) as addons/osc, as a user
                installs it, with the library given to Session, never one
                found by looking around, in the folder osc.gdnlib names for
                the engine's architecture (bin/x11/libosc.so on x86-64,
                bin/x11-arm64/libosc.so on arm64); or an addon folder given
                whole, bin/ and all (an unpacked release archive)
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
output is filtered here; read_stderr() reads its error lines, which 3.4 and
later write in another form than 3.2 does.

    from godot_engine import Session, engine
    godot = engine("3.6")                    # exits 77 (skip) when missing
    session = Session(work, library, source=project_dir, files=[script],
                      arch=godot.arch)
    result = session.script(godot, "res://test.gd", timeout=300)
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
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engines  # noqa: E402

# The engine a run takes unless told otherwise: this machine's.
DEFAULT_ENGINE = "3.2.3"
SKIP = engines.SKIP
LOCALE = "en_US.UTF-8"
DEFAULT_TIMEOUT = 300.0

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADDON = os.path.join(REPO, "addons-godot3", "osc")
# Where the addon's osc.gdnlib looks for the library on Linux, by the
# engine's architecture.
LIBRARY_IN_ADDON = {"x86_64": "bin/x11/libosc.so", "arm64": "bin/x11-arm64/libosc.so"}
# The Godot 4 addon (installed as addons/osc too), and where its
# osc.gdextension looks for the library.
GODOT4_ADDON = os.path.join(REPO, "addons-godot4", "osc")
GODOT4_LIBRARY_IN_ADDON = {"x86_64": "bin/linux-x86_64/libosc.so",
                           "arm64": "bin/linux-arm64/libosc.so"}
# What a Godot 4 editor writes once it has imported a project with the addon:
# the engine loads only the extensions listed there.
EXTENSION_LIST = os.path.join(".godot", "extension_list.cfg")
EXTENSION = "res://addons/osc/osc.gdextension"
# Written by CMake into each build folder: the path of the libosc.so it makes
# for each engine generation.
LIBRARY_PATH_FILES = {3: "osc-library.path", 4: "osc-godot4-library.path"}
# The demo project of each engine generation.
DEMOS = {3: os.path.join(REPO, "demo-godot3"), 4: os.path.join(REPO, "demo-godot4")}


class Problem(Exception):
    """A run that could not be set up."""


def facts(engine):
    """Arguments for a script (OS.get_cmdline_args()) that say what the run
    expects of ENGINE: the library path osc.gdnlib names for its
    architecture (the engine itself must choose it), and the C library of
    its own release (the one it and our library must run with)."""
    return ["--osc-library=res://addons/osc/" + LIBRARY_IN_ADDON[engine.arch],
            "--osc-libc=" + engine.libc()]


def unpack_archive(archive, folder):
    """Unzips the release archive ARCHIVE into FOLDER (emptied first), as a
    user does into a project; the path of its addons/osc."""
    if not os.path.isfile(archive):
        raise Problem("no archive at %s (./run package writes it)" % archive)
    shutil.rmtree(folder, ignore_errors=True)
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
    addon = os.path.join(folder, "addons", "osc")
    if not os.path.isdir(addon):
        raise Problem("%s holds no addons/osc" % archive)
    return addon


def find_program(program, label=None, required=False):
    """The path of PROGRAM on PATH (Xvfb, say). Without it the process ends:
    with exit status 77 (skipped), or with 1 under CI=true, where a missing
    program is a failure, and for a REQUIRED one (a tool, not a test)."""
    path = shutil.which(program)
    if path:
        return path
    label = label or os.path.basename(sys.argv[0])
    why = ("%s is not installed (./run installs it)" if required else "%s is not on PATH") % program
    engines.give_up(label, why, required, "it is required")


def engine(name=None, label=None, required=False):
    """The engine NAME of tools/engines.py (default 3.2.3), after printing
    which one it is (its --version); without it the process ends as
    find_program says."""
    return engines.get(name or DEFAULT_ENGINE, label=label, required=required)


def built_library(build_dir, generation=3):
    """The libosc.so for the engine GENERATION (3 or 4) that the build folder
    BUILD_DIR makes (as CMake wrote it into BUILD_DIR/osc-library.path, or
    osc-godot4-library.path)."""
    record = os.path.join(build_dir, LIBRARY_PATH_FILES[generation])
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


# The sanitizer's settings for an engine that runs a library built with
# AddressSanitizer: the runtime's own check that it comes first is off (the
# engine itself is not sanitized), and leaks are not reported (the engine's
# own would be).
ASAN_OPTIONS = "verify_asan_link_order=0:detect_leaks=0"


def sanitizer_environment(runtime, shim=None):
    """What an engine needs in its environment to load a library built with
    AddressSanitizer: the sanitizer's RUNTIME (libasan.so.N) preloaded,
    after SHIM when given (the dlopen without RTLD_DEEPBIND that Godot 4
    needs, tests/support/no_deepbind.cpp), and ASAN_OPTIONS."""
    return {"LD_PRELOAD": " ".join(([shim] if shim else []) + [runtime]),
            "ASAN_OPTIONS": ASAN_OPTIONS}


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
def virtual_display(log, size="640x480"):
    """An X server of its own (Xvfb, found with find_program's rules) with a
    screen of SIZE pixels while the block runs; yields the DISPLAY value to
    give a program. Xvfb's output goes to the file LOG."""
    xvfb = find_program("Xvfb")
    read_end, write_end = os.pipe()
    with open(log, "w") as xvfb_log:
        server = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", size + "x24"],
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


# ------------------------------------------------------------ error lines

# An error line of the engine is a head and a line that says where, in one
# of two forms (the engine's logger changed in 3.4; Godot 4 keeps the new one):
#   3.2:           ERROR: <function>: <text>       then    At: <file>:<line>.
#   3.4 and later: ERROR: <text>                   then    at: <function> (<file>:<line>)
# (3.6 indents a script error's second line further than an error's.)
HEAD = re.compile(r"^(ERROR|WARNING|SCRIPT ERROR|USER ERROR|USER WARNING|SCRIPT WARNING): (.*)$")
AT_3_2 = re.compile(r"^ +At: (.*):(\d+)\.$")
AT_3_4 = re.compile(r"^ +at: (.*?) ?\((.*):(\d+)\)$")


class Report:
    """One error line of the engine: KIND ("ERROR", "WARNING", "SCRIPT
    ERROR", ...), the FUNCTION that reported it ("<native>" for a GDNative
    library's), its TEXT, and the FILE and LINE it names; LINES as printed."""

    def __init__(self, kind, function, text, file, line, lines):
        self.kind = kind
        self.function = function
        self.text = text
        self.file = file
        self.line = line
        self.lines = lines

    def __str__(self):
        return "%s: %s [at %s (%s:%d)]" % (self.kind, self.text, self.function, self.file, self.line)


def read_stderr(text):
    """The engine's stderr, in order: a Report for each error line followed
    by its position line, in either form; every other line as it is (str).

    Threads that report at once interleave their lines: a head may be
    followed by other heads before its position line comes. A position
    line then goes to the oldest head still waiting that it can belong to:
    a script error's names a script (res://), any other's does not."""
    lines = text.splitlines()
    items = []
    # Heads whose position line has not come yet: (index in items, match).
    waiting = []

    def report(head, at_line):
        old, new = AT_3_2.match(at_line), AT_3_4.match(at_line)
        if old and ": " in head.group(2):
            function, message = head.group(2).split(": ", 1)
            return Report(head.group(1), function, message, old.group(1), int(old.group(2)),
                          [head.group(0), at_line])
        if new:
            return Report(head.group(1), new.group(1), head.group(2), new.group(2),
                          int(new.group(3)), [head.group(0), at_line])
        return None

    def belongs(head, at_line):
        new = AT_3_4.match(at_line)
        in_script = bool(new) and new.group(2).startswith("res://")
        return in_script == (head.group(1) == "SCRIPT ERROR") or not new

    for line in lines:
        head = HEAD.match(line)
        if head:
            waiting.append((len(items), head))
            items.append(line)
            continue
        if waiting and (AT_3_2.match(line) or AT_3_4.match(line)):
            for k, (at, waiting_head) in enumerate(waiting):
                made = report(waiting_head, line) if belongs(waiting_head, line) else None
                if made is not None:
                    items[at] = made
                    del waiting[k]
                    break
            else:
                items.append(line)
            continue
        items.append(line)
    return items


def ours(report, generation=3):
    """Whether REPORT is one of the library's own error lines: Godot 3 names
    the function "<native>" for any GDNative library's; Godot 4 names our
    own function and file, which is under src/."""
    if generation >= 4:
        return report.file.startswith("src/")
    return report.function == "<native>"


# What the engine prints, on its way out, for objects nobody freed.
LEAK = "ObjectDB instances leaked at exit"


def error_lines(stderr, generation=3, leaks=True, accept=None):
    """The lines of the engine's stderr that count against a run, each as one
    line of text: every error line (the library's, the engine's, a
    script's, in either form) and, with LEAKS, the report of instances
    leaked at exit. On Godot 4 every warning counts as well, the leak report
    among them: its runs of our projects print none, so any is news. ACCEPT,
    if given, is asked about each Report and passes over those it returns
    true for: lines of the engine's own that a run may print."""
    bad = []
    for item in read_stderr(stderr):
        if isinstance(item, Report):
            if accept is not None and accept(item):
                continue
            if (generation >= 4 or item.kind in ("ERROR", "SCRIPT ERROR", "USER ERROR")
                    or (leaks and LEAK in item.text)):
                bad.append(str(item))
        elif (HEAD.match(item) if generation >= 4 else item.startswith(("ERROR:", "SCRIPT ERROR"))) \
                or (leaks and LEAK in item):
            bad.append(item)
    return bad


def import_new_project(session, engine, logs=None):
    """Godot 4's editor importing SESSION's project, new to the addon, as a
    user's first opening of it does; then once more, as every later opening
    does. The result of the second import; Problem when an import failed.

    The first import finds the extension halfway through its scan, loads it,
    imports everything and lists the extension; on Debian's 4.6.3 the
    engine then crashes as it exits (a segmentation fault inside the engine,
    then abort()): seen with any extension that registers a class or loads
    a class reference, a bare one of a few lines too, and never once the
    extension is listed when the editor starts. So the first import may end
    so, but only after it has listed the extension and with no error line;
    the second must end cleanly."""
    listing = os.path.join(session.project, EXTENSION_LIST)
    first = session.import_project(engine, logs=logs and logs + "-first")
    if first.timed_out:
        raise Problem("the first import: " + first.problem())
    errors = [str(r) for r in read_stderr(first.stderr) if isinstance(r, Report)]
    try:
        with open(listing, encoding="utf-8") as f:
            listed = EXTENSION in f.read().split()
    except OSError:
        listed = False
    if errors or not listed or (first.returncode != 0 and
                                first.returncode not in (-signal.SIGABRT, 128 + signal.SIGABRT)):
        raise Problem("the first import (exit status %s) %s:\n%s\n%s" % (
            first.returncode, "listed no extension" if not listed else "printed error lines",
            "\n".join(errors), first.output()))
    second = session.import_project(engine, logs=logs)
    errors = [str(r) for r in read_stderr(second.stderr) if isinstance(r, Report)]
    if second.problem() or errors:
        raise Problem("the second import: %s\n%s\n%s" % (
            second.problem() or "error lines", "\n".join(errors), second.output()))
    return second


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
    addon   the addon folder to install, with LIBRARY in it; with LIBRARY
            None, the folder is copied whole, bin/ and all (an unpacked
            release's addons/osc); None for a SOURCE that brings its own
            addons folder, which is then copied as it is;
    arch    the engine's architecture: where LIBRARY goes in the addon;
    generation  3 or 4, the engine's: Godot 4 takes the Godot 4 addon (unless
            ADDON names another), a new project of its own format, and the
            addon listed in .godot/extension_list.cfg as the editor lists it
            on import (unless LISTED is false: a test of the import itself).
    WORK is emptied first.
    """

    def __init__(self, work, library, source=None, name=None, files=(), addon=ADDON,
                 arch="x86_64", generation=3, listed=True):
        if (source is None) == (name is None):
            raise Problem("a session needs either a project to copy or a project name")
        if library is not None and not os.path.isfile(library):
            raise Problem("no library at %s: build the osc target first" % library)
        self.work = os.path.abspath(work)
        self.project = os.path.join(self.work, "project")
        self.home = os.path.join(self.work, "home")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        godot4 = generation == 4
        if godot4 and addon == ADDON:
            addon = GODOT4_ADDON
        if source is not None:
            left_out = [".import", ".godot"] + (["addons"] if addon is not None else [])
            shutil.copytree(source, self.project, ignore=shutil.ignore_patterns(*left_out))
        else:
            os.makedirs(self.project)
            with open(os.path.join(self.project, "project.godot"), "w", encoding="utf-8") as f:
                f.write('config_version=%d\n\n[application]\n\nconfig/name="%s"\n' % (
                    5 if godot4 else 4, name))
        if addon is not None:
            target = os.path.join(self.project, "addons", "osc")
            if library is None:
                shutil.copytree(addon, target)
            else:
                shutil.copytree(addon, target, ignore=shutil.ignore_patterns("bin"))
                placed = os.path.join(
                    target, (GODOT4_LIBRARY_IN_ADDON if godot4 else LIBRARY_IN_ADDON)[arch])
                os.makedirs(os.path.dirname(placed))
                shutil.copyfile(library, placed)
        if godot4 and listed:
            os.makedirs(os.path.join(self.project, ".godot"), exist_ok=True)
            with open(os.path.join(self.project, EXTENSION_LIST), "w", encoding="utf-8") as f:
                f.write(EXTENSION + "\n")
        for path in files:
            shutil.copyfile(path, os.path.join(self.project, os.path.basename(path)))
        self.name = project_name(self.project)
        self.env = engine_environment(self.home)
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        os.makedirs(os.path.join(self.env["XDG_DATA_HOME"], "godot", "app_userdata", self.name))

    def script(self, engine, script, *args, timeout=DEFAULT_TIMEOUT, logs=None,
               address_space=None, env=None):
        """ENGINE --path PROJECT -s SCRIPT ARGS... (ENGINE: an engines.Engine),
        with ENV added to the environment."""
        return self.executable(engine.command("--path", self.project, "-s", script, *args),
                               timeout=timeout, logs=logs, address_space=address_space,
                               env=env)

    def editor(self, engine, *args, timeout=DEFAULT_TIMEOUT, logs=None, quit=True):
        """The editor, headless: ENGINE -e --path PROJECT --quit ARGS...
        (without --quit, the editor runs until something in it quits)."""
        return self.executable(engine.command("-e", "--path", self.project,
                                              *(["--quit"] if quit else []), *args),
                               timeout=timeout, logs=logs)

    def on_display(self, engine, display, *args, timeout=DEFAULT_TIMEOUT, logs=None):
        """Godot 4 in a window on the X server DISPLAY (virtual_display()),
        not headless: ENGINE ARGS... drawn with OpenGL 3 by the Mesa of the
        engine's own release in software (llvmpipe), the dummy audio driver
        mixing in real time. The editor so shows what a user sees, and
        its clipboard works, which the headless one's does not."""
        command = [part for part in engine.command("--rendering-driver", "opengl3",
                                                   "--audio-driver", "Dummy", *args)
                   if part != "--headless"]
        return self.executable(command, timeout=timeout, logs=logs,
                               env={"DISPLAY": display, "LIBGL_ALWAYS_SOFTWARE": "1"})

    def import_project(self, engine, timeout=DEFAULT_TIMEOUT, logs=None):
        """Godot 4's editor importing the project, headless, as a user's first
        opening of it does: ENGINE --path PROJECT --import."""
        return self.executable(engine.command("--path", self.project, "--import"),
                               timeout=timeout, logs=logs)

    def executable(self, program, *args, timeout=DEFAULT_TIMEOUT, logs=None, env=None,
                   address_space=None, cwd=None):
        """Runs PROGRAM ARGS... (PROGRAM: a path, or an argv prefix such as
        Engine.command() gives) in the project folder (or CWD) with the session's HOME
        and environment (plus ENV), stdin closed, for at most TIMEOUT
        seconds: after that the process and its children are killed. With
        LOGS, its stdout and stderr are also written to LOGS.out and
        LOGS.err. ADDRESS_SPACE caps the process's virtual memory, in bytes
        (as `ulimit -v` does), so that large allocations fail."""
        command = (list(program) if isinstance(program, (list, tuple)) else [program]) + list(args)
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
