#!/usr/bin/env python3
"""Runs one GDScript test in the real headless engine and judges its output.

    run_engine_test.py --repo ROOT --project DIR --script res://NAME.gd
                       (--library LIBOSC | --archive ZIP) [--engine NAME]
                       [--reference-cases FILE.py] [--timeout SECONDS]
                       [--echo-stdout] [--show-output]
                       [--sanitizer-runtime LIBASAN [--deepbind-shim SHIM]]

tools/godot_engine.py makes the run's folder: a copy of the project folder
with the addon folder addons/osc holding LIBOSC where osc.gdnlib names it
for the engine's architecture (as a user installs it), or with the addon of
the release archive ZIP, every platform's library in it, and harness.gd (the
script every test extends, and the script side of the protocol below), and
a private HOME. NAME is the engine, as tools/engines.py names it (3.2.3,
this machine's, by default). With --reference-cases, the module's cases()
are run through the float model osc_reference.py and the expected blocks
are written to res://reference.json. Then the engine runs `--path COPY -s
SCRIPT` with what the script may check the engine against (the library it
should load and the C library it runs with, godot_engine.facts()), and the
run passes only when

  * the engine exits with status 0 and the script reported "@@done";
  * the script reported no failed check ("@@fail ..." on stderr);
  * every native error line (from the function "<native>", in the form of
    3.2, "ERROR: <native>: TEXT" + "   At: FILE:LINE.", or of 3.4 and
    later, "ERROR: TEXT" + "   at: <native> (FILE:LINE)") falls inside an
    expectation block and the block's lines equal the expected ones
    exactly, in order (text or pattern, file and line);
  * every stdout line between a block's markers equals the block's
    expected stdout exactly, and reserved stdout lines appear nowhere else;
  * stderr holds nothing else: no other engine error or warning, no
    script error, no failure text of the library, and no leak report.

A LIBOSC built with AddressSanitizer runs with --sanitizer-runtime, the
sanitizer's libasan.so.N, which the engine then preloads (for Godot 4 after
--deepbind-shim, a dlopen that drops RTLD_DEEPBIND); any report of the
sanitizer on stderr fails the run.

Protocol (harness.gd writes it):
  stderr  @@begin {"name": N, "errors": [EXPECTED, ...]}   ...   @@end
  stdout  @@begin {"name": N, "stdout": [LINE, ...]}       ...   @@end
  stdout  @@reserve [LINE, ...]
  stderr  @@fail TEXT          stderr  @@done {"checks": C, "failures": F}
EXPECTED is {"text": T, "at": AT} or {"re": PATTERN, "at": AT, "distinct":
[NAME, ...]}, and may say how many "times" it comes, [LEAST, MOST] (MOST
null for any number): a block with such a line takes its lines in any
order, each counted against the first expected line it matches. A pattern must match the whole text; its named groups are
bound for the whole run (the same name must capture the same text every
time) and the names listed in "distinct" must hold pairwise different
values. AT is a source marker: the reporting line is the one line under
ROOT/src that ends with the comment "// AT", such as "// method: frames"
on the row of frames in the methods table, or
"// report: create_instance.null_owner" after the OSC_HERE that reports a
null owner. A marker on no line or on several lines fails the run.

Exit status: 0 pass, 1 fail, 77 skipped (no engine and CI is not "true";
under CI=true a missing engine is a failure).
"""

import argparse
import importlib.util
import json
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The harness of each engine generation's test scripts: one protocol, in
# Godot 3's GDScript and in Godot 4's.
HARNESS = os.path.join(HERE, "..", "godot3", "engine", "harness.gd")
HARNESS_GODOT4 = os.path.join(HERE, "..", "godot4", "engine", "harness.gd")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import godot_engine  # noqa: E402

SKIP = godot_engine.SKIP

# A library's error line (3.2's form) that lacks the line saying where.
NATIVE = re.compile(r"^ERROR: <native>: (.*)$")
LEAK = re.compile(r"leaked at exit|still in use at exit|Leaked instance|"
                  r"Resource still in use|Orphan|unclaimed string names|"
                  r"memory leaked", re.IGNORECASE)
