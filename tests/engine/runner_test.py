#!/usr/bin/env python3
"""The judging of run_engine_test.py on made-up engine output: every fault
it exists to catch must fail a run, and a clean run must pass, with the
engine's error lines in the form of 3.2 and in that of 3.4 and later. And
its source markers, on made-up sources."""

import contextlib
import io
import json
import os
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_engine_test as runner  # noqa: E402

METHODS = textwrap.dedent("""\
    // line 1
    constexpr Method methods[] = {
        {"_ready",  0, {}, OSC_HERE},  // method: _ready
        {"frames",  3, {}, OSC_HERE},  // method: frames
    };
    """)
# Braces and markers inside strings mislead no one.
REGISTRATION = textwrap.dedent("""\
    namespace {
    void* create_instance(godot_object* owner, void*) {
        if (owner == nullptr) {
            report({tag, "null {"},
                   OSC_HERE);  // report: create_instance.null_owner
        }
        report({tag, "} incompatible // report: quoted", here},
               OSC_HERE);  // report: create_instance.incompatible_owner
    }

    void destroy_instance(godot_object*, void*, void* user_data) {
        report({tag, "user data"},
               OSC_HERE);  // report: destroy_instance.null_user_data
    }
    }
    """)
# The same marker twice: once here and once in methods.cpp.
ELSEWHERE = textwrap.dedent("""\
    void f() { report(OSC_HERE); }  // report: twice
    void g() { report(OSC_HERE); }  // method: _ready_again
    void h() { report(OSC_HERE); }  // report: twice
    """)

TAG = "osc_gdnative: "


def begin(name, errors):
    return "@@begin " + json.dumps({"name": name, "errors": errors})


# An error line and the line that says where, as each engine writes them.
FORMS = {
    "3.2": lambda function, text, file, line: "ERROR: %s: %s\n   At: %s:%d." % (
        function, text, file, line),
    "3.4": lambda function, text, file, line: "ERROR: %s\n   at: %s (%s:%d)" % (
        text, function, file, line),
}


def stdout_block(name, lines, expected):
    return "\n".join(["@@begin " + json.dumps({"name": name, "stdout": expected})] + lines +
                     ["@@end"])


DONE = '@@done {"checks": 1, "failures": 0}'


