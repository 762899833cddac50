#!/usr/bin/env python3
"""The real Godot engines the tests run, each by a short name.

    python3 tools/engines.py fetch [NAME...]    fetch what is missing (all engines by default)
    python3 tools/engines.py list               every name, and whether it is there
    python3 tools/engines.py describe NAME      one line: name, --version, release, glibc
    python3 tools/engines.py command NAME       the command that starts the engine, shell-quoted
    python3 tools/engines.py label NAME         a short line for a suite: name (--version, release)
    python3 tools/engines.py generation NAME    3 or 4: the Godot generation, which library it loads

ENGINES below is the one place that names each engine's Debian release.
"3.2.3" is this machine's godot3-server (Debian 12), which ./run installs
with apt. Every other engine is unpacked from its Debian release by
debootstrap into a root folder of its own, build/engines/roots/SUITE-ARCH,
shared by the engines of one release and architecture (testing amd64 holds
3.6.2 and 4.6.3); build/engines/NAME is a link to that root, and an engine
is found there or not at all. A root is fetched only when it is missing or
lacks a package an engine needs; nothing is fetched while a test runs.

The engine then runs through its release's own dynamic loader, so it and
every library it loads (ours too) bind to that release's C library, with no
chroot: amd64 as ROOT/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
--library-path ... PROGRAM, arm64 as qemu-aarch64 -L ROOT PROGRAM.

For callers (the tests, the tools, the benchmark):

    import engines
    engine = engines.get("3.6")      # an Engine; exits 77 (skip), or 1 under CI=true, when missing
    engine.command("--path", p, "-s", "res://t.gd")   # argv: the main program and its arguments
    engine.runner                    # its export template (godot3-runner, godot-template-release)
    engine.arch                      # "x86_64" or "arm64", as Godot's feature tags name them
    engine.version()                 # its --version line, e.g. "3.6.stable.debian3.6+ds-2"
    engine.program_command(path)     # argv prefix for another program of the release
    engine.game_command(path)        # argv of a game exported with engine.runner
    engine.libc()                    # the C library it runs with, and glibc_version()

Standard library only.
"""

import concurrent.futures
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

SKIP = 77
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOME = os.path.join(REPO, "build", "engines")
ROOTS = os.path.join(HOME, "roots")
# Written into a root once it is complete: the packages it was made with.
STAMP = ".osc-packages"
# How many times a root's download is tried before it counts as failed, and
# the wait before a new attempt (times the attempts so far).
FETCH_ATTEMPTS = 3
FETCH_WAIT = 10.0

# Debian's names and the tools per architecture.
ARCHES = {
    "x86_64": {"debian": "amd64", "triplet": "x86_64-linux-gnu", "loader": "ld-linux-x86-64.so.2"},
    "arm64": {"debian": "arm64", "triplet": "aarch64-linux-gnu", "loader": "ld-linux-aarch64.so.1",
              "emulator": "qemu-aarch64"},
}
# The release each suite name stands for today, for the log and docs/engines.md.
RELEASES = {"bookworm": "Debian 12 (bookworm)", "bullseye": "Debian 11 (bullseye)",
            "trixie": "Debian 13 (trixie)", "testing": "Debian testing (forky)"}


class EngineEntry:
    """What an engine is: SUITE (None: this machine's), ARCH, the PACKAGES
    that hold it, its main PROGRAM and export template RUNNER (paths inside
    the root), the ARGS its main program always gets, the extra library
    folders of the root it needs, and VERSION, the start of its --version
    line (a release that moved on fails loudly, not as a puzzle)."""

    def __init__(self, name, suite, arch, packages, program, runner, version, args=(),
                 library_dirs=(), major=3):
        self.name = name
        self.suite = suite
        self.arch = arch
        self.packages = tuple(packages)
        self.program = program
        self.runner = runner
        self.version = version
        self.args = tuple(args)
        self.library_dirs = tuple(library_dirs)
        self.major = major

    @property
    def root_key(self):
        return None if self.suite is None else "%s-%s" % (self.suite, ARCHES[self.arch]["debian"])


