#!/usr/bin/env python3
"""tools/test_summary.py against made-up ctest output: the counts of a suite
(skipped tests neither passed nor failed), why each skipped test did not
run, and the total line that ends `./run test`."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import test_summary  # noqa: E402

CTEST_OUTPUT = """Test project /x/build
1/4 Test #1: tables_current ...***Skipped   0.03 sec
2/4 Test #2: a ...   Passed    0.01 sec
3/4 Test #3: b ...***Failed    0.01 sec
4/4 Test #4: silent ...***Skipped   0.01 sec

50% tests passed, 1 tests failed out of 4

The following tests did not run:
\t  1 - tables_current (Skipped)
\t  4 - silent (Skipped)

The following tests FAILED:
\t  3 - b (Failed)

Total Test time (real) =  12.34 sec
"""

LAST_TEST_LOG = """Start testing: Dec 21 00:40 UTC
----------------------------------------------------------
1/4 Testing: tables_current
1/4 Test: tables_current
Command: "/usr/bin/python3" "gen.py"
Output:
----------------------------------------------------------
checking the tables
gen_engine_api: /nowhere/gdnative_api.json not found; nothing to check
<end of output>
Test time =   0.03 sec
----------------------------------------------------------
4/4 Testing: silent
4/4 Test: silent
Command: "/bin/true"
Output:
----------------------------------------------------------
<end of output>
"""


class Summary(unittest.TestCase):
    def test_counts(self):
        cases = [
            (CTEST_OUTPUT, (1, 1, 2, ["tables_current", "silent"], 12.34)),
            ("100% tests passed, 0 tests failed out of 7\n", (7, 0, 0, [], 0.0)),
            ("1 test\n100% tests passed, 0 tests failed out of 1\n", (1, 0, 0, [], 0.0)),
            ("No tests were found!!!\n", (0, 0, 0, [], 0.0)),
        ]
        for output, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(test_summary.counts(output), expected)
        with self.assertRaises(SystemExit):
            test_summary.counts("ctest crashed\n")

    def test_retried(self):
        output = "\n".join([
            "  1/3 Test #1: flaky ...***Failed    0.02 sec",
            "  2/3 Test #2: broken ...***Failed    0.02 sec",
            "      Start  1: flaky",
            "  3/3 Test #1: flaky ...   Passed    0.05 sec",
            "  4/4 Test #2: broken ...***Exception: SegFault  0.02 sec",
            "67% tests passed, 1 tests failed out of 3",
            "The following tests FAILED:",
            "\t  2 - broken (SEGFAULT)",
        ])
        self.assertEqual(test_summary.retried(output), ["flaky"])
        self.assertEqual(test_summary.retried(CTEST_OUTPUT), [])

    def test_skip_reasons(self):
        self.assertEqual(test_summary.skip_reasons(LAST_TEST_LOG, {"tables_current", "silent"}), {
            "tables_current": "gen_engine_api: /nowhere/gdnative_api.json not found; nothing to check",
            "silent": "(it printed nothing)",
        })

    def test_suites_and_total(self):
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "Testing", "Temporary"))
            with open(os.path.join(work, "Testing", "Temporary", "LastTest.log"), "w") as f:
                f.write(LAST_TEST_LOG)
            output = os.path.join(work, "ctest.log")
            with open(output, "w") as f:
                f.write(CTEST_OUTPUT)
            record = os.path.join(work, "record")
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                test_summary.suite("Linux x86-64", output, work, record)
                test_summary.suite("again", output, work, record)
                test_summary.total(record)
            lines = printed.getvalue().splitlines()
        self.assertEqual(lines[0], "run: Linux x86-64: 1 passed, 1 failed, 2 skipped (12 s)")
        self.assertEqual(lines[1], "run:   skipped tables_current: gen_engine_api: "
                                   "/nowhere/gdnative_api.json not found; nothing to check")
        self.assertEqual(lines[2], "run:   skipped silent: (it printed nothing)")
        self.assertEqual(lines[-3], "  Linux x86-64      1 passed, 1 failed, 2 skipped     12 s")
        self.assertEqual(lines[-1], "total: 2 passed, 2 failed, 4 skipped")


if __name__ == "__main__":
    unittest.main()
