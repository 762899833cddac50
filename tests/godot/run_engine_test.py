#!/usr/bin/env python3
"""Runs one GDScript test in the real headless engine and judges its output.

    run_engine_test.py --repo ROOT --project DIR --script res://NAME.gd
                       [--reference-cases FILE.py] [--expect-library FILE]
                       [--timeout SECONDS] [--echo-stdout] [--show-output]

The project folder is copied into a temporary folder together with the
addon folder ROOT/addons/osc (as a user installs it) and harness.gd (the
script side of the protocol below). With --reference-cases, the module's
cases() are run through the float model osc_reference.py and the expected
blocks are written to res://reference.json. Then `godot3-server --path COPY
-s SCRIPT` runs with a private HOME, and the run passes only when

  * the engine exits with status 0 and the script reported "@@done";
  * the script reported no failed check ("@@fail ..." on stderr);
  * every native error line ("ERROR: <native>: TEXT" + "   At: FILE:LINE.")
    falls inside an expectation block and the block's lines equal the
    expected ones exactly, in order (text or pattern, file and line);
  * every stdout line between a block's markers equals the block's
    expected stdout exactly, and reserved stdout lines appear nowhere else;
  * stderr holds nothing else: no other engine error or warning, no
    script error, no failure text of the library, and no leak report.

Protocol (harness.gd writes it):
  stderr  @@begin {"name": N, "errors": [EXPECTED, ...]}   ...   @@end
  stdout  @@begin {"name": N, "stdout": [LINE, ...]}       ...   @@end
  stdout  @@reserve [LINE, ...]
  stderr  @@fail TEXT          stderr  @@done {"checks": C, "failures": F}
EXPECTED is {"text": T, "at": AT} or {"re": PATTERN, "at": AT, "distinct":
[NAME, ...]}. A pattern must match the whole text; its named groups are
bound for the whole run (the same name must capture the same text every
time) and the names listed in "distinct" must hold pairwise different
values. AT is a source marker: the reporting line is the one line under
ROOT/src that ends with the comment "// AT", such as "// method: frames"
on the row of frames in the methods table, or
"// report: create_instance.null_owner" after the OSC_HERE that reports a
null owner. A marker on no line or on several lines fails the run.

Exit status: 0 pass, 1 fail, 77 skipped (no godot3-server on PATH and CI is
not "true"; under CI=true a missing engine is a failure).
"""

import argparse
import filecmp
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
ENGINE = "godot3-server"

NATIVE = re.compile(r"^ERROR: <native>: (.*)$")
AT = re.compile(r"^   At: (.*):(\d+)\.$")
LEAK = re.compile(r"leaked at exit|still in use at exit|Leaked instance|"
                  r"Resource still in use|Orphan|unclaimed string names|"
                  r"memory leaked", re.IGNORECASE)
ENGINE_LINE = re.compile(r"^(ERROR|WARNING|SCRIPT ERROR|USER ERROR|USER WARNING|"
                         r"SCRIPT WARNING): ")


# ---------------------------------------------------------------- positions

class Markers:
    """Resolves the "at" of an expected line, a marker such as "method: frames"
    or "report: create_instance.null_owner", to the one source line under
    src/ that ends with the comment "// " + marker: the line that reports."""

    FORM = re.compile(r"^[a-z]+: [A-Za-z0-9_.]+$")

    def __init__(self, repo, folder="src"):
        self.repo = repo
        self.folder = folder
        self._lines = None
        self._found = {}

    def lines(self):
        """(file relative to the repository, line number, text) of every
        line under the folder."""
        if self._lines is None:
            self._lines = []
            top = os.path.join(self.repo, self.folder)
            for directory, folders, files in os.walk(top):
                folders.sort()
                for name in sorted(files):
                    path = os.path.join(directory, name)
                    relative = os.path.relpath(path, self.repo).replace(os.sep, "/")
                    with open(path, encoding="utf-8", errors="replace") as f:
                        for number, text in enumerate(f, 1):
                            self._lines.append((relative, number, text.rstrip()))
        return self._lines

    def resolve(self, at):
        """(file, line) of the marker AT; ValueError unless exactly one line
        carries it."""
        if at not in self._found:
            if not isinstance(at, str) or not self.FORM.match(at):
                raise ValueError("%r is not a source marker (like \"method: frames\")" % (at,))
            comment = "// " + at
            places = [(f, n) for f, n, text in self.lines() if text.endswith(comment)]
            if not places:
                raise ValueError("no line under %s/ ends with the marker %r" % (self.folder, comment))
            if len(places) > 1:
                raise ValueError("the marker %r is on %d lines: %s" % (
                    comment, len(places), ", ".join("%s:%d" % p for p in places)))
            self._found[at] = places[0]
        return self._found[at]


# ------------------------------------------------------------------ judging