# The first line of a sanitizer's report, and its summary.
SANITIZER = re.compile(r"^(==\d+==\s*(ERROR|WARNING): \w*Sanitizer|SUMMARY: \w*Sanitizer)")
# Godot 4.5 and later follow an error line from a script with the script's
# call stack: a head line, then one line per frame.
BACKTRACE = re.compile(r"^\s+(GDScript backtrace \(most recent call first\):|\[\d+\] .*)$")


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
    """Judges one run. A block expects any error line: the library's (Godot
    3's from the function "<native>", Godot 4's (GODOT4) from a file under
    src/), the engine's ({"text": T, "engine": FUNCTION}, the engine
    function its position line names) and GDScript's ({"text": T, "script":
    true}, a SCRIPT ERROR)."""

    def __init__(self, markers, godot4=False):
        self.godot4 = godot4
        self.markers = markers
        self.failures = []
        self.bound = {}
        self.blocks = 0
        self.checks = None

    def fail(self, text):
        self.failures.append(text)

    def ours(self, report):
        """Whether REPORT is one of the library's own lines."""
        return godot_engine.ours(report, 4 if self.godot4 else 3)

    @staticmethod
    def show(report):
        return "%s %r at %s (%s:%d)" % (report.kind, report.text, report.function, report.file,
                                        report.line)

    @staticmethod
    def wanted(expected):
        return expected.get("text", expected.get("re"))

    def matches(self, expected, report):
        """None when REPORT is the expected line, else why not."""
        text, file, number = report.text, report.file, report.line
        if "engine" in expected or "script" in expected:
            kind = "SCRIPT ERROR" if "script" in expected else "ERROR"
            if report.kind != kind:
                return "a %s, expected a %s" % (report.kind, kind)
            if text != expected.get("text"):
                return "text differs"
            if "engine" in expected and report.function != expected["engine"]:
                return "reported by %s, expected by %s" % (report.function, expected["engine"])
            return None
        if not self.ours(report):
            return "not a line of the library's"
        if "function" in expected and report.function != expected["function"]:
            return "reported by %s, expected by %s" % (report.function, expected["function"])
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

    def close_unordered(self, name, expected, got):
        """A block whose expected lines say how many "times" each may come
        ([LEAST, MOST], MOST null for no bound; [1, 1] where unsaid), in any
        order: lines that threads send race each other."""
        counts = [0] * len(expected)
        problems = []
        for i, report in enumerate(got):
            for k, want in enumerate(expected):
                if self.matches(want, report) is None:
                    counts[k] += 1
                    break
            else:
                problems.append("  unexpected line %d: %s" % (i + 1, self.show(report)))
        for want, count in zip(expected, counts):
            least, most = want.get("times", [1, 1])
            if count < least or (most is not None and count > most):
                problems.append("  %r at %s came %d time(s), expected %s to %s" % (
                    self.wanted(want), want.get("at", want.get("engine", "a script")), count, least,
                    "any number" if most is None else most))
        if problems:
            self.fail("block %r: error lines differ\n%s" % (name, "\n".join(problems)))

    def close_block(self, declared, got):
        self.blocks += 1
        name = declared.get("name", "?")
        expected = declared.get("errors", [])
        if any("times" in want for want in expected):
            self.close_unordered(name, expected, got)
            return
        problems = []
        for i in range(max(len(expected), len(got))):
            if i >= len(expected):
                problems.append("  unexpected line %d: %s" % (i + 1, self.show(got[i])))
            elif i >= len(got):
                problems.append("  missing line %d: %r at %s" % (
                    i + 1, self.wanted(expected[i]), expected[i].get("at", expected[i].get("engine"))))
            else:
                why = self.matches(expected[i], got[i])
                if why:
                    problems.append("  line %d %s: %s\n    expected %r at %s" % (
                        i + 1, self.show(got[i]), why, self.wanted(expected[i]),
                        expected[i].get("at", expected[i].get("engine"))))
        if problems:
            self.fail("block %r: error lines differ\n%s" % (name, "\n".join(problems)))

    def judge_stderr(self, text):
        block, got = None, []
        done = False
        for item in godot_engine.read_stderr(text):
            if isinstance(item, godot_engine.Report):
                if LEAK.search(item.text):
                    self.fail("the engine reports a leak: %s" % item)
                elif block is not None:
                    got.append(item)
                elif self.ours(item):
                    self.fail("native error line outside any expectation block: %s" %
                              self.show(item))
                else:
                    self.fail("unexpected stderr line: %s" % item)
                continue
            line = item
            if self.godot4 and BACKTRACE.match(line):
                continue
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
            if SANITIZER.match(line):
                self.fail("the sanitizer reports: %s" % line)
            elif NATIVE.match(line):
                self.fail("native error line without the line that says where: %r" % line)
            elif LEAK.search(line):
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


