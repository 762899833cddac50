#!/usr/bin/env python3
"""The core's loops that must vectorize, checked against GCC's own report.

Each such loop is marked by a comment on the line before it:

    // vectorized: WHAT

This compiles each source of osc_core again with the command the build
compiles it with (its entry in compile_commands.json), plus
-fopt-info-vec-optimized-missed, and reads the markers of that file and of
the headers it includes from its own folder. For every source, it fails,
naming the loop and the source, for every marked loop it includes of which
GCC reported no copy vectorized at the source's vector width, or one copy
(of an inlined function, of a template's instance) it could not vectorize
or vectorized narrower; and it fails if a marker stands before no loop, or
if there are none at all. The width is 32 bytes for a source compiled with
-mavx2 (the AVX2 build of the chunk loops), else 16 (SSE2, NEON).

    vectorized_loops.py COMPILE_COMMANDS OBJECT...

Each OBJECT is the object file of an osc_core compile to repeat (a list
separated by ';', as CMake gives $<TARGET_OBJECTS:...>, is taken too); the
copies made here go to a scratch folder, and nothing of the build is
written.
"""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^\s*// vectorized: (?P<what>\S.*?)\s*$")
LOOP = re.compile(r"^\s*for\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(?P<name>[^"]+)"')
# A line of GCC's -fopt-info report: FILE:LINE:COLUMN: optimized|missed: TEXT
REPORT = re.compile(r"^(?P<file>.+?):(?P<line>\d+):(?P<column>\d+): "
                    r"(?P<kind>optimized|missed): (?P<text>.*)$")
VECTORIZED = "loop vectorized"
NOT_VECTORIZED = "couldn't vectorize loop"
WIDTH = re.compile(r"using (?P<bytes>\d+) byte vectors")


class Loop:
    """A marked loop: its file, the lines of its header (the `for` line to
    the line of its opening brace) and of its whole body, and what it is."""

    def __init__(self, path, what, header, body):
        self.path = path
        self.what = what
        self.header = header  # (first, last) line, from 1
        self.body = body

    def name(self):
        return f"{self.path}:{self.header[0]}: {self.what}"


def marked_loops(path, lines):
    """The marked loops of a file's lines, and a problem for each marker
    that stands before no loop."""
    loops, problems = [], []
    for at, text in enumerate(lines):
        marker = MARKER.match(text)
        if not marker:
            continue
        first = at + 1  # the loop's line, index from 0
        if first >= len(lines) or not LOOP.match(lines[first]):
            problems.append(f"{path}:{at + 1}: the marker '{marker['what']}' is not on the line "
                            "before a `for` loop")
            continue
        header_end = first
        while header_end < len(lines) and "{" not in lines[header_end]:
            header_end += 1
        depth, end = 0, first
        for end in range(first, len(lines)):
            depth += lines[end].count("{") - lines[end].count("}")
            if end >= header_end and depth <= 0:
                break
        loops.append(Loop(path, marker["what"], (first + 1, header_end + 1), (first + 1, end + 1)))
    return loops, problems


def sources_read(source):
    """The source and every header it includes ("...") from its own folder,
    and theirs, in the order first met."""
    folder = os.path.dirname(source)
    order, pending = [], [source]
    while pending:
        path = pending.pop(0)
        if path in order:
            continue
        order.append(path)
        with open(path, encoding="utf-8") as f:
            for text in f:
                include = INCLUDE.match(text)
                if include:
                    header = os.path.join(folder, include["name"])
                    if os.path.isfile(header):
                        pending.append(header)
    return order


def parse_report(text, directory):
    """GCC's report as (real path, line, kind, text) tuples."""
    entries = []
    for line in text.splitlines():
        found = REPORT.match(line)
        if found:
            path = os.path.realpath(os.path.join(directory, found["file"]))
            entries.append((path, int(found["line"]), found["kind"], found["text"]))
    return entries


def reported(loop, report, lines, kind, text=None):
    """The entries of `report` (parse_report's tuples, the loop's path a
    real path too) of one kind at the loop's `lines`, those whose text
    starts with `text` if given."""
    return [entry for entry in report
            if entry[0] == loop.path and lines[0] <= entry[1] <= lines[1]
            and entry[2] == kind and (text is None or entry[3].startswith(text))]


def copies(loop, report, width=None):
    """How many copies of the loop GCC vectorized (at `width` bytes, if
    given), how many it could not, and how many it vectorized narrower."""
    done = reported(loop, report, loop.header, "optimized", VECTORIZED)
    widths = [WIDTH.search(entry[3]) for entry in done]
    wide = [w for w in widths if width is None or (w and int(w["bytes"]) >= width)]
    return (len(wide), len(reported(loop, report, loop.header, "missed", NOT_VECTORIZED)),
            len(done) - len(wide))


