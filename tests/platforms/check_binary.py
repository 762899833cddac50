#!/usr/bin/env python3
"""What a built library asks of the machine it is loaded on, read from the
file itself with binutils (not from the flags it was built with).

    check_binary.py elf LIBRARY [--readelf READELF] [--exports NAME,...]
    check_binary.py pe LIBRARY [--objdump OBJDUMP] [--exports NAME,...]

ELF (libosc.so, x86-64 and arm64): every version it needs is GLIBC_2.17 or
older (GCC_4.8.0 or older from libgcc_s), and it needs no shared library
but the C library's own: libc, libm, libdl, libpthread, the dynamic linker
(which serves the C++ runtime's thread-local storage on x86-64), and
libgcc_s (the unwinder). Nothing of the C++ runtime: GLIBCXX and CXXABI
versions mean libstdc++.so. It exports exactly its entry points.

PE (libosc.dll): it imports only system DLLs, and exports exactly its entry
points.

The entry points are the Godot 3 library's three unless --exports names
others (the Godot 4 library's osc_library_init).

Prints what it found, one line per fact, and exits 1 when something is
wrong.
"""

import argparse
import re
import subprocess
import sys

GLIBC_FLOOR = (2, 17)
LIBGCC_FLOOR = (4, 8, 0)
ELF_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "libgcc_s.so.1",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1",
}
# DLLs every Windows x64 installation has.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "advapi32.dll",
               "user32.dll", "bcrypt.dll", "ws2_32.dll"}
ENTRY_POINTS = {"godot_gdnative_init", "godot_nativescript_init", "godot_gdnative_terminate"}


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


def judge_elf(needed, version_needs):
    """needed: NEEDED names; version_needs: [(file, version name)].
    Returns the list of faults."""
    faults = []
    for name in needed:
        if name not in ELF_LIBRARIES:
            faults.append(f"needs the shared library {name}")
    for file, version in version_needs:
        if file not in ELF_LIBRARIES:
            faults.append(f"needs {version} of {file}")
        elif version.startswith("GLIBC_"):
            if version_tuple(version[len("GLIBC_"):]) > GLIBC_FLOOR:
                faults.append(f"needs {version} of {file}, newer than GLIBC_2.17")
        elif version.startswith("GCC_"):
            if version_tuple(version[len("GCC_"):]) > LIBGCC_FLOOR:
                faults.append(f"needs {version} of {file}, newer than GCC_4.8.0")
        else:
            faults.append(f"needs {version} of {file}")
    return faults


def parse_readelf_dynamic(text):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)


def parse_readelf_versions(text):
    """The (file, version) pairs of the .gnu.version_r section of readelf -V."""
    needs = []
    section = text.split("'.gnu.version_r'", 1)
    if len(section) < 2:
        return needs
    file = None
    for line in section[1].splitlines():
        found = re.search(r"File: (\S+)", line)
        if found:
            file = found.group(1)
            continue
        found = re.search(r"Name: (\S+)", line)
        if found and file is not None:
            needs.append((file, found.group(1)))
        elif line.strip() == "" and needs:
            break
    return needs


def judge_exports(exports, entry_points=ENTRY_POINTS):
    if set(exports) != set(entry_points) or len(exports) != len(entry_points):
        return [f"exports {sorted(exports)}, not exactly {sorted(entry_points)}"]
    return []


def judge_pe(imports, exports, entry_points=ENTRY_POINTS):
    faults = []
    for name in imports:
        lower = name.lower()
        if lower not in SYSTEM_DLLS and not lower.startswith("api-ms-win-"):
            faults.append(f"imports {name}, which is no system DLL")
    return faults + judge_exports(exports, entry_points)


def parse_readelf_exports(text):
    """The names an ELF library defines for others (readelf --dyn-syms -W):
    global or weak, not undefined."""
    names = []
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":") and fields[4] in ("GLOBAL", "WEAK") \
                and fields[6] != "UND":
            names.append(fields[7].split("@", 1)[0])
    return names


def parse_objdump_pe(text):
    """The imported DLLs and exported names of objdump -p on a PE file."""
    imports = re.findall(r"^\s*DLL Name: (\S+)", text, re.M)
    exports = []
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            found = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not found:
                break
            exports.append(found.group(1))
    return imports, exports


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("format", choices=["elf", "pe"])
    parser.add_argument("library")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--exports", help="the entry points, comma-separated")
    args = parser.parse_args()
    entry_points = set(args.exports.split(",")) if args.exports else ENTRY_POINTS

    if args.format == "elf":
        needed = parse_readelf_dynamic(run([args.readelf, "-d", args.library]))
        versions = parse_readelf_versions(run([args.readelf, "-V", args.library]))
        glibc = [v for _, v in versions if v.startswith("GLIBC_")]
        newest = max(glibc, key=lambda v: version_tuple(v[len("GLIBC_"):]), default="none")
        print(f"needs: {' '.join(needed)}")
        print(f"versions: {' '.join(f'{f}:{v}' for f, v in versions)}")
        exports = parse_readelf_exports(run([args.readelf, "--dyn-syms", "-W", args.library]))
        print(f"newest glibc version: {newest}")
        print(f"exports: {' '.join(exports)}")
        faults = judge_elf(needed, versions) + judge_exports(exports, entry_points)
    else:
        imports, exports = parse_objdump_pe(run([args.objdump, "-p", args.library]))
        print(f"imports: {' '.join(imports)}")
        print(f"exports: {' '.join(exports)}")
        faults = judge_pe(imports, exports, entry_points)

    for fault in faults:
        print(f"FAULT: {args.library} {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