GODOT3 = dict(program="usr/bin/godot3-server", runner="usr/bin/godot3-runner")
GODOT4 = dict(program="usr/bin/godot", runner="usr/bin/godot-template-release", args=("--headless",),
              library_dirs=("usr/lib/x86_64-linux-gnu/pulseaudio",), major=4)

ENGINES = {entry.name: entry for entry in [
    EngineEntry("3.2.3", None, "x86_64", ["godot3-server", "godot3-runner"], version="3.2.3.stable",
         program="/usr/bin/godot3-server", runner="/usr/bin/godot3-runner"),
    EngineEntry("3.2.3-glibc2.31", "bullseye", "x86_64", ["godot3-server"], version="3.2.3.stable",
         program=GODOT3["program"], runner=None),
    EngineEntry("3.6", "trixie", "x86_64", ["godot3-server", "godot3-runner"], version="3.6.stable", **GODOT3),
    EngineEntry("3.6.2", "testing", "x86_64", ["godot3-server", "godot3-runner"], version="3.6.2.stable",
         **GODOT3),
    EngineEntry("3.6-arm64", "trixie", "arm64", ["godot3-server"], version="3.6.stable",
         program=GODOT3["program"], runner=None),
    EngineEntry("4.6.3", "testing", "x86_64", ["godot", "godot-template-release"], version="4.6.3.stable",
         **GODOT4),
    EngineEntry("4.6.3-arm64", "testing", "arm64", ["godot"], version="4.6.3.stable",
         program=GODOT4["program"], runner=None, args=GODOT4["args"], major=4),
]}


class Missing(Exception):
    """An engine that is not there (not fetched, or not installed)."""


def root_packages(key):
    """Every package a root holds: those of all the engines that share it."""
    packages = []
    for entry in ENGINES.values():
        if entry.root_key == key:
            packages += [p for p in entry.packages if p not in packages]
    return packages


def root_path(key):
    return os.path.join(ROOTS, key)


def root_complete(key):
    """Whether the root was made, to its end, with every package it needs now."""
    try:
        with open(os.path.join(root_path(key), STAMP), encoding="utf-8") as f:
            have = set(f.read().split())
    except OSError:
        return False
    return set(root_packages(key)) <= have