class Judge:
    def __init__(self, markers):
        self.markers = markers
        self.failures = []
        self.bound = {}
        self.blocks = 0
        self.checks = None

    def fail(self, text):
        self.failures.append(text)

    @staticmethod
    def show(line):
        text, file, number = line
        return "%r at %s:%d" % (text, file, number)

    def matches(self, expected, actual):
        """None when `actual` is the expected line, else why not."""
        text, file, number = actual
        try:
            want_file, want_line = self.markers.resolve(expected.get("at", ""))
        except ValueError as error:
            return str(error)
        if (file, number) != (want_file, want_line):
            return "reported at %s:%d, expected at %s:%d" % (file, number, want_file, want_line)
        if "text" in expected:
            if text != expected["text"]:
                return "text differs"
            return None
        try:
            pattern = re.compile(expected["re"])
        except (KeyError, re.error) as error:
            return "bad expectation %r: %s" % (expected, error)
        m = pattern.fullmatch(text)
        if not m:
            return "text does not match the pattern %r" % expected["re"]
        for name, value in m.groupdict().items():
            if name in self.bound and self.bound[name] != value:
                return "group %s is %r here but %r earlier" % (name, value, self.bound[name])
        for name, value in m.groupdict().items():
            self.bound[name] = value
        distinct = expected.get("distinct", [])
        values = [self.bound.get(n) for n in distinct]
        if None in values:
            return "group(s) %s not bound" % [n for n, v in zip(distinct, values) if v is None]
        if len(set(values)) != len(values):
            return "groups %s are not all different: %s" % (distinct, values)
        return None

    def close_block(self, declared, got):
        self.blocks += 1
        name = declared.get("name", "?")
        expected = declared.get("errors", [])
        problems = []
        for i in range(max(len(expected), len(got))):
            if i >= len(expected):
                problems.append("  unexpected line %d: %s" % (i + 1, self.show(got[i])))
            elif i >= len(got):
                problems.append("  missing line %d: %r at %s" % (
                    i + 1, expected[i].get("text", expected[i].get("re")), expected[i].get("at")))
            else:
                why = self.matches(expected[i], got[i])
                if why:
                    problems.append("  line %d %s: %s\n    expected %r at %s" % (
                        i + 1, self.show(got[i]), why,
                        expected[i].get("text", expected[i].get("re")), expected[i].get("at")))
        if problems:
            self.fail("block %r: native error lines differ\n%s" % (name, "\n".join(problems)))

    def judge_stderr(self, text):
        lines = text.splitlines()
        block, got = None, []
        done = False
        i = 0
        while i < len(lines):
            line = lines[i]
            following = lines[i + 1] if i + 1 < len(lines) else ""
            at = AT.match(following)
            i += 1
            if line.startswith("@@begin "):
                if block is not None:
                    self.fail("block opened inside block %r: %s" % (block.get("name"), line))
                try:
                    block, got = json.loads(line[len("@@begin "):]), []
                except ValueError:
                    self.fail("unreadable block marker: %s" % line)
                    block, got = {"name": "?"}, []
                continue
            if line == "@@end":
                if block is None:
                    self.fail("@@end without a block")
                else:
                    self.close_block(block, got)
                block = None
                continue
            if line.startswith("@@fail "):
                self.fail("check failed: %s" % line[len("@@fail "):])
                continue
            if line.startswith("@@done"):
                done = True
                try:
                    self.checks = json.loads(line[len("@@done"):].strip() or "{}").get("checks")
                except ValueError:
                    pass
                continue
            native = NATIVE.match(line)
            if native:
                if not at:
                    self.fail("native error line without its At: line: %r" % line)
                    continue
                i += 1
                entry = (native.group(1), at.group(1), int(at.group(2)))
                if block is None:
                    self.fail("native error line outside any expectation block: %s" %
                              self.show(entry))
                else:
                    got.append(entry)
                continue
            if at and ENGINE_LINE.match(line):
                i += 1
                line = "%s [%s]" % (line, following.strip())
            if LEAK.search(line):
                self.fail("the engine reports a leak: %s" % line)
            elif line.strip():
                self.fail("unexpected stderr line: %s" % line)
        if block is not None:
            self.fail("block %r was never closed" % block.get("name"))
        if not done:
            self.fail("the script did not finish (no @@done on stderr)")

    def judge_stdout(self, text):
        reserved = set()
        outside = []
        block, got = None, []
        for line in text.splitlines():
            if line.startswith("@@reserve "):
                try:
                    reserved.update(json.loads(line[len("@@reserve "):]))
                except ValueError:
                    self.fail("unreadable reserve marker: %s" % line)
                continue
            if line.startswith("@@begin "):
                if block is not None:
                    self.fail("stdout block opened inside block %r" % block.get("name"))
                try:
                    block, got = json.loads(line[len("@@begin "):]), []
                except ValueError:
                    self.fail("unreadable stdout block marker: %s" % line)
                    block, got = {"name": "?", "stdout": []}, []
                continue
            if line == "@@end":
                if block is None:
                    self.fail("stdout @@end without a block")
                    continue
                want = block.get("stdout", [])
                if got != want:
                    self.fail("block %r: stdout lines differ\n  got      %r\n  expected %r" % (
                        block.get("name"), got, want))
                block = None
                continue
            if LEAK.search(line):
                self.fail("the engine reports a leak on stdout: %s" % line)
            if block is not None:
                got.append(line)
            else:
                outside.append(line)
        if block is not None:
            self.fail("stdout block %r was never closed" % block.get("name"))
        for line in outside:
            if line in reserved:
                self.fail("reserved stdout line outside any block: %r" % line)

    def judge(self, returncode, stdout, stderr):
        self.judge_stderr(stderr)
        self.judge_stdout(stdout)
        if returncode != 0:
            self.fail("the engine exited with status %s" % returncode)
        return self.failures


