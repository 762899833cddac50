#!/usr/bin/env python3
"""tools/engines.py with a made-up debootstrap and made-up releases: one
download per release and architecture, whatever engines share it; nothing
fetched twice; a download that fails once tried again; one that keeps
failing said in one line and never taken for an engine; a release that moved on to another version refused by name; and
the commands that start each kind of engine."""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import engines  # noqa: E402

# Stands in for debootstrap --foreign: leaves one .deb per package asked
# for in DIR/var/cache/apt/archives, and one of the C library, whose
# loader runs the program it is given with sh. Each program prints the
# version the file versions.txt beside this script gives its package
# (else x.stable). Each call is logged.
FAKE_DEBOOTSTRAP = textwrap.dedent("""\
    #!/usr/bin/env python3
    import os, subprocess, sys, tempfile
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "calls"), "a") as f:
        f.write(" ".join(sys.argv[1:]) + "\\n")
    # The file "fail" holds how many more calls fail (empty: all of them).
    failing = os.path.join(here, "fail")
    if os.path.exists(failing):
        left = open(failing).read().strip()
        if left == "" or int(left) > 0:
            if left:
                open(failing, "w").write(str(int(left) - 1))
            print("E: Couldn't download packages: libffi7")
            sys.exit(1)
    versions = dict(line.split() for line in open(os.path.join(here, "versions.txt")))
    include = [a for a in sys.argv if a.startswith("--include=")][0][len("--include="):]
    arch = [a for a in sys.argv if a.startswith("--arch=")][0][len("--arch="):]
    triplet = {"amd64": "x86_64-linux-gnu", "arm64": "aarch64-linux-gnu"}[arch]
    loader = {"amd64": "ld-linux-x86-64.so.2", "arm64": "ld-linux-aarch64.so.1"}[arch]
    target = sys.argv[-1]
    archives = os.path.join(target, "var/cache/apt/archives")
    os.makedirs(archives)
    programs = {"godot3-server": "usr/bin/godot3-server", "godot3-runner": "usr/bin/godot3-runner",
                "godot": "usr/bin/godot", "godot-template-release": "usr/bin/godot-template-release"}
    def deb(package, files):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "DEBIAN"))
            with open(os.path.join(tree, "DEBIAN/control"), "w") as f:
                f.write("Package: %s\\nVersion: 1\\nArchitecture: %s\\nMaintainer: x\\nDescription: x\\n"
                        % (package, arch))
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), "w") as f:
                    f.write(text)
                os.chmod(os.path.join(tree, path), 0o755)
            subprocess.run(["dpkg-deb", "--build", "-Znone", tree,
                            os.path.join(archives, "%s_1_%s.deb" % (package, arch))],
                           check=True, stdout=subprocess.DEVNULL)
    deb("libc6", {"usr/lib/%s/%s" % (triplet, loader): "#!/bin/sh\\nshift 2\\nexec /bin/sh \\"$@\\"\\n",
                  "usr/lib/%s/libc.so.6" % triplet: "GNU C Library release version 2.41.\\n"})
    for package in include.split(","):
        version = versions.get(package, "x.stable")
        deb(package, {programs[package]: "echo %s.debian-fake\\n" % version})
    """)


class FetchTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="engines-test-")
        self.tools = os.path.join(self.work, "tools")
        os.makedirs(self.tools)
        fake = os.path.join(self.tools, "debootstrap")
        with open(fake, "w") as f:
            f.write(FAKE_DEBOOTSTRAP)
        os.chmod(fake, 0o755)
        self.versions({"godot3-server": "3.6.2.stable", "godot": "4.6.3.stable"})
        home = os.path.join(self.work, "engines")
        patches = [mock.patch.object(engines, "HOME", home),
                   mock.patch.object(engines, "ROOTS", os.path.join(home, "roots")),
                   mock.patch.object(engines, "_as_root", lambda command: command),
                   mock.patch.object(engines, "FETCH_WAIT", 0.0),
                   mock.patch.dict(os.environ, {"PATH": self.tools + os.pathsep + os.environ["PATH"]})]
        for patch in patches:
            patch.start()
            self.addCleanup(patch.stop)
        self.addCleanup(subprocess.run, ["rm", "-rf", self.work])

    def versions(self, table):
        with open(os.path.join(self.tools, "versions.txt"), "w") as f:
            f.write("".join("%s %s\n" % item for item in table.items()))

    def calls(self):
        try:
            with open(os.path.join(self.tools, "calls")) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def fetch(self, names):
        printed = io.StringIO()
        failed = engines.fetch(names, out=printed)
        return failed, printed.getvalue().splitlines()

    def test_engines_of_one_release_share_one_download(self):
        failed, lines = self.fetch(["3.6.2", "4.6.3"])
        self.assertEqual(failed, [])
        self.assertEqual(len(self.calls()), 1)
        self.assertIn("--include=godot3-server,godot3-runner,godot,godot-template-release", self.calls()[0])
        self.assertIn("--foreign --arch=amd64 --variant=minbase", self.calls()[0])
        self.assertTrue(self.calls()[0].endswith(" testing " + os.path.join(engines.ROOTS, "testing-amd64.partial")))
        self.assertEqual(len(lines), 2)
        self.assertRegex(lines[0], r"^engines: 3\.6\.2: Godot 3\.6\.2\.stable\.debian-fake, Debian testing "
                                   r"\(forky\) amd64, glibc 2\.41 \(fetched in \d+ s\)$")
        self.assertRegex(lines[1], r"^engines: 4\.6\.3: Godot 4\.6\.3\.stable\.debian-fake, ")
        for name in ("3.6.2", "4.6.3"):
            self.assertEqual(os.readlink(os.path.join(engines.HOME, name)), "roots/testing-amd64")
        # The packages were unpacked, and their files are gone.
        self.assertEqual(os.listdir(os.path.join(engines.ROOTS, "testing-amd64", "var/cache/apt/archives")), [])
        self.assertFalse(os.path.exists(os.path.join(engines.ROOTS, "testing-amd64.partial")))

        # Fetched once: a second fetch finds them.
        failed, lines = self.fetch(["3.6.2", "4.6.3"])
        self.assertEqual((failed, len(self.calls())), ([], 1))
        self.assertTrue(all(line.endswith("(already there)") for line in lines), lines)

    def test_a_root_that_lacks_a_package_is_fetched_again(self):
        os.makedirs(os.path.join(engines.ROOTS, "testing-amd64"))
        with open(os.path.join(engines.ROOTS, "testing-amd64", engines.STAMP), "w") as f:
            f.write("godot3-server\ngodot3-runner\n")
        failed, _ = self.fetch(["4.6.3"])
        self.assertEqual(failed, [])
        self.assertEqual(len(self.calls()), 1)

    def test_a_failed_download_is_one_line_and_no_engine(self):
        open(os.path.join(self.tools, "fail"), "w").close()
        failed, lines = self.fetch(["3.6", "3.6-arm64"])
        self.assertEqual(failed, ["3.6", "3.6-arm64"])
        self.assertEqual(lines, [
            "engines: 3.6: download failed: debootstrap trixie amd64 exited with 1 (log: %s) "
            "(3 attempts)" % (
                os.path.relpath(os.path.join(engines.ROOTS, "trixie-amd64.log"), engines.REPO)),
            "engines: 3.6-arm64: download failed: debootstrap trixie arm64 exited with 1 (log: %s) "
            "(3 attempts)" % (
                os.path.relpath(os.path.join(engines.ROOTS, "trixie-arm64.log"), engines.REPO)),
        ])
        self.assertEqual(len(self.calls()), 2 * engines.FETCH_ATTEMPTS)
        self.assertFalse(os.path.exists(os.path.join(engines.HOME, "3.6")))
        for ci, status, said in (("true", 1, "FAIL"), ("", engines.SKIP, "SKIP")):
            printed = io.StringIO()
            with self.subTest(CI=ci), mock.patch.dict(os.environ, {"CI": ci}), \
                    contextlib.redirect_stdout(printed), self.assertRaises(SystemExit) as ended:
                engines.get("3.6", label="a test")
            self.assertEqual(ended.exception.code, status)
            self.assertTrue(printed.getvalue().startswith("%s a test: 3.6 is not fetched" % said))

    def test_a_download_that_fails_once_is_tried_again(self):
        with open(os.path.join(self.tools, "fail"), "w") as f:
            f.write("1")
        self.versions({"godot3-server": "3.6.stable"})
        failed, lines = self.fetch(["3.6"])
        self.assertEqual(failed, [])
        self.assertEqual(len(self.calls()), 2)
        self.assertRegex(lines[0], r"^engines: 3\.6: Godot ")

    def test_a_release_that_moved_on_is_refused(self):
        self.versions({"godot3-server": "3.6.3.stable"})
        failed, lines = self.fetch(["3.6.2"])
        self.assertEqual(failed, ["3.6.2"])
        self.assertEqual(lines, ["engines: 3.6.2: 3.6.2 is now Godot 3.6.3.stable.debian-fake, not "
                                 "3.6.2.stable: testing has moved on; change its entry in tools/engines.py"])


