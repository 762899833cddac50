#!/usr/bin/env python3
"""check_binary.py judges made-up binutils output as it must: each fault
that would stop the library loading on an older or a bare system is named."""

import unittest

import check_binary as cb

READELF_V = """
Version symbols section '.gnu.version' contains 60 entries:
 Addr: 0x0000000000000a10  Offset: 0x00000a10  Link: 3 (.dynsym)
  000:   0 (*local*)       2 (GLIBC_2.2.5)

Version needs section '.gnu.version_r' contains 2 entries:
 Addr: 0x0000000000000a98  Offset: 0x00000a98  Link: 4 (.dynstr)
  000000: Version: 1  File: libm.so.6  Cnt: 1
  0x0010:   Name: GLIBC_2.2.5  Flags: none  Version: 5
  0x0020: Version: 1  File: libc.so.6  Cnt: 2
  0x0030:   Name: GLIBC_2.34  Flags: none  Version: 8
  0x0040:   Name: GLIBC_2.14  Flags: none  Version: 3

"""

READELF_D = """
 0x0000000000000001 (NEEDED)             Shared library: [libm.so.6]
 0x0000000000000001 (NEEDED)             Shared library: [libstdc++.so.6]
 0x000000000000000e (SONAME)             Library soname: [libosc.so]
"""

READELF_DYN_SYMS = """
Symbol table '.dynsym' contains 5 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND 
     1: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND malloc@GLIBC_2.2.5 (3)
     2: 0000000000000000     0 NOTYPE  WEAK   DEFAULT  UND __gmon_start__
     3: 0000000000004c80   470 FUNC    GLOBAL DEFAULT   12 osc_library_init
     4: 0000000000005000     8 OBJECT  WEAK   DEFAULT   20 stray@@OSC_1
"""

OBJDUMP_P = """
The Import Tables (interpreted .idata section contents)
\tDLL Name: KERNEL32.dll
\tDLL Name: libwinpthread-1.dll
[Ordinal/Name Pointer] Table
\t[   0] godot_gdnative_init
\t[   1] godot_gdnative_terminate
\t[   2] godot_nativescript_init
\t[   3] pthread_create

"""


class ElfJudging(unittest.TestCase):
    def test_reads_what_readelf_prints(self):
        self.assertEqual(cb.parse_readelf_dynamic(READELF_D), ["libm.so.6", "libstdc++.so.6"])
        self.assertEqual(cb.parse_readelf_versions(READELF_V),
                         [("libm.so.6", "GLIBC_2.2.5"), ("libc.so.6", "GLIBC_2.34"),
                          ("libc.so.6", "GLIBC_2.14")])

    def test_exports_are_the_defined_global_symbols(self):
        exports = cb.parse_readelf_exports(READELF_DYN_SYMS)
        self.assertEqual(exports, ["osc_library_init", "stray"])
        self.assertEqual(cb.judge_exports(["osc_library_init"], {"osc_library_init"}), [])
        self.assertIn("stray", cb.judge_exports(exports, {"osc_library_init"})[0])

    def test_faults(self):
        cases = [
            # (needed, version needs, words of the one fault; None: no fault)
            (["libc.so.6", "libgcc_s.so.1"], [("libc.so.6", "GLIBC_2.17"), ("libgcc_s.so.1", "GCC_3.0")], None),
            (["libc.so.6"], [("libc.so.6", "GLIBC_2.18")], "GLIBC_2.18"),
            (["libc.so.6"], [("libc.so.6", "GLIBC_2.2.5"), ("libc.so.6", "GLIBC_2.34")], "GLIBC_2.34"),
            (["libstdc++.so.6"], [], "libstdc++.so.6"),
            (["libc.so.6"], [("libstdc++.so.6", "GLIBCXX_3.4.30")], "GLIBCXX_3.4.30"),
            (["libc.so.6"], [("libc.so.6", "CXXABI_1.3")], "CXXABI_1.3"),
            (["libgcc_s.so.1"], [("libgcc_s.so.1", "GCC_12.0.0")], "GCC_12.0.0"),
        ]
        for needed, versions, fault in cases:
            with self.subTest(needed=needed, versions=versions):
                faults = cb.judge_elf(needed, versions)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(fault, faults[0])


class PeJudging(unittest.TestCase):
    def test_reads_what_objdump_prints(self):
        imports, exports = cb.parse_objdump_pe(OBJDUMP_P)
        self.assertEqual(imports, ["KERNEL32.dll", "libwinpthread-1.dll"])
        self.assertEqual(exports[-1], "pthread_create")

    def test_faults(self):
        three = sorted(cb.ENTRY_POINTS)
        self.assertEqual(cb.judge_pe(["KERNEL32.dll", "msvcrt.dll", "api-ms-win-crt-math-l1-1-0.dll"], three), [])
        for imports, exports, fault in [
            (["libwinpthread-1.dll"], three, "libwinpthread-1.dll"),
            (["libstdc++-6.dll"], three, "libstdc++-6.dll"),
            (["libgcc_s_seh-1.dll"], three, "libgcc_s_seh-1.dll"),
            (["KERNEL32.dll"], three + ["pthread_create"], "pthread_create"),
            (["KERNEL32.dll"], three[:2], "exports"),
        ]:
            with self.subTest(imports=imports, exports=exports):
                faults = cb.judge_pe(imports, exports)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])


if __name__ == "__main__":
    unittest.main()