class Engine:
    """One engine by name; see the module's docstring."""

    def __init__(self, entry):
        self.entry = entry
        self.name = entry.name
        self.suite = entry.suite
        self.arch = entry.arch
        self.major = entry.major
        self._version = None
        if entry.suite is None:
            self.root = "/"
        else:
            # Through the link: build/engines/NAME is where the engine is.
            self.root = os.path.join(HOME, entry.name)

    @property
    def release(self):
        return RELEASES["bookworm" if self.suite is None else self.suite]

    def path(self, inside):
        """A path inside the root, absolute."""
        return inside if os.path.isabs(inside) else os.path.join(self.root, inside)

    @property
    def program(self):
        return self.path(self.entry.program)

    @property
    def runner(self):
        """The export template of this release, or None."""
        return self.path(self.entry.runner) if self.entry.runner else None

    def check(self):
        """Raises Missing unless the engine's program is there."""
        if self.suite is None:
            if not os.path.isfile(self.program):
                raise Missing("%s (%s) is not installed (./run installs it)" % (self.name, self.program))
        elif not (os.path.isdir(self.root) and root_complete(self.entry.root_key)
                  and os.path.isfile(self.program)):
            raise Missing("%s is not fetched (python3 tools/engines.py fetch %s)" % (self.name, self.name))
        emulator = ARCHES[self.arch].get("emulator")
        if emulator and shutil.which(emulator) is None:
            raise Missing("%s needs %s (./run installs qemu-user)" % (self.name, emulator))

    def _library_path(self):
        triplet = ARCHES[self.arch]["triplet"]
        dirs = ["usr/lib/" + triplet, "lib/" + triplet] + list(self.entry.library_dirs)
        return ":".join(os.path.join(self.root, d) for d in dirs)

    @property
    def loader(self):
        """The release's own dynamic loader (amd64 roots), or None."""
        if self.suite is None or ARCHES[self.arch].get("emulator"):
            return None
        # bullseye's lib64 link points at this machine's loader: not that one.
        return os.path.join(self.root, "usr/lib", ARCHES[self.arch]["triplet"], ARCHES[self.arch]["loader"])

    def program_command(self, program, loader=None):
        """The argv prefix that starts PROGRAM, an executable of this release
        (the engine, its template, a game exported with it), with the
        release's C library. LOADER: a copy of the release's loader to start
        it with (an exported game looks for its pack and its libraries
        beside the executable it sees, which is the loader)."""
        emulator = ARCHES[self.arch].get("emulator")
        if emulator:
            return [shutil.which(emulator) or emulator, "-L", self.root, program]
        if self.suite is None:
            return [program]
        return [loader or self.loader, "--library-path", self._library_path(), program]

    def game_command(self, game):
        """argv that starts GAME, a game exported with this release's export
        template, with the release's C library. The engine takes the program
        the kernel started for its own executable and looks for its pack and
        its GDNative libraries beside it: for a release run through its
        loader, that is a copy of the loader put beside the game, with the
        pack named (--main-pack), or for Godot 4 a copy of the pack named
        after the loader."""
        if self.loader is None:
            return self.program_command(game)
        folder = os.path.dirname(os.path.abspath(game))
        copy = os.path.join(folder, os.path.basename(self.loader))
        shutil.copyfile(self.loader, copy)
        os.chmod(copy, 0o755)
        pack = os.path.splitext(os.path.abspath(game))[0] + ".pck"
        if self.major < 4:
            return self.program_command(game, loader=copy) + ["--main-pack", pack]
        # Godot 4's release template takes no --main-pack; it looks for a pack
        # named after its executable (the loader: ld-linux-x86-64.so.pck).
        shutil.copyfile(pack, os.path.join(folder, os.path.splitext(os.path.basename(copy))[0]
                                           + ".pck"))
        return self.program_command(game, loader=copy)

    def command(self, *args):
        """argv of the engine's main program with ARGS (after the arguments
        it always gets, such as Godot 4's --headless)."""
        return self.program_command(self.program) + list(self.entry.args) + list(args)

    def version(self, timeout=120):
        """The engine's --version line, checked against the name."""
        if self._version is None:
            self.check()
            try:
                result = subprocess.run(self.command("--version"), stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=timeout)
            except (OSError, subprocess.TimeoutExpired) as error:
                raise Missing("%s does not start: %s" % (self.name, error)) from None
            lines = [line.strip() for line in result.stdout.splitlines() if line.strip()]
            # 3.2.3 exits with 255 after printing it.
            if not lines:
                raise Missing("%s --version exited with %d: %s" % (
                    self.name, result.returncode, (result.stderr or result.stdout).strip()[-300:]))
            line = lines[-1]
            if not line.startswith(self.entry.version):
                raise Missing("%s is now Godot %s, not %s: %s has moved on; change its entry in "
                              "tools/engines.py" % (self.name, line, self.entry.version,
                                                    self.suite or "this machine"))
            self._version = line
        return self._version

    def libc(self):
        """The C library file the engine runs with (links resolved)."""
        triplet = ARCHES[self.arch]["triplet"]
        return os.path.realpath(os.path.join(self.root, "usr/lib", triplet, "libc.so.6"))

    def glibc_version(self):
        """The release number the C library states of itself, e.g. "2.31"."""
        with open(self.libc(), "rb") as f:
            m = re.search(rb"release version (\d+\.\d+)", f.read())
        return m.group(1).decode() if m else "?"

    def describe(self):
        """One line for the log: which engine, exactly."""
        return "engine %s: Godot %s, %s %s, glibc %s" % (
            self.name, self.version(), self.release, ARCHES[self.arch]["debian"], self.glibc_version())