class JudgeTest(unittest.TestCase):
    """Every case with 3.2's error lines; JudgeTest34 runs them all again with
    those of 3.4 and later."""
    FORM = "3.2"

    @classmethod
    def setUpClass(cls):
        cls.repo = tempfile.mkdtemp(prefix="runner-test-")
        os.makedirs(os.path.join(cls.repo, "src", "lib"))
        os.makedirs(os.path.join(cls.repo, "src", "engine"))
        for name, text in (("lib/methods.cpp", METHODS),
                           ("lib/class_registration.cpp", REGISTRATION),
                           ("engine/elsewhere.cpp", ELSEWHERE)):
            with open(os.path.join(cls.repo, "src", name), "w") as f:
                f.write(text)

    def native(self, text, file, line):
        return FORMS[self.FORM]("<native>", text, file, line)

    def error(self, function, text, file, line):
        return FORMS[self.FORM](function, text, file, line)

    def judge(self, stderr, stdout="", returncode=0):
        return runner.Judge(runner.Markers(self.repo)).judge(returncode, stdout, stderr)

    def passes(self, stderr, stdout=""):
        self.assertEqual(self.judge(stderr, stdout), [])

    def fails(self, stderr, stdout="", returncode=0, mentioning=""):
        failures = self.judge(stderr, stdout, returncode)
        self.assertTrue(failures, "the run should fail")
        self.assertIn(mentioning, "\n".join(failures))

    def test_markers(self):
        markers = runner.Markers(self.repo)
        found = [
            ("method: _ready", ("src/lib/methods.cpp", 3)),
            ("method: frames", ("src/lib/methods.cpp", 4)),
            ("report: create_instance.null_owner", ("src/lib/class_registration.cpp", 5)),
            ("report: create_instance.incompatible_owner",
             ("src/lib/class_registration.cpp", 8)),
            ("report: destroy_instance.null_user_data", ("src/lib/class_registration.cpp", 13)),
            ("method: _ready_again", ("src/engine/elsewhere.cpp", 2)),
        ]
        for at, place in found:
            with self.subTest(at):
                self.assertEqual(markers.resolve(at), place)
        refused = [
            ("report: twice", "on 2 lines: src/engine/elsewhere.cpp:1, src/engine/elsewhere.cpp:3"),
            ("method: noise", "no line"),
            ("method: frame", "no line"),
            ("report: quoted", "no line"),
            ("frames", "not a source marker"),
            ("", "not a source marker"),
        ]
        for at, why in refused:
            with self.subTest(at):
                with self.assertRaises(ValueError) as raised:
                    markers.resolve(at)
                self.assertIn(why, str(raised.exception))

    def test_a_clean_run_passes(self):
        self.passes("\n".join([
            begin("b", [{"text": "bad count", "at": "method: frames"},
                        {"text": TAG + "incompatible",
                         "at": "report: create_instance.incompatible_owner"}]),
            self.native("bad count", "src/lib/methods.cpp", 4),
            self.native(TAG + "incompatible", "src/lib/class_registration.cpp", 8),
            "@@end", begin("empty", []), "@@end", DONE]))

    def test_faults_in_blocks_fail(self):
        expected = [{"text": "one", "at": "method: frames"},
                    {"text": "two", "at": "method: frames"}]
        rows = [
            ("a different text", [("one", 4), ("TWO", 4)], "text differs"),
            ("another method's line", [("one", 4), ("two", 3)], "expected at"),
            ("a line missing", [("one", 4)], "missing line 2"),
            ("a line too many", [("one", 4), ("two", 4), ("two", 4)], "unexpected line 3"),
            ("the order swapped", [("two", 4), ("one", 4)], "text differs"),
        ]
        for what, lines, why in rows:
            with self.subTest(what):
                self.fails("\n".join([begin("b", expected)] +
                                     [self.native(t, "src/lib/methods.cpp", n) for t, n in lines] +
                                     ["@@end", DONE]), mentioning=why)
        with self.subTest("the destructor's line expected, the constructor's reported"):
            self.fails("\n".join([
                begin("b", [{"text": "x", "at": "report: destroy_instance.null_user_data"}]),
                self.native("x", "src/lib/class_registration.cpp", 8), "@@end", DONE]),
                mentioning="expected at")
        with self.subTest("one reporting line of a function expected, another reported"):
            self.fails("\n".join([
                begin("b", [{"text": "x", "at": "report: create_instance.null_owner"}]),
                self.native("x", "src/lib/class_registration.cpp", 8), "@@end", DONE]),
                mentioning="expected at src/lib/class_registration.cpp:5")
        for at, why in (("method: noise", "no line"), ("report: twice", "on 2 lines")):
            with self.subTest("an expectation at the marker %r" % at):
                self.fails("\n".join([
                    begin("b", [{"text": "x", "at": at}]),
                    self.native("x", "src/engine/elsewhere.cpp", 1), "@@end", DONE]),
                    mentioning=why)

    def test_faults_outside_blocks_fail(self):
        rows = [
            ("a native line outside blocks", self.native("x", "src/lib/methods.cpp", 4),
             "outside any expectation block"),
            ("a native line without the line saying where", "ERROR: <native>: x",
             "without the line that says where"),
            ("another engine error", self.error("f", "bad", "core/x.cpp", 1),
             "unexpected stderr line: ERROR: bad [at f (core/x.cpp:1)]"),
            ("a script error", self.error("f", "bad", "res://t.gd", 1).replace("ERROR", "SCRIPT ERROR"),
             "unexpected stderr line: SCRIPT ERROR: bad"),
            ("the library's failure text", "osc: failure: boom", "unexpected stderr line"),
            ("a sanitizer's report", "==4321==ERROR: AddressSanitizer: heap-use-after-free on"
             " address 0x6020000000f0", "the sanitizer reports"),
            ("leaked objects", self.error("cleanup", "ObjectDB instances leaked at exit (run with"
             " --verbose for details).", "core/object.cpp", 2135).replace("ERROR", "WARNING"),
             "leak"),
            ("resources in use", self.error("clear", "Resources still in use at exit (run with"
             " --verbose for details).", "core/resource.cpp", 477), "leak"),
            ("a leaked instance", "Leaked instance: Node:1234", "leak"),
            ("a failed check", "@@fail something", "check failed: something"),
            ("a block never closed", begin("open", []), "never closed"),
        ]
        for what, text, why in rows:
            with self.subTest(what):
                self.fails(text + "\n" + DONE, mentioning=why)
        with self.subTest("no @@done"):
            self.fails("", mentioning="did not finish")
        with self.subTest("exit status 1"):
            self.fails(DONE, returncode=1, mentioning="exited with status 1")

    def test_patterns_bind_their_groups(self):
        pattern = r"expected ThreadId\((?P<a>\d+)\) found ThreadId\((?P<b>\d+)\)"
        swapped = r"expected ThreadId\((?P<b>\d+)\) found ThreadId\((?P<a>\d+)\)"

        def run(first, second):
            return "\n".join([
                begin("1", [{"re": pattern, "at": "method: frames", "distinct": ["a", "b"]}]),
                self.native(first, "src/lib/methods.cpp", 4), "@@end",
                begin("2", [{"re": swapped, "at": "method: frames", "distinct": ["a", "b"]}]),
                self.native(second, "src/lib/methods.cpp", 4), "@@end", DONE])

        self.passes(run("expected ThreadId(1) found ThreadId(2)",
                        "expected ThreadId(2) found ThreadId(1)"))
        self.fails(run("expected ThreadId(1) found ThreadId(1)",
                       "expected ThreadId(1) found ThreadId(1)"), mentioning="not all different")
        self.fails(run("expected ThreadId(1) found ThreadId(2)",
                       "expected ThreadId(1) found ThreadId(2)"), mentioning="earlier")
        self.fails(run("expected ThreadId(1) found ThreadId(x)",
                       "expected ThreadId(2) found ThreadId(1)"), mentioning="does not match")

    def test_stdout_blocks_and_reserved_lines(self):
        banner = "DAS IST TARVELON."
        reserve = "@@reserve " + json.dumps([banner])
        self.passes(DONE, "\n".join(["Godot Engine v3", reserve,
                                     stdout_block("b", [banner], [banner])]))
        rows = [
            ("the banner twice", [stdout_block("b", [banner, banner], [banner])], "differ"),
            ("no banner", [stdout_block("b", [], [banner])], "differ"),
            ("a banner where none is expected", [stdout_block("b", [banner], [])], "differ"),
            ("a banner outside blocks", [banner], "outside any block"),
        ]
        for what, lines, why in rows:
            with self.subTest(what):
                self.fails(DONE, "\n".join([reserve] + lines), mentioning=why)

    def test_a_missing_engine(self):
        # An engine never fetched: its folder under build/engines is missing.
        argv = ["--repo", self.repo, "--project", self.repo, "--script", "res://t.gd",
                "--library", os.path.join(self.repo, "libosc.so"), "--engine", "3.6"]
        engines = runner.godot_engine.engines
        nowhere = os.path.join(self.repo, "no-engines")
        for ci, status, said in (("true", 1, "FAIL"), ("", runner.SKIP, "SKIP")):
            printed = io.StringIO()
            with self.subTest(CI=ci), mock.patch.dict(os.environ, {"CI": ci}), \
                    mock.patch.object(engines, "HOME", nowhere), \
                    mock.patch.object(engines, "ROOTS", os.path.join(nowhere, "roots")), \
                    contextlib.redirect_stdout(printed):
                with self.assertRaises(SystemExit) as ended:
                    runner.main(argv)
                self.assertEqual(ended.exception.code, status)
                self.assertTrue(printed.getvalue().startswith(said + " "), printed.getvalue())
                self.assertIn("res://t.gd on 3.6: 3.6 is not fetched", printed.getvalue())


