#!/usr/bin/env python3
"""What an object file defines for other files to use, read with nm: it
must be exactly the symbols named, no more, no fewer.

    own_symbols.py NM OBJECT SYMBOL...

SYMBOL is a name as the object spells it (mangled). Symbols that nm shows
as external and defined count: functions and data, weak ones and those of
COMDAT sections (an inline function or a template's instance kept out of
line) among them. The AVX2 build of the core's chunk loops is held to its
table with this: anything else it defined could be taken by the linker for
the same name in the baseline's objects, and run on a processor without
AVX2. Prints what it found and exits 1 when it is not what was named.
"""

import subprocess
import sys

# Symbols the toolchain makes for a file, none of them code of ours: the
# object format's (PE import and reference stubs), the unwinder's reference
# to the C++ personality routine, AddressSanitizer's markers of a global.
FORMAT_SYMBOLS = ("__imp_", ".refptr.", ".weak.", "DW.ref.", "__odr_asan.")


def external_definitions(nm_output):
    """The names of the defined external symbols of `nm -g -P` output."""
    names = []
    for line in nm_output.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[1] in ("U", "w", "v"):
            continue
        names.append(fields[0])
    return names


def judge(defined, wanted):
    """The faults: each symbol defined but not named, each named but not
    defined."""
    faults = [f"defines {name}, which nothing but this object may have" for name in sorted(set(defined) - set(wanted))
              if not name.startswith(FORMAT_SYMBOLS)]
    faults += [f"does not define {name}" for name in sorted(set(wanted) - set(defined))]
    return faults


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    nm, object_file, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not object_file or ";" in object_file:
        sys.exit(f"own_symbols: expected one object file, got '{object_file}'")
    done = subprocess.run([nm, "-g", "-P", "--defined-only", object_file], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"own_symbols: {nm} failed on {object_file}: {done.stderr.strip()}")
    defined = external_definitions(done.stdout)
    print(f"{object_file}: defines {', '.join(defined) or 'nothing'}")
    faults = judge(defined, wanted)
    for fault in faults:
        print(f"{object_file}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
