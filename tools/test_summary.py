#!/usr/bin/env python3
"""The counts `./run test` prints: one line per suite, one summary at the end.

    test_summary.py suite NAME CTEST_OUTPUT BUILD_DIR RECORD
    test_summary.py total RECORD

suite  reads what ctest printed for one suite (CTEST_OUTPUT) and, for the
       tests it skipped, their own output in BUILD_DIR's
       Testing/Temporary/LastTest.log; prints the suite's counts, its time,
       why each skipped test did not run and which tests passed only on a
       later try (a suite run with --repeat until-pass); adds the counts to
       RECORD.
total  prints every suite of RECORD with its counts and time, then the
       totals as "total: N passed, N failed, N skipped".
"""
import re
import sys

RESULT = re.compile(r"^\d+% tests passed, (\d+) tests? failed out of (\d+)")
SKIPPED = re.compile(r"^\s*\d+ - (\S+) \(Skipped\)")
TIME = re.compile(r"^Total Test time \(real\) =\s*([0-9.]+) sec")
ATTEMPT_FAILED = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) .*\*\*\*(Failed|Exception|Timeout)")
FINALLY_FAILED = re.compile(r"^\s*\d+ - (\S+) \((Failed|Exception|Timeout|SEGFAULT|Not Run)\)")


def counts(ctest_output):
    """(passed, failed, skipped, names of the skipped tests, seconds)."""
    failed = total = None
    seconds = 0.0
    skipped = []
    for line in ctest_output.splitlines():
        m = RESULT.match(line)
        if m:
            failed, total = int(m.group(1)), int(m.group(2))
        m = SKIPPED.match(line)
        if m:
            skipped.append(m.group(1))
        m = TIME.match(line)
        if m:
            seconds = float(m.group(1))
    if total is None:
        if "No tests were found" in ctest_output:
            return 0, 0, 0, [], seconds
        raise SystemExit("test_summary: no ctest result line in the output")
    return total - failed - len(skipped), failed, len(skipped), skipped, seconds


def retried(ctest_output):
    """The tests that failed a try and passed a later one, in order."""
    tried, failed = [], set()
    for line in ctest_output.splitlines():
        m = ATTEMPT_FAILED.match(line)
        if m and m.group(1) not in tried:
            tried.append(m.group(1))
        m = FINALLY_FAILED.match(line)
        if m:
            failed.add(m.group(1))
    return [name for name in tried if name not in failed]


def skip_reasons(last_test_log, names):
    """The last line each skipped test printed: its own word on why."""
    reasons = {}
    current, output = None, None
    for line in last_test_log.splitlines():
        m = re.match(r"^\d+/\d+ Test: (\S+)$", line)
        if m:
            current, output = m.group(1), None
        elif current and line.startswith("-" * 20) and output is None:
            output = []
        elif current and line == "<end of output>":
            if current in names:
                lines = [text.strip() for text in output or [] if text.strip()]
                reasons[current] = lines[-1] if lines else "(it printed nothing)"
            current, output = None, None
        elif output is not None:
            output.append(line)
    return reasons


def suite(name, ctest_output_file, build_dir, record):
    with open(ctest_output_file, encoding="utf-8", errors="replace") as f:
        output = f.read()
    passed, failed, skipped, names, seconds = counts(output)
    print("run: %s: %d passed, %d failed, %d skipped (%.0f s)" % (name, passed, failed, skipped, seconds))
    for test in retried(output):
        print("run:   retried %s: it passed on a later try" % test)
    if names:
        try:
            with open(build_dir + "/Testing/Temporary/LastTest.log", encoding="utf-8",
                      errors="replace") as f:
                reasons = skip_reasons(f.read(), set(names))
        except OSError:
            reasons = {}
        for test in names:
            print("run:   skipped %s: %s" % (test, reasons.get(test, "no output kept")))
    with open(record, "a", encoding="utf-8") as f:
        f.write("%s\t%d\t%d\t%d\t%.1f\n" % (name, passed, failed, skipped, seconds))


def total(record):
    rows = []
    with open(record, encoding="utf-8") as f:
        for line in f:
            name, passed, failed, skipped, seconds = line.rstrip("\n").split("\t")
            rows.append((name, int(passed), int(failed), int(skipped), float(seconds)))
    width = max((len(row[0]) for row in rows), default=0)
    print("run: summary")
    for name, passed, failed, skipped, seconds in rows:
        print("  %-*s  %5d passed, %d failed, %d skipped  %5.0f s" % (
            width, name, passed, failed, skipped, seconds))
    print("total: %d passed, %d failed, %d skipped" % (
        sum(r[1] for r in rows), sum(r[2] for r in rows), sum(r[3] for r in rows)))


def main(argv):
    if len(argv) == 6 and argv[1] == "suite":
        suite(*argv[2:])
    elif len(argv) == 3 and argv[1] == "total":
        total(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