def report(name, result, judge, echo_stdout=False, show_output=False):
    """Judges one run of the engine and prints the verdict; the exit status."""
    failures = judge.judge(result.returncode, result.stdout, result.stderr)
    if result.timed_out:
        failures.insert(0, result.problem())
    if echo_stdout:
        for line in result.stdout.splitlines():
            if not line.startswith("@@"):
                print(line)
    if show_output and not failures:
        print(result.output())
    if failures:
        print("FAIL %s: %d problem(s)" % (name, len(failures)))
        for failure in failures:
            print("- " + failure)
        if not echo_stdout:
            print("---- engine stdout ----\n%s" % result.stdout, end="")
        print("---- engine stderr ----\n%s----" % result.stderr)
        return 1
    print("PASS %s: exit status 0, %d expectation block(s), %s check(s), stderr clean" % (
        name, judge.blocks, judge.checks if judge.checks is not None else "?"))
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repo", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--engine", default=godot_engine.DEFAULT_ENGINE,
                        help="the engine, by its name in tools/engines.py")
    given = parser.add_mutually_exclusive_group(required=True)
    given.add_argument("--library", help="the libosc.so to test")
    given.add_argument("--archive", help="the release archive whose addon to test")
    parser.add_argument("--reference-cases")
    parser.add_argument("--file", action="append", default=[],
                        help="a file copied into the project's top folder too (res://NAME); repeatable")
    parser.add_argument("--address-space-mb", type=int,
                        help="cap the engine's virtual memory (ulimit -v) at this many MiB")
    parser.add_argument("--timeout", type=float, default=godot_engine.DEFAULT_TIMEOUT)
    parser.add_argument("--echo-stdout", action="store_true",
                        help="print the script's stdout lines (benchmarks)")
    parser.add_argument("--show-output", action="store_true",
                        help="print the engine's stdout and stderr even when the run passes")
    parser.add_argument("--sanitizer-runtime",
                        help="the AddressSanitizer runtime LIBOSC was built with, to preload")
    parser.add_argument("--deepbind-shim",
                        help="with --sanitizer-runtime, the dlopen shim Godot 4 needs before it")
    args = parser.parse_args(argv)
    name = "%s %s on %s" % (os.path.basename(os.path.normpath(args.project)), args.script,
                            args.engine)

    engine = godot_engine.engine(args.engine, label=name)
    with tempfile.TemporaryDirectory(prefix="osc-engine-") as workdir:
        try:
            addon = godot_engine.ADDON
            godot4 = engine.major >= 4
            if args.archive:
                addon = godot_engine.unpack_archive(args.archive, os.path.join(workdir, "archive"))
            elif godot4:
                addon = godot_engine.GODOT4_ADDON
            session = godot_engine.Session(os.path.join(workdir, "run"), args.library,
                                           source=args.project,
                                           files=[HARNESS_GODOT4 if godot4 else HARNESS] + args.file,
                                           addon=addon, arch=engine.arch,
                                           generation=engine.major)
            if args.reference_cases:
                write_reference(args.reference_cases, session.project)
        except (OSError, ValueError, godot_engine.Problem) as error:
            print("FAIL %s: %s" % (name, error))
            return 1
        cap = args.address_space_mb * 1024 * 1024 if args.address_space_mb else None
        # What the Godot 3 scripts check the engine against; the Godot 4
        # ones read it from the engine.
        facts = [] if godot4 else godot_engine.facts(engine)
        sanitized = None
        if args.sanitizer_runtime:
            sanitized = godot_engine.sanitizer_environment(
                args.sanitizer_runtime, args.deepbind_shim if godot4 else None)
        result = session.script(engine, args.script, *facts, timeout=args.timeout,
                                address_space=cap, env=sanitized)
    return report(name, result, Judge(Markers(args.repo), godot4=godot4), args.echo_stdout,
                  args.show_output)


if __name__ == "__main__":
    sys.exit(main())