class JudgeTest34(JudgeTest):
    FORM = "3.4"
    # Not about the engine's lines: once is enough.
    test_markers = test_a_missing_engine = None


class JudgeGodot4Test(unittest.TestCase):
    """Godot 4's runs: a block may expect the engine's own error lines and
    GDScript's besides the library's, which are told by their file under
    src/; the script's call stack after an error line is no line of its own."""

    @classmethod
    def setUpClass(cls):
        cls.repo = tempfile.mkdtemp(prefix="runner-test-")
        os.makedirs(os.path.join(cls.repo, "src", "godot4"))
        with open(os.path.join(cls.repo, "src", "godot4", "methods.cpp"), "w") as f:
            f.write("// line 1\n    {script::frames, \"Osc::frames\", OSC_HERE},  // call: frames\n")

    BACKTRACE = ("   GDScript backtrace (most recent call first):\n"
                 "       [0] run (res://refusals.gd:60)\n"
                 "       [1] _initialize (res://harness.gd:34)")
    OURS = ("ERROR: osc_gdextension: too many\n   at: Osc::frames (src/godot4/methods.cpp:2)\n"
            + BACKTRACE)
    ENGINE = ("ERROR: Error calling method from 'callv': 'Osc::frames': Method expected 3 "
              "argument(s), but called with 4.\n   at: callv (core/object/object.cpp:888)\n"
              + BACKTRACE)
    SCRIPT = ("SCRIPT ERROR: Invalid call to function 'sine' in base 'Osc'. Expected 0 "
              "argument(s).\n          at: untyped_call (res://refusals.gd:101)\n"
              "          GDScript backtrace (most recent call first):\n"
              "              [0] untyped_call (res://refusals.gd:101)")
    EXPECT_OURS = {"text": "osc_gdextension: too many", "at": "call: frames"}
    EXPECT_ENGINE = {"text": "Error calling method from 'callv': 'Osc::frames': Method expected "
                     "3 argument(s), but called with 4.", "engine": "callv"}
    EXPECT_SCRIPT = {"text": "Invalid call to function 'sine' in base 'Osc'. Expected 0 "
                     "argument(s).", "script": True}

    def judge(self, stderr):
        return runner.Judge(runner.Markers(self.repo), godot4=True).judge(0, "", stderr)

    def run_of(self, expected, lines):
        return "\n".join([begin("b", expected)] + lines + ["@@end", DONE])

    def test_a_clean_run_passes(self):
        self.assertEqual(self.judge(self.run_of(
            [self.EXPECT_OURS, self.EXPECT_ENGINE, self.EXPECT_SCRIPT],
            [self.OURS, self.ENGINE, self.SCRIPT])), [])

    def test_faults_fail(self):
        rows = [
            ("the engine's line where the library's is expected", [self.EXPECT_OURS],
             [self.ENGINE], "not a line of the library's"),
            ("the library's line from another function", [dict(self.EXPECT_OURS, function="x")],
             [self.OURS], "expected by x"),
            ("the engine's line from another function", [dict(self.EXPECT_ENGINE, engine="call")],
             [self.ENGINE], "expected by call"),
            ("a script error where the engine's line is expected", [
                dict(self.EXPECT_ENGINE, text=self.EXPECT_SCRIPT["text"])], [self.SCRIPT],
             "a SCRIPT ERROR, expected a ERROR"),
            ("another text", [dict(self.EXPECT_ENGINE, text="x")], [self.ENGINE], "text differs"),
            ("a line too many", [self.EXPECT_OURS], [self.OURS, self.ENGINE], "unexpected line 2"),
        ]
        for what, expected, lines, why in rows:
            with self.subTest(what):
                failures = self.judge(self.run_of(expected, lines))
                self.assertTrue(failures, "the run should fail")
                self.assertIn(why, "\n".join(failures))
        for what, text, why in (("the library's line outside blocks", self.OURS, "outside any"),
                                ("the engine's line outside blocks", self.ENGINE, "unexpected")):
            with self.subTest(what):
                self.assertIn(why, "\n".join(self.judge(text + "\n" + DONE)))


    def test_lines_that_threads_race_are_counted_in_any_order(self):
        some_ours = dict(self.EXPECT_OURS, times=[0, None])
        at_most_two_script = dict(self.EXPECT_SCRIPT, times=[0, 2])
        at_least_one_engine = dict(self.EXPECT_ENGINE, times=[1, None])
        expected = [some_ours, at_most_two_script, at_least_one_engine]
        self.assertEqual(self.judge(self.run_of(expected, [
            self.OURS, self.SCRIPT, self.OURS, self.ENGINE, self.OURS, self.SCRIPT])), [])
        self.assertEqual(self.judge(self.run_of(expected, [self.ENGINE])), [])
        rows = [
            ("a line too often", [self.SCRIPT, self.ENGINE, self.SCRIPT, self.SCRIPT], "came 3 time(s)"),
            ("a line too rarely", [self.OURS, self.SCRIPT], "came 0 time(s), expected 1"),
            ("a line nobody expects", [self.ENGINE, self.OURS.replace("too many", "other")],
             "unexpected line 2"),
        ]
        for what, lines, why in rows:
            with self.subTest(what):
                failures = self.judge(self.run_of(expected, lines))
                self.assertTrue(failures, "the run should fail")
                self.assertIn(why, "\n".join(failures))