def judge(loops, report, shown_name=lambda loop: loop.name(), width=None):
    """A problem for each marked loop that GCC did not vectorize wherever it
    compiled it: no report of it vectorized (at `width` bytes, if given),
    or a report of a copy it could not vectorize, or vectorized narrower."""
    problems = []
    if not loops:
        problems.append("no loop is marked `// vectorized: ...`: the check would check nothing")
    for loop in loops:
        vectorized, refused, narrower = copies(loop, report, width)
        if vectorized == 0 or refused > 0 or narrower > 0:
            said = reported(loop, report, loop.body, "missed")
            reasons = sorted({f"  line {entry[1]}: {entry[3]}" for entry in said}) or ["  nothing"]
            at = f" at {width} bytes" if width else ""
            also = f", and {narrower} only narrower" if narrower else ""
            problems.append(f"{shown_name(loop)}: GCC vectorized {vectorized} copies of the loop{at} and "
                            f"could not vectorize {refused}{also}; it said:\n" + "\n".join(reasons))
    return problems


def vector_bytes(arguments):
    """The vector width a compile's marked loops must reach: 32 bytes with
    -mavx2, else the baseline's 16."""
    return 32 if "-mavx2" in arguments else 16


def compile_command(commands_file, object_file):
    """The compile that makes OBJECT: its arguments, its folder and its
    source."""
    with open(commands_file, encoding="utf-8") as f:
        entries = json.load(f)
    wanted = os.path.realpath(object_file)
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if "-o" in arguments:
            output = arguments[arguments.index("-o") + 1]
            if os.path.realpath(os.path.join(entry["directory"], output)) == wanted:
                return arguments, entry["directory"], os.path.realpath(
                    os.path.join(entry["directory"], entry["file"]))
    sys.exit(f"vectorized_loops: {commands_file} has no compile of {object_file}")


def scratch_command(arguments, scratch, name="oscillator"):
    """The same compile with its object in `scratch` (NAME.o), no
    dependency file, and GCC's report of its vectorizer's work in
    scratch/NAME.report."""
    out, skip = [], False
    for word in arguments:
        if skip:
            skip = False
        elif word in ("-MD", "-MMD"):
            pass
        elif word in ("-MT", "-MF", "-MQ"):
            skip = True
        elif out and out[-1] == "-o":
            out.append(os.path.join(scratch, name + ".o"))
        else:
            out.append(word)
    report = os.path.join(scratch, name + ".report")
    return out + [f"-fopt-info-vec-optimized-missed={report}"], report


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    commands_file = sys.argv[1]
    objects = [o for arg in sys.argv[2:] for o in arg.split(";") if o]
    problems, count, markers = [], 0, set()
    with tempfile.TemporaryDirectory(prefix="osc-vectorized-") as scratch:
        for object_file in objects:
            arguments, directory, source = compile_command(commands_file, object_file)
            root = os.path.dirname(os.path.dirname(os.path.dirname(source)))
            name = os.path.splitext(os.path.basename(source))[0]
            command, report_file = scratch_command(arguments, scratch, name)
            done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(f"vectorized_loops: the compile failed:\n{shlex.join(command)}\n{done.stderr}")
            with open(report_file, encoding="utf-8") as f:
                report = parse_report(f.read(), directory)
            loops = []
            for path in sources_read(source):
                with open(path, encoding="utf-8") as f:
                    found, wrong = marked_loops(os.path.realpath(path), f.read().splitlines())
                loops += found
                if path not in markers:
                    problems += wrong
                    markers.add(path)
            if not loops:
                continue
            width = vector_bytes(arguments)
            shown = lambda loop, source=source, root=root: (
                f"{os.path.relpath(loop.path, root)}:{loop.header[0]}: {loop.what} "
                f"(in {os.path.relpath(source, root)})")
            problems += judge(loops, report, shown, width)
            for loop in loops:
                vectorized, refused, narrower = copies(loop, report, width)
                print(f"marked: {shown(loop)}: {vectorized} copies vectorized at {width} bytes, "
                      f"{refused} not, {narrower} narrower")
            count += len(loops)
    if count == 0:
        problems.append("no loop is marked `// vectorized: ...`: the check would check nothing")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print(f"vectorized_loops: {len(problems)} problems with the marked loops", file=sys.stderr)
        return 1
    print(f"vectorized_loops: all {count} marked loops vectorized, in every build of them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