class CommandTest(unittest.TestCase):
    def test_commands(self):
        home = "/e"
        with mock.patch.object(engines, "HOME", home), \
                mock.patch.object(engines.shutil, "which", lambda p: "/usr/bin/" + p):
            rows = [
                ("3.2.3", ["/usr/bin/godot3-server", "-s", "t.gd"]),
                ("3.2.3-glibc2.31", ["/e/3.2.3-glibc2.31/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                                     "--library-path", "/e/3.2.3-glibc2.31/usr/lib/x86_64-linux-gnu:"
                                     "/e/3.2.3-glibc2.31/lib/x86_64-linux-gnu",
                                     "/e/3.2.3-glibc2.31/usr/bin/godot3-server", "-s", "t.gd"]),
                ("3.6-arm64", ["/usr/bin/qemu-aarch64", "-L", "/e/3.6-arm64",
                               "/e/3.6-arm64/usr/bin/godot3-server", "-s", "t.gd"]),
                ("4.6.3", ["/e/4.6.3/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                           "--library-path", "/e/4.6.3/usr/lib/x86_64-linux-gnu:/e/4.6.3/lib/x86_64-linux-gnu:"
                           "/e/4.6.3/usr/lib/x86_64-linux-gnu/pulseaudio",
                           "/e/4.6.3/usr/bin/godot", "--headless", "-s", "t.gd"]),
                ("4.6.3-arm64", ["/usr/bin/qemu-aarch64", "-L", "/e/4.6.3-arm64",
                                 "/e/4.6.3-arm64/usr/bin/godot", "--headless", "-s", "t.gd"]),
            ]
            for name, command in rows:
                with self.subTest(name):
                    self.assertEqual(engines.engine(name).command("-s", "t.gd"), command)
            runners = {"3.2.3": "/usr/bin/godot3-runner", "3.6": "/e/3.6/usr/bin/godot3-runner",
                       "4.6.3": "/e/4.6.3/usr/bin/godot-template-release", "3.6-arm64": None}
            for name, runner in runners.items():
                self.assertEqual(engines.engine(name).runner, runner, name)

    def test_generation(self):
        # What the scripts ask to choose the library and the project.
        for name, generation in (("3.2.3", "3"), ("3.6-arm64", "3"), ("4.6.3", "4"),
                                 ("4.6.3-arm64", "4")):
            with self.subTest(name), contextlib.redirect_stdout(io.StringIO()) as printed:
                self.assertEqual(engines.main(["generation", name]), 0)
                self.assertEqual(printed.getvalue(), generation + "\n")
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(engines.main(["generation", "5.0"]), 2)

    def test_each_release_is_named_once(self):
        for entry in engines.ENGINES.values():
            self.assertIn(entry.suite or "bookworm", engines.RELEASES)
        self.assertEqual(engines.root_packages("testing-amd64"),
                         ["godot3-server", "godot3-runner", "godot", "godot-template-release"])


if __name__ == "__main__":
    unittest.main()