class ReadingTest(unittest.TestCase):
    """godot_engine.read_stderr, which the judge and the other runners read
    the engine's stderr with."""

    def test_both_forms(self):
        read = runner.godot_engine.read_stderr
        rows = [
            ("3.2, the library's", "ERROR: <native>: bad count: 2\n   At: src/lib/methods.cpp:4.",
             ("ERROR", "<native>", "bad count: 2", "src/lib/methods.cpp", 4)),
            ("3.4, the library's", "ERROR: bad count: 2\n   at: <native> (src/lib/methods.cpp:4)",
             ("ERROR", "<native>", "bad count: 2", "src/lib/methods.cpp", 4)),
            ("3.4, text with brackets", "ERROR: f (x) failed.\n   at: free (servers/v.cpp:69)",
             ("ERROR", "free", "f (x) failed.", "servers/v.cpp", 69)),
            ("3.2, a warning", "WARNING: cleanup: leaked\n   At: core/object.cpp:2135.",
             ("WARNING", "cleanup", "leaked", "core/object.cpp", 2135)),
            ("3.4, a script error", "SCRIPT ERROR: Invalid call.\n          at: _init (res://t.gd:3)",
             ("SCRIPT ERROR", "_init", "Invalid call.", "res://t.gd", 3)),
        ]
        for what, text, expected in rows:
            with self.subTest(what):
                items = read(text + "\nafter")
                self.assertEqual(len(items), 2)
                got = items[0]
                self.assertEqual((got.kind, got.function, got.text, got.file, got.line), expected)
                self.assertEqual(items[1], "after")
        # Threads that report at once: each head still gets its own
        # position line, a script error's the one in a script.
        items = read("ERROR: one\nSCRIPT ERROR: two\nERROR: three\n"
                     "   at: f (src/a.cpp:1)\n          at: _loop (res://t.gd:3)\n"
                     "   at: g (src/b.cpp:2)\nafter")
        self.assertEqual([(i.kind, i.text, i.file, i.line) for i in items[:3]], [
            ("ERROR", "one", "src/a.cpp", 1), ("SCRIPT ERROR", "two", "res://t.gd", 3),
            ("ERROR", "three", "src/b.cpp", 2)])
        self.assertEqual(items[3:], ["after"])
        # Lines that are no error line with its place stay lines.
        for text in ["ERROR: <native>: x", "ERROR: x\nplain", "   at: f (a.cpp:1)",
                     "Godot Engine v3.6", "ERROR: f: x\n   At: a.cpp:1"]:
            with self.subTest(text):
                self.assertEqual(read(text), text.splitlines())


if __name__ == "__main__":
    unittest.main()