# ------------------------------------------------------------------ running

def project_name(project_file):
    try:
        with open(project_file, encoding="utf-8") as f:
            for line in f:
                m = re.match(r'^config/name\s*=\s*"(.*)"\s*$', line.strip())
                if m:
                    return m.group(1)
    except OSError:
        pass
    return None


def write_reference(cases_file, project):
    sys.path.insert(0, HERE)
    import osc_reference
    module_spec = importlib.util.spec_from_file_location("reference_cases", cases_file)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    cases = [{"name": name, "ops": osc_reference.run_ops(ops)} for name, ops in module.cases()]
    with open(os.path.join(project, "reference.json"), "w", encoding="utf-8") as f:
        json.dump({"cases": cases}, f)
    return len(cases)


def prepare(args, workdir):
    project = os.path.join(workdir, "project")
    shutil.copytree(args.project, project, ignore=shutil.ignore_patterns(".import", "addons"))
    addon = os.path.join(args.repo, "addons", "osc")
    library = os.path.join(addon, "bin", "x11", "libosc.so")
    if not os.path.isfile(library):
        raise RuntimeError("the addon has no library: %s (build the osc target)" % library)
    if args.expect_library and not filecmp.cmp(args.expect_library, library, shallow=False):
        raise RuntimeError("%s is not the library just built (%s)" % (library, args.expect_library))
    shutil.copytree(addon, os.path.join(project, "addons", "osc"))
    shutil.copy(os.path.join(HERE, "harness.gd"), os.path.join(project, "harness.gd"))
    if args.reference_cases:
        write_reference(args.reference_cases, project)

    home = os.path.join(workdir, "home")
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("LC_", "XDG_")) and k not in ("LANGUAGE", "DISPLAY")}
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        # Godot takes its locale from LANG and knows no "C": en_US keeps
        # "Invalid locale" lines off stderr.
        "LANG": "en_US.UTF-8",
    })
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    # Made in advance: the engine's own first creation of this folder
    # prints a spurious make_dir_recursive error.
    name = project_name(os.path.join(project, "project.godot")) or "project"
    os.makedirs(os.path.join(env["XDG_DATA_HOME"], "godot", "app_userdata", name), exist_ok=True)
    return project, env


def run_engine(engine, project, script, env, timeout):
    process = subprocess.Popen([engine, "--path", project, "-s", script],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                               cwd=project, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        timed_out = True
    return (process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
            timed_out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repo", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--reference-cases")
    parser.add_argument("--expect-library")
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--echo-stdout", action="store_true",
                        help="print the script's stdout lines (benchmarks)")
    parser.add_argument("--show-output", action="store_true",
                        help="print the engine's stdout and stderr even when the run passes")
    args = parser.parse_args(argv)
    name = "%s %s" % (os.path.basename(os.path.normpath(args.project)), args.script)

    engine = shutil.which(ENGINE)
    if engine is None:
        if os.environ.get("CI") == "true":
            print("FAIL %s: %s is not on PATH (CI=true: the engine is required)" % (name, ENGINE))
            return 1
        print("SKIP %s: %s is not on PATH" % (name, ENGINE))
        return SKIP

    with tempfile.TemporaryDirectory(prefix="osc-engine-") as workdir:
        try:
            project, env = prepare(args, workdir)
        except (OSError, RuntimeError, ValueError) as error:
            print("FAIL %s: %s" % (name, error))
            return 1
        returncode, out, err, timed_out = run_engine(engine, project, args.script, env,
                                                     args.timeout)

    judge = Judge(Markers(args.repo))
    failures = judge.judge(returncode, out, err)
    if timed_out:
        failures.insert(0, "the engine did not finish within %g s and was killed" % args.timeout)
    if args.echo_stdout:
        for line in out.splitlines():
            if not line.startswith("@@"):
                print(line)
    if args.show_output and not failures:
        print("---- engine stdout ----\n%s---- engine stderr ----\n%s----" % (out, err))
    if failures:
        print("FAIL %s: %d problem(s)" % (name, len(failures)))
        for failure in failures:
            print("- " + failure)
        if not args.echo_stdout:
            print("---- engine stdout ----\n%s" % out, end="")
        print("---- engine stderr ----\n%s----" % err)
        return 1
    print("PASS %s: exit status 0, %d expectation block(s), %s check(s), stderr clean" % (
        name, judge.blocks, judge.checks if judge.checks is not None else "?"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