def engine(name):
    """The Engine of NAME (KeyError for a name not in ENGINES); it may be missing."""
    return Engine(ENGINES[name])


def get(name, label=None, required=False):
    """The Engine of NAME, there and started once (--version, printed). Without
    it the process ends: with exit status 77 (skipped), or with 1 under
    CI=true, where a missing engine is a failure, and for a REQUIRED one
    (a tool, not a test)."""
    label = label or os.path.basename(sys.argv[0])
    if name not in ENGINES:
        print("FAIL %s: no engine is named %r (tools/engines.py has %s)" % (
            label, name, ", ".join(ENGINES)))
        sys.exit(1)
    found = engine(name)
    try:
        print(found.describe())
    except Missing as missing:
        give_up(label, str(missing), required, "the engine is required")
    sys.stdout.flush()
    return found


def give_up(label, why, required, ci_reason):
    """Ends a process that lacks what it needs (WHY): with exit status 1 for
    a REQUIRED thing (a tool's, not a test's) or under CI=true, where
    nothing may be missing (CI_REASON says what), else 77, skipped."""
    if required:
        print("%s: %s" % (label, why), file=sys.stderr)
        sys.exit(1)
    if os.environ.get("CI") == "true":
        print("FAIL %s: %s (CI=true: %s)" % (label, why, ci_reason))
        sys.exit(1)
    print("SKIP %s: %s" % (label, why))
    sys.exit(SKIP)


# ------------------------------------------------------------------ fetching

def _as_root(command):
    if os.geteuid() == 0:
        return command
    if shutil.which("sudo") is None:
        raise RuntimeError("debootstrap needs root, and there is no sudo")
    return ["sudo"] + command


def fetch_root(key):
    """Unpacks the root KEY from its Debian release; raises RuntimeError with
    one line on failure. Unpacked into KEY.partial, renamed when complete,
    so that an interrupted fetch is never taken for a root."""
    suite, debian_arch = key.rsplit("-", 1)
    final = root_path(key)
    partial = final + ".partial"
    log = final + ".log"
    for old in (partial, final):
        if os.path.lexists(old):
            subprocess.run(_as_root(["rm", "-rf", old]), check=True)
    debootstrap = shutil.which("debootstrap") or "/usr/sbin/debootstrap"
    packages = root_packages(key)
    # --foreign unpacks the base and downloads the rest; the second stage
    # would run the release's programs (arm64 ones, too), so the packages
    # are unpacked with dpkg -x instead: nothing is configured, and nothing
    # needs to be.
    command = [debootstrap, "--foreign", "--arch=" + debian_arch, "--variant=minbase",
               "--include=" + ",".join(packages), suite, partial]
    with open(log, "w", encoding="utf-8") as out:
        out.write("$ %s\n" % shlex.join(command))
        out.flush()
        status = subprocess.run(_as_root(command), stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT).returncode
        if status != 0:
            raise RuntimeError("debootstrap %s %s exited with %d (log: %s)" % (
                suite, debian_arch, status, os.path.relpath(log, REPO)))
        debs = sorted(glob.glob(os.path.join(partial, "var/cache/apt/archives/*.deb")))
        names = {os.path.basename(deb).split("_")[0] for deb in debs}
        lacking = [p for p in packages if p not in names]
        if lacking:
            raise RuntimeError("debootstrap %s %s brought no %s (log: %s)" % (
                suite, debian_arch, " ".join(lacking), os.path.relpath(log, REPO)))
        for deb in debs:
            status = subprocess.run(_as_root(["dpkg", "-x", deb, partial]), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT).returncode
            if status != 0:
                raise RuntimeError("dpkg -x %s failed (log: %s)" % (
                    os.path.basename(deb), os.path.relpath(log, REPO)))
            subprocess.run(_as_root(["rm", "-f", deb]), check=True)
    if os.geteuid() != 0:
        subprocess.run(_as_root(["chown", "-R", "%d:%d" % (os.getuid(), os.getgid()), partial]),
                       check=True)
    with open(os.path.join(partial, STAMP), "w", encoding="utf-8") as f:
        f.write("\n".join(packages) + "\n")
    os.rename(partial, final)


