#!/usr/bin/env python3
"""own_symbols.py's judging, on made-up nm output: which symbols count as
defined for other files, and when an object defines more or less than its
own."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import own_symbols  # noqa: E402

TABLE = "_ZN3osc11chunk_paths4avx2E"


class Judging(unittest.TestCase):
    def judge(self, nm_output):
        return own_symbols.judge(own_symbols.external_definitions(nm_output), [TABLE])

    def test_the_table_alone_and_what_the_toolchain_adds_are_no_fault(self):
        for output in [f"{TABLE} D 0 90\nmemcpy U\n_ZN3osc10noise_stepEff U\n",
                       f"{TABLE} D 0 90\n__odr_asan.{TABLE} B 0 1\n",
                       f"DW.ref.__gxx_personality_v0 V 0 8\n{TABLE} D 0 90\n",
                       f"{TABLE} D 0 90\n.refptr._ZN3osc1xE R 0 8\nweak_ref w\n"]:
            with self.subTest(output=output):
                self.assertEqual(self.judge(output), [])

    def test_anything_else_defined_is_named(self):
        cases = [
            ("an inline function kept out of line (weak)", "_ZN3osc10sin_pi_avxEf W 10 20"),
            ("a function of COMDAT section (PE)", "_ZN3osc12cycle_sampleILNS_8WaveformE0EEEffNS_9CycleBendE T 0 40"),
            ("a global variable", "_ZN3osc5tableE B 0 8"),
            ("a template's static data (unique global)", "_ZN3osc1vIiE1xE u 0 4"),
        ]
        for name, line in cases:
            with self.subTest(name):
                faults = self.judge(f"{TABLE} D 0 90\n{line}\n")
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(line.split()[0], faults[0])

    def test_a_missing_table_is_named(self):
        self.assertEqual(self.judge("memcpy U\n"), [f"does not define {TABLE}"])


if __name__ == "__main__":
    unittest.main()
