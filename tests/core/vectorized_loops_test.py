#!/usr/bin/env python3
"""vectorized_loops.py's judging, on made-up sources and GCC reports: which
loops a marker names, and when a marked loop counts as vectorized (a copy
reported vectorized at its header and none refused)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vectorized_loops  # noqa: E402

SOURCE = """\
void chunk(float* out) {
    // vectorized: a chunk
    for (int i = 0; i < 16; ++i) {
        out[i] = 1.0f;
    }
}
void part(float* out, int n) {
    // vectorized: a part, its header on two lines
    for (int i = 0;
         i < n; ++i) {
        if (out[i] > 0.0f) {
            out[i] = 0.0f;
        }
    }
    for (int i = 0; i < n; ++i) out[i] = 2.0f;
}
"""
PATH = "/src/core.cpp"


def report(*lines):
    return vectorized_loops.parse_report("\n".join(lines), "/build")


class Markers(unittest.TestCase):
    def test_each_marker_names_the_loop_after_it_its_header_and_body(self):
        loops, problems = vectorized_loops.marked_loops(PATH, SOURCE.splitlines())
        self.assertEqual(problems, [])
        self.assertEqual([(l.what, l.header, l.body) for l in loops],
                         [("a chunk", (3, 3), (3, 5)),
                          ("a part, its header on two lines", (9, 10), (9, 14))])

    def test_a_marker_before_anything_but_a_for_loop_is_a_problem(self):
        for text in ["// vectorized: a loop\nint x;\nfor (;;) {}\n",
                     "// vectorized: a loop\n\nfor (;;) {}\n",
                     "// vectorized: a loop\nwhile (x) {}\n",
                     "int x;\n// vectorized: the end\n"]:
            with self.subTest(text=text):
                loops, problems = vectorized_loops.marked_loops(PATH, text.splitlines())
                self.assertEqual(loops, [])
                self.assertEqual(len(problems), 1)
                self.assertIn("is not on the line before a `for` loop", problems[0])

    def test_a_comment_that_only_mentions_vectorizing_is_no_marker(self):
        text = "// A loop of these vectorizes.\n// not vectorized: here\nfor (;;) {}\n"
        self.assertEqual(vectorized_loops.marked_loops(PATH, text.splitlines()), ([], []))


class Judging(unittest.TestCase):
    loops = vectorized_loops.marked_loops(PATH, SOURCE.splitlines())[0]
    chunk_done = "/src/core.cpp:3:23: optimized: loop vectorized using 16 byte vectors"
    part_done = "../src/core.cpp:10:12: optimized: loop vectorized using 16 byte vectors"

    def problems(self, *lines):
        return vectorized_loops.judge(self.loops, report(*lines))

    def test_every_marked_loop_vectorized_is_no_problem(self):
        self.assertEqual(self.problems(self.chunk_done, self.chunk_done, self.part_done), [])

    def test_a_marked_loop_not_reported_vectorized_is_named(self):
        cases = [
            ("no report at all", []),
            ("vectorized only as a basic block",
             ["/src/core.cpp:10:12: optimized: basic block part vectorized using 16 byte vectors"]),
            ("another file's line",
             ["/src/other.cpp:10:12: optimized: loop vectorized using 16 byte vectors"]),
            ("a loop of the same function after it",
             ["/src/core.cpp:15:23: optimized: loop vectorized using 16 byte vectors"]),
            ("a copy refused beside one vectorized",
             [self.part_done, "/src/core.cpp:9:14: missed: couldn't vectorize loop",
              "/src/core.cpp:11:16: missed: not vectorized: control flow in loop."]),
        ]
        for name, part_lines in cases:
            with self.subTest(name):
                problems = self.problems(self.chunk_done, *part_lines)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith("/src/core.cpp:9: a part, its header on two lines: "),
                                problems[0])

    def test_what_gcc_said_of_the_body_comes_with_the_name(self):
        problems = self.problems(self.chunk_done, "/src/core.cpp:9:14: missed: couldn't vectorize loop",
                                 "/src/core.cpp:11:16: missed: not vectorized: control flow in loop.",
                                 "/src/core.cpp:15:16: missed: not vectorized: elsewhere")
        self.assertIn("vectorized 0 copies of the loop and could not vectorize 1", problems[0])
        self.assertIn("line 11: not vectorized: control flow in loop.", problems[0])
        self.assertNotIn("elsewhere", problems[0])

    def test_at_a_width_every_copy_must_reach_it(self):
        wide = "/src/core.cpp:3:23: optimized: loop vectorized using 32 byte vectors"
        part_wide = "/src/core.cpp:10:12: optimized: loop vectorized using 32 byte vectors"
        cases = [
            ("every copy at 32 bytes", [wide, wide, part_wide], 0),
            ("only at 16 bytes", [self.chunk_done, part_wide], 1),
            ("one copy at 32 bytes, one at 16", [wide, self.chunk_done, part_wide], 1),
        ]
        for name, lines, faults in cases:
            with self.subTest(name):
                problems = vectorized_loops.judge(self.loops, report(*lines), width=32)
                self.assertEqual(len(problems), faults, problems)
                if faults:
                    self.assertTrue(problems[0].startswith("/src/core.cpp:3: a chunk: "), problems[0])
                    self.assertIn("at 32 bytes", problems[0])

    def test_no_marker_at_all_is_a_problem(self):
        self.assertEqual(len(vectorized_loops.judge([], report(self.chunk_done))), 1)


class Command(unittest.TestCase):
    def test_the_compile_is_repeated_into_the_scratch_folder_with_the_report_asked_for(self):
        command, report_file = vectorized_loops.scratch_command(
            ["/usr/bin/c++", "-O2", "-MD", "-MT", "x.o", "-MF", "x.o.d", "-o", "CMakeFiles/x.o", "-c",
             "/src/core.cpp"], "/scratch", "core")
        self.assertEqual(report_file, "/scratch/core.report")
        self.assertEqual(command, ["/usr/bin/c++", "-O2", "-o", "/scratch/core.o", "-c",
                                   "/src/core.cpp", "-fopt-info-vec-optimized-missed=/scratch/core.report"])

    def test_the_avx2_build_must_reach_32_bytes_and_the_baseline_16(self):
        self.assertEqual(vectorized_loops.vector_bytes(["c++", "-O2", "-mavx2", "-mno-fma", "-c", "x.cpp"]), 32)
        self.assertEqual(vectorized_loops.vector_bytes(["c++", "-O2", "-c", "x.cpp"]), 16)


if __name__ == "__main__":
    unittest.main()