def link(name):
    """build/engines/NAME -> roots/KEY."""
    path = os.path.join(HOME, name)
    target = os.path.join("roots", ENGINES[name].root_key)
    if os.path.islink(path) and os.readlink(path) == target:
        return
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)


def fetch(names, out=sys.stdout):
    """Fetches the engines NAMES lacks, the roots in parallel; prints one line
    per engine (its --version, or why it is not there). Returns the names
    that failed."""
    unknown = [n for n in names if n not in ENGINES]
    if unknown:
        raise SystemExit("engines: no engine is named %s (there are %s)" % (
            ", ".join(unknown), ", ".join(ENGINES)))
    os.makedirs(ROOTS, exist_ok=True)
    keys = sorted({ENGINES[n].root_key for n in names if ENGINES[n].root_key})
    wanted = [k for k in keys if not root_complete(k)]
    errors, seconds = {}, {}

    def one(key):
        start = time.monotonic()
        # A mirror now and then fails one download ("Couldn't download
        # packages"); a new attempt a little later gets it.
        for attempt in range(1, FETCH_ATTEMPTS + 1):
            try:
                fetch_root(key)
                errors.pop(key, None)
                break
            except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
                errors[key] = str(error).splitlines()[0]
                if attempt < FETCH_ATTEMPTS:
                    time.sleep(FETCH_WAIT * attempt)
        if key in errors and FETCH_ATTEMPTS > 1:
            errors[key] += " (%d attempts)" % FETCH_ATTEMPTS
        seconds[key] = time.monotonic() - start

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(wanted))) as pool:
        list(pool.map(one, wanted))
    failed = []
    for name in names:
        key = ENGINES[name].root_key
        if key in errors:
            print("engines: %s: download failed: %s" % (name, errors[key]), file=out)
            failed.append(name)
            continue
        if key:
            link(name)
        how = "fetched in %.0f s" % seconds[key] if key in seconds else "already there"
        try:
            print("engines: %s (%s)" % (engine(name).describe()[len("engine "):], how), file=out)
        except Missing as missing:
            print("engines: %s: %s" % (name, missing), file=out)
            failed.append(name)
        out.flush()
    return failed


def main(argv):
    if len(argv) >= 1 and argv[0] == "fetch":
        failed = fetch(argv[1:] or list(ENGINES))
        return 1 if failed else 0
    if argv == ["list"]:
        for name in ENGINES:
            try:
                engine(name).check()
                state = "there"
            except Missing as missing:
                state = str(missing)
            print("%-16s %-24s %-7s %s" % (name, RELEASES[ENGINES[name].suite or "bookworm"],
                                           ENGINES[name].arch, state))
        return 0
    if len(argv) == 2 and argv[0] == "label" and argv[1] in ENGINES:
        found = engine(argv[1])
        try:
            print("%s (%s, %s %s, glibc %s)" % (found.name, found.version(), found.suite or "bookworm",
                                                ARCHES[found.arch]["debian"], found.glibc_version()))
        except Missing as missing:
            print("%s (%s)" % (found.name, missing))
        return 0
    if len(argv) == 2 and argv[0] == "generation" and argv[1] in ENGINES:
        print(ENGINES[argv[1]].major)
        return 0
    if len(argv) == 2 and argv[0] in ("describe", "command") and argv[1] in ENGINES:
        try:
            if argv[0] == "describe":
                print(engine(argv[1]).describe())
            else:
                engine(argv[1]).check()
                print(shlex.join(engine(argv[1]).command()))
        except Missing as missing:
            print("engines: %s" % missing, file=sys.stderr)
            return 1
        return 0
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
